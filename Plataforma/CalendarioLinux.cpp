#include "Plataforma/Calendario.hpp"

#include <time.h>

namespace Calendario {

DataHora AgoraLocal() {
  time_t agora = time(nullptr);
  struct tm local {};
  localtime_r(&agora, &local);
  return DataHora{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour,        local.tm_min,     local.tm_sec};
}

}  // namespace Calendario
