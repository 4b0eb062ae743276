// Cortador: cuts a byte stream into content-defined chunks.
//
// The release generator and update planning must find exactly the same
// boundaries in the same bytes, so the gear table, the three sizes and the two
// bit tests are part of the release format and never change.
//
// A cut depends only on the bytes themselves: `Corte` is a pure function of
// its view, and a chunk sequence hands out a chunk only when the bytes that
// decide its length have been read and, until the stream ends, `kMaximo` bytes
// from its start, so how the stream delivers its bytes never moves a boundary.
//
// A batch of streams, and a sequence over more than `kMaximo` bytes, read on
// one thread of their own and cut on another, both ahead of the consumer, so
// that hashing one chunk overlaps finding the next ones. The bytes read ahead
// wait in at most `kJanelas` windows, each reading `kBuffer` bytes behind room
// for the start of a chunk carried over from the window before; the reading
// stops while all of them hold bytes that the consumer has not let go. It
// needs three of them to go on, so a consumer that keeps copies of windows
// (`Elemento::Janela`) that only it will drop may keep kJanelas - 3 of them
// while it waits for the next chunk. Up to kJanelas windows stay allocated
// once a sequence has ended, for the next one (a fresh window costs a page
// fault for every page it touches), until `SoltarReserva`.
//
// Thread-safety: the gear table is built once on first use and read without
// locks afterwards; `Corte` may be used on any thread. A `Sequencia` or a
// `Lote`, with its iterators, belongs to one consumer thread; the copies of a
// chunk's window (`Elemento::Janela`) may travel to and be dropped on any
// thread.
//
// The cut rule lives in Cortador.cpp, the sequences and batches in
// CortadorSequencia.cpp; each section below names its source.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "Plataforma/Cancelamento.hpp"
#include "Plataforma/FluxoDeLeitura.hpp"

class Cortador {
 public:
  // Sizes of a chunk, in bytes. No content-defined cut before `kMinimo`; the
  // stricter bit test gives way to the looser one at `kNormal`.
  static constexpr int32_t kMinimo = 262'144;
  static constexpr int32_t kNormal = 1'048'576;
  static constexpr int32_t kMaximo = 4'194'304;
  // The bytes that one window of a sequence reads: twice the maximum chunk.
  static constexpr int32_t kBuffer = 8'388'608;
  // Windows a sequence may fill ahead of its consumer.
  static constexpr int kJanelas = 4;

  // --- the cut rule (Cortador.cpp) -------------------------------------------

  using TabelaDeEngrenagem = std::array<uint64_t, 256>;

  // A new gear table: entry i is output i + 1 of SplitMix64 started at the
  // big-endian ASCII of "VENDRALE".
  static TabelaDeEngrenagem Montar();
  // The table every cut uses, built by `Montar` on first use.
  static const TabelaDeEngrenagem& Tabela();

  // Length of the first chunk of `vista`: the whole view when it holds at most
  // `kMinimo` bytes, otherwise 262,145 to min(size, `kMaximo`).
  static int32_t Corte(std::string_view vista);

  // --- the sequences (CortadorSequencia.cpp) ---------------------------------

  // One chunk of a sequence. Its bytes stay valid until the consumer asks for
  // the next chunk, and beyond that for as long as a copy of `Janela` lives.
  struct Elemento {
    int64_t Posicao = 0;     // offset from where the sequence began reading
    int32_t Tamanho = 0;     // 1 to kMaximo
    std::string_view Dados;  // the window that holds the chunk, as far as it was filled
                             // (in a batch, bytes of other streams may lie beside it)
    int32_t Inicio = 0;      // index in Dados of the chunk's first byte
    // Keeps the window's bytes from being read over: the window goes back to
    // its sequence only when every copy of this is gone.
    std::shared_ptr<const char> Janela;
    // The chunk's SHA-256 in hexadecimal, when its batch was asked to hash the
    // chunks; empty otherwise.
    std::string Sha;

    std::string_view Bytes() const { return Dados.substr(Inicio, Tamanho); }
  };

  class Lote;
  class Sequencia;

  // The chunks of everything the stream delivers from where it stands to its
  // end. The caller owns the stream, which must outlive the enumeration; it
  // is read sequentially, by the consumer's first step and then by the
  // sequence's reading thread, and never closed. A read failure reaches the
  // consumer unchanged, after the chunks cut before it, and ends the sequence.
  // When `cancelamento` fires, the next step raises `Cancelado` at once.
  // Either way the sequence's threads have ended by then.
  static Sequencia Partir(FluxoDeLeitura& fluxo, const Cancelamento& cancelamento = {});
  // Frees the windows kept for the next sequence, for a caller whose cutting
  // is over for now (planning, before the download needs the memory).
  static void SoltarReserva();

 private:
  class Busca;
};

// --- the cut rule, as the bytes arrive (Cortador.cpp) ------------------------

