// Pseudo-random bytes for fixtures: the same seed gives the same bytes, so a
// failing case can be rerun as it was. And a stream over bytes in memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "Plataforma/FluxoDeLeitura.hpp"

inline std::string Aleatorio(size_t n, uint64_t semente) {
  std::mt19937_64 gerador(semente);
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; i += 8) {
    uint64_t v = gerador();
    std::memcpy(bytes.data() + i, &v, std::min<size_t>(8, n - i));
  }
  return bytes;
}

// Hands out the bytes in reads as large as asked for, like a buffered file.
class FluxoDeBytes : public FluxoDeLeitura {
 public:
  explicit FluxoDeBytes(std::string_view bytes) : resto_(bytes) {}
  size_t Ler(char* destino, size_t maximo) override {
    size_t n = std::min(maximo, resto_.size());
    std::memcpy(destino, resto_.data(), n);
    resto_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view resto_;
};
