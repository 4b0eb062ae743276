#include "Plataforma/Ambiente.hpp"

namespace Ambiente {

bool Ligado(const char* nome) {
  auto valor = Valor(nome);
  return valor && *valor == "1";
}

}  // namespace Ambiente
