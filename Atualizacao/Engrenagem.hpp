// Engrenagem: the gear table of the chunker's rolling hash. It is part of the
// release format (the generator and update planning must find the same
// boundaries), so it never changes; it sits behind the chunker, in a header
// of its own only so that its test can pin its entries.
//
// Thread-safety: `Compartilhada` builds the table once, on first use, and it
// is read without locks afterwards; `Montar` is a pure function.
#pragma once

#include <array>
#include <cstdint>

class Engrenagem final {
 public:
  Engrenagem() = delete;

  using Tabela = std::array<uint64_t, 256>;

  // A new gear table: entry i is output i + 1 of SplitMix64 started at the
  // big-endian ASCII of "VENDRALE".
  static Tabela Montar();
  // The table every cut uses, built by `Montar` on first use.
  static const Tabela& Compartilhada();
};
