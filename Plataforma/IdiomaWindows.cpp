#include "Plataforma/Idioma.hpp"

#include <windows.h>

namespace Idioma {

std::optional<uint16_t> DaInterface() {
  // Zero is no language at all.
  const LANGID idioma = GetUserDefaultUILanguage();
  if (idioma == 0) return std::nullopt;
  return static_cast<uint16_t>(idioma);
}

}  // namespace Idioma
