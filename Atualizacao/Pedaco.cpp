/*
 * Derives a chunk's download size and publication path from whether `Comprimido` is above zero.
 */
#include "Atualizacao/Pedaco.hpp"

#include "Atualizacao/Manifesto.hpp"

int32_t Pedaco::Baixar() const { return Comprimido > 0 ? Comprimido : Tamanho; }

std::string Pedaco::Caminho() const {
  return Manifesto::CaminhoDoPedaco(Sha ? std::string_view(*Sha) : std::string_view(), Comprimido > 0);
}
