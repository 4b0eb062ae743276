// The local wall-clock date and time, Gregorian, independent of the user's
// regional settings. Safe on any thread.
// `AgoraLocal` asks the system (CalendarioLinux.cpp, CalendarioWindows.cpp);
// the formats are in Calendario.cpp.
#pragma once

#include <string>

struct DataHora {
  int Ano = 0, Mes = 0, Dia = 0, Hora = 0, Minuto = 0, Segundo = 0;
};

namespace Calendario {

DataHora AgoraLocal();
// "yyyy-MM-dd HH:mm:ss" with ASCII digits.
std::string DataEHora(const DataHora& momento);
// "yyyy-MM-dd".
std::string Data(const DataHora& momento);

}  // namespace Calendario
