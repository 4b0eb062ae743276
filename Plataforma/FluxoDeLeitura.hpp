// FluxoDeLeitura: a readable byte stream, what the chunker cuts and what a
// process's pipes give.
#pragma once

#include <cstddef>

class FluxoDeLeitura {
 public:
  virtual ~FluxoDeLeitura() = default;
  // Reads up to `maximo` bytes into `destino`; 0 only at the end of the stream.
  // Failures raise a Falha.
  virtual size_t Ler(char* destino, size_t maximo) = 0;
};