// The cut rule fed with a chunk's bytes as they arrive, for the sequences'
// cutting thread: it finds the same length that `Corte` finds in the whole
// remaining content, as soon as the bytes seen decide it, without going over
// a byte twice. One object per chunk, used by one thread at a time.
class Cortador::Busca {
 public:
  // `vista` holds the chunk's bytes from its first one, as far as they have
  // arrived: the same bytes as at the previous call, and perhaps more. `fim`
  // says that nothing follows them. The chunk's length, or 0 while more bytes
  // are needed to decide it (never 0 with `fim`, unless `vista` is empty).
  int32_t Continuar(std::string_view vista, bool fim);

 private:
  int64_t proximo_ = kMinimo;  // the next byte to enter the gear hash
  uint64_t h_ = 0;
};

// --- batches and sequences (CortadorSequencia.cpp) ---------------------------

// Cuts several streams, one after another, on threads that run ahead of the
// consumer across their ends as well, so that opening and reading the next
// files overlaps the hashing of the current one. `abrir` opens stream i on the
// reading thread when it reaches it (in order, 0 to quantos - 1, one open at
// a time) and the stream is dropped there once read to its end. A failure to
// open or read reaches the consumer at that stream, after the chunks before
// it, and nothing follows it.
//
// With `hashear`, threads of the batch also hash each chunk (`Elemento::Sha`)
// before the consumer gets it, several chunks at once, so that a consumer
// that needs every chunk's hash is not bound by hashing them one by one.
//
// The consumer takes the streams in order with `Seguinte`; a stream left
// before its end is skipped over. Destroying the batch stops its threads and
// waits for them.
class Cortador::Lote {
 public:
  using Abrir = std::function<std::unique_ptr<FluxoDeLeitura>(size_t indice)>;

  Lote(size_t quantos, Abrir abrir, const Cancelamento& cancelamento = {}, bool hashear = false);
  ~Lote();
  Lote(const Lote&) = delete;
  Lote& operator=(const Lote&) = delete;

  // The chunks of the next stream, to be enumerated once.
  Sequencia Seguinte();

 private:
  friend class Sequencia;
  struct Motor;
  // A batch of the one stream of `Partir`, whose first `cheio` bytes are
  // already in `janela`.
  Lote(FluxoDeLeitura& fluxo, std::unique_ptr<char[]> janela, int32_t cheio, const Cancelamento& cancelamento);
  // The next element of stream `fluxo`, or false at its end.
  bool Proximo(size_t fluxo, Elemento& elemento);

  std::unique_ptr<Motor> motor_;
  size_t seguinte_ = 0;
};

// An input range over the chunks of one stream:
//   for (const Cortador::Elemento& pedaco : Cortador::Partir(leitor)) ...
// For `Partir`, each `begin` starts a fresh enumeration, reading on from
// wherever the stream stands. It reads the first bytes itself: a stream that
// ends within `kMaximo` + 1 bytes is cut right there, since threads would cost
// more than they save; a longer one goes on with threads and windows of its
// own. The enumeration lives as long as its iterator, whose destruction (at
// the end of the loop, also on `break` or a failure) stops the threads and
// waits for them.
class Cortador::Sequencia {
 public:
  // Move-only: it may own the enumeration.
  class Iterador {
   public:
    using value_type = Elemento;
    using difference_type = std::ptrdiff_t;

    Iterador() = default;
    Iterador(Iterador&&) noexcept = default;
    Iterador& operator=(Iterador&&) noexcept = default;

    const Elemento& operator*() const { return atual_; }
    const Elemento* operator->() const { return &atual_; }
    // Lets the current chunk go and waits for the next one.
    Iterador& operator++() {
      Avancar();
      return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t) const { return acabou_; }

   private:
    friend class Sequencia;
    void Avancar();

    std::unique_ptr<Lote> proprio_;  // the one-stream batch of a long stream of `Partir`
    Lote* lote_ = nullptr;
    size_t fluxo_ = 0;
    // A short stream of `Partir`, whole in one window: how far it has been cut.
    std::shared_ptr<const char> curto_;
    int32_t cheio_ = 0, proximo_ = 0;
    Cancelamento cancelamento_;
    Elemento atual_;
    bool acabou_ = true;
  };

  Iterador begin();
  std::default_sentinel_t end() const { return {}; }

 private:
  friend class Cortador;
  friend class Lote;
  Sequencia(FluxoDeLeitura& fluxo, const Cancelamento& cancelamento)
      : fluxo_(&fluxo), cancelamento_(cancelamento) {}
  Sequencia(Lote& lote, size_t indice) : lote_(&lote), indice_(indice) {}

  FluxoDeLeitura* fluxo_ = nullptr;
  Cancelamento cancelamento_;
  Lote* lote_ = nullptr;
  size_t indice_ = 0;
};
