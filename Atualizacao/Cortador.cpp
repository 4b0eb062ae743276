#include "Atualizacao/Cortador.hpp"

#include <algorithm>

namespace {

// "VENDRALE", first letter in the top byte.
constexpr uint64_t kSemente = 0x56454E4452414C45ull;

// A cut needs h below these: the top 21 bits clear before the normal size,
// the top 19 from it on.
constexpr uint64_t kLimiteEstrito = uint64_t{1} << 43;
constexpr uint64_t kLimiteFolgado = uint64_t{1} << 45;

// Runs the gear hash over b[i, fim) and returns the index just past the first
// byte where h drops below `limite`, or 0 when none does (h then holds the
// hash up to `fim`). The hash is one
// lea per byte on the dependency chain; the comparisons hang off it and are
// tested four at a time so that the branch stays out of the way.
inline int64_t Procurar(const unsigned char* b, const uint64_t* t, uint64_t& h, int64_t i,
                        int64_t fim, uint64_t limite) {
  while (i + 4 <= fim) {
    uint64_t h0 = (h << 1) + t[b[i]];
    uint64_t h1 = (h0 << 1) + t[b[i + 1]];
    uint64_t h2 = (h1 << 1) + t[b[i + 2]];
    uint64_t h3 = (h2 << 1) + t[b[i + 3]];
    if ((h0 < limite) | (h1 < limite) | (h2 < limite) | (h3 < limite)) [[unlikely]] {
      if (h0 < limite) return i + 1;
      if (h1 < limite) return i + 2;
      if (h2 < limite) return i + 3;
      return i + 4;
    }
    h = h3;
    i += 4;
  }
  for (; i < fim; ++i) {
    h = (h << 1) + t[b[i]];
    if (h < limite) return i + 1;
  }
  return 0;
}

}  // namespace

Cortador::TabelaDeEngrenagem Cortador::Montar() {
  TabelaDeEngrenagem tabela{};
  for (uint64_t i = 0; i < 256; ++i) {
    uint64_t z = kSemente + (i + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    tabela[i] = z ^ (z >> 31);
  }
  return tabela;
}

const Cortador::TabelaDeEngrenagem& Cortador::Tabela() {
  static const TabelaDeEngrenagem tabela = Montar();
  return tabela;
}

int32_t Cortador::Busca::Continuar(std::string_view vista, bool fim) {
  const int64_t n = static_cast<int64_t>(vista.size());
  // Up to kMinimo bytes are a chunk only where the stream ends.
  if (n <= kMinimo) return fim ? static_cast<int32_t>(n) : 0;

  const auto* b = reinterpret_cast<const unsigned char*>(vista.data());
  const uint64_t* t = Tabela().data();
  // A local copy stays in a register through the loop.
  uint64_t h = h_;
  int64_t corte = 0;
  // The first kMinimo bytes never enter the hash; h carries on across kNormal.
  if (proximo_ < kNormal) {
    const int64_t ate = std::min<int64_t>(n, kNormal);
    corte = Procurar(b, t, h, proximo_, ate, kLimiteEstrito);
    proximo_ = ate;
  }
  if (!corte && proximo_ >= kNormal) {
    const int64_t ate = std::min<int64_t>(n, kMaximo);
    corte = Procurar(b, t, h, proximo_, ate, kLimiteFolgado);
    proximo_ = ate;
    if (!corte && proximo_ == kMaximo) corte = kMaximo;
  }
  h_ = h;
  if (!corte && fim) corte = n;
  return static_cast<int32_t>(corte);
}

int32_t Cortador::Corte(std::string_view vista) { return Busca().Continuar(vista, true); }
