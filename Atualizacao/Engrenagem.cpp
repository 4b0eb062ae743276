/*
 * Computes the 256 gear entries from one fixed seed and caches them in a function-local static.
 */
#include "Atualizacao/Engrenagem.hpp"

namespace {

// "VENDRALE", first letter in the top byte.
constexpr uint64_t kSemente = 0x56454E4452414C45ull;

}  // namespace

Engrenagem::Tabela Engrenagem::Montar() {
  Tabela tabela{};
  for (uint64_t i = 0; i < 256; ++i) {
    // Entry i needs no earlier entry: i = 0 mixes the seed plus one increment, wrapping modulo
    // 2^64.
    uint64_t z = kSemente + (i + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    tabela[i] = z ^ (z >> 31);
  }
  return tabela;
}

const Engrenagem::Tabela& Engrenagem::Compartilhada() {
  static const Tabela tabela = Montar();
  return tabela;
}
