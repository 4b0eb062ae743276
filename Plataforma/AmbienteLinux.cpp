#include "Plataforma/Ambiente.hpp"

#include <cstdlib>

namespace Ambiente {

std::optional<std::string> Valor(const char* nome) {
  const char* valor = std::getenv(nome);
  if (!valor || !*valor) return std::nullopt;
  return std::string(valor);
}

}  // namespace Ambiente
