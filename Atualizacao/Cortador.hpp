// Cortador: cuts a byte stream into content-defined chunks.
//
// The release generator and update planning must find exactly the same
// boundaries in the same bytes, so the gear table, the three sizes and the two
// bit tests are part of the release format and never change.
//
// A cut depends only on the bytes themselves: `Corte` is a pure function of
// its view, and `Partir` keeps at least `kMaximo` bytes ahead of every cut
// until the stream ends, so how the stream delivers its bytes never moves a
// boundary.
//
// Thread-safety: the gear table is built once on first use and read without
// locks afterwards; `Corte` may run on any thread. One `Sequencia` belongs to
// one consumer on one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string_view>

#include "Plataforma/Fluxo.hpp"

class Cortador {
 public:
  // Sizes of a chunk, in bytes. No content-defined cut before `kMinimo`; the
  // stricter bit test gives way to the looser one at `kNormal`.
  static constexpr int32_t kMinimo = 262'144;
  static constexpr int32_t kNormal = 1'048'576;
  static constexpr int32_t kMaximo = 4'194'304;
  // The read buffer of a sequence: twice the maximum chunk.
  static constexpr int32_t kBuffer = 8'388'608;

  using TabelaDeEngrenagem = std::array<uint64_t, 256>;

  // A new gear table: entry i is output i + 1 of SplitMix64 started at the
  // big-endian ASCII of "VENDRALE".
  static TabelaDeEngrenagem Montar();
  // The table every cut uses, built by `Montar` on first use.
  static const TabelaDeEngrenagem& Tabela();

  // Length of the first chunk of `vista`: the whole view when it holds at most
  // `kMinimo` bytes, otherwise 262,145 to min(size, `kMaximo`).
  static int32_t Corte(std::string_view vista);

  // One chunk of a sequence. Its bytes stay valid only until the consumer asks
  // for the next chunk: the next step may overwrite the buffer.
  struct Elemento {
    int64_t Posicao = 0;     // offset from where the sequence began reading
    int32_t Tamanho = 0;     // 1 to kMaximo
    std::string_view Dados;  // the sequence's buffer, as far as it is filled
    int32_t Inicio = 0;      // index in Dados of the chunk's first byte

    std::string_view Bytes() const { return Dados.substr(Inicio, Tamanho); }
  };

  class Sequencia;

  // The chunks of everything the stream delivers from where it stands to its
  // end, read lazily. The caller owns the stream, which must outlive the
  // sequence; it is read sequentially and never closed. A read failure reaches
  // the consumer unchanged and ends the sequence.
  static Sequencia Partir(FluxoDeLeitura& fluxo);
};

// An input range over the chunks of a stream:
//   for (const Cortador::Elemento& pedaco : Cortador::Partir(leitor)) ...
// Each `begin` starts a fresh enumeration with a new buffer, reading on from
// wherever the stream stands. One buffer per enumeration, none per chunk.
class Cortador::Sequencia {
 public:
  class Iterador {
   public:
    using value_type = Elemento;
    using difference_type = std::ptrdiff_t;

    Iterador() = default;
    const Elemento& operator*() const { return sequencia_->atual_; }
    const Elemento* operator->() const { return &sequencia_->atual_; }
    Iterador& operator++() {
      sequencia_->Avancar();
      return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t) const { return sequencia_->acabou_; }

   private:
    friend class Sequencia;
    explicit Iterador(Sequencia* sequencia) : sequencia_(sequencia) {}
    Sequencia* sequencia_ = nullptr;
  };

  explicit Sequencia(FluxoDeLeitura& fluxo) : fluxo_(&fluxo) {}
  Sequencia(Sequencia&&) noexcept = default;
  Sequencia& operator=(Sequencia&&) noexcept = default;

  Iterador begin();
  std::default_sentinel_t end() const { return {}; }

 private:
  void Avancar();

  FluxoDeLeitura* fluxo_;
  std::unique_ptr<char[]> buffer_;
  int32_t cheio_ = 0;    // valid bytes in the buffer
  int32_t proximo_ = 0;  // index of the next chunk
  int64_t posicao_ = 0;  // stream offset of buffer_[proximo_]
  bool fimDoFluxo_ = false;
  bool acabou_ = true;
  Elemento atual_;
};
