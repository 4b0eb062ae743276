/*
 * Reads the system clock, splits it into local date and time fields, and formats such fields as
 * zero-padded text.
 */
#include "Plataforma/Calendario.hpp"

#include <time.h>

#include <cstdio>

namespace Calendario {

DataHora AgoraLocal() {
  time_t agora = time(nullptr);
  struct tm local {};
  localtime_r(&agora, &local);
  // tm counts years from 1900 and months from 0: March 2024 arrives as 124 and 2.
  return DataHora{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour,        local.tm_min,     local.tm_sec};
}

std::string DataEHora(const DataHora& m) {
  char texto[32];
  std::snprintf(texto, sizeof texto, "%04d-%02d-%02d %02d:%02d:%02d", m.Ano, m.Mes, m.Dia, m.Hora,
                m.Minuto, m.Segundo);
  return texto;
}

std::string Data(const DataHora& m) {
  char texto[16];
  std::snprintf(texto, sizeof texto, "%04d-%02d-%02d", m.Ano, m.Mes, m.Dia);
  return texto;
}

}  // namespace Calendario
