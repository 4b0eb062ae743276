#include "Plataforma/Calendario.hpp"

#include <cstdio>

namespace Calendario {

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
