#include "Plataforma/Idioma.hpp"

#include "Plataforma/Ambiente.hpp"

namespace Idioma {

std::optional<uint16_t> DaInterface() {
  // The first one set decides, as it does for the system's own messages: a
  // "C" in LC_ALL hides whatever LANG says.
  for (const char* variavel : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto valor = Ambiente::Valor(variavel)) return DoLocal(*valor);
  }
  return std::nullopt;
}

}  // namespace Idioma
