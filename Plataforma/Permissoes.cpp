#include "Plataforma/Permissoes.hpp"

namespace Permissoes {

bool PareceExecutavel(std::string_view inicio) {
  return inicio.starts_with("\x7f" "ELF") || inicio.starts_with("#!");
}

}  // namespace Permissoes
