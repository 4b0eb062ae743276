/*
 * Queries the process environment afresh on each call, caching nothing.
 */
#include "Plataforma/Ambiente.hpp"

#include <cstdlib>
#include <cstring>

namespace Ambiente {

bool Ligado(const char* nome) {
  const char* valor = std::getenv(nome);
  // Unset gives null, which strcmp cannot take.
  return valor && std::strcmp(valor, "1") == 0;
}

std::optional<std::string> Valor(const char* nome) {
  const char* valor = std::getenv(nome);
  if (!valor || !*valor) return std::nullopt;
  // Copied because a later setenv may invalidate getenv's pointer.
  return std::string(valor);
}

}  // namespace Ambiente
