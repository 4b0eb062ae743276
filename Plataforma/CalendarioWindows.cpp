#include "Plataforma/Calendario.hpp"

#include <windows.h>

namespace Calendario {

DataHora AgoraLocal() {
  // The system's own local time, in the Gregorian calendar whatever the
  // user's regional settings show.
  SYSTEMTIME local;
  GetLocalTime(&local);
  return DataHora{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

}  // namespace Calendario
