// The chunk sequences: a thread that opens and reads the streams into a ring
// of windows, another that cuts what it has read, both ahead of the consumer,
// threads that hash the chunks when asked to, and the hand-over of the chunks
// they find.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "Atualizacao/Cortador.hpp"
#include "Atualizacao/Sha256.hpp"

namespace {

// Bytes asked of a stream at a time: few enough that the cutting follows the
// reading closely, enough to keep the reads few.
constexpr size_t kLeitura = 1 << 20;

// Threads that hash the chunks of a batch that hashes them: two keep up with
// the cutting.
constexpr int kHasheadores = 2;

// A window: room for the part of a chunk carried over from the window before
// (less than a maximum chunk), then the kBuffer bytes that it reads. A chunk
// never straddles two windows.
constexpr int32_t kJanela = Cortador::kMaximo + Cortador::kBuffer;

// The caller's stream, lent to the thread of one enumeration.
class Emprestado : public FluxoDeLeitura {
 public:
  explicit Emprestado(FluxoDeLeitura& fluxo) : fluxo_(fluxo) {}
  size_t Ler(char* destino, size_t maximo) override { return fluxo_.Ler(destino, maximo); }

 private:
  FluxoDeLeitura& fluxo_;
};

// Windows kept from one sequence for the next, at most kJanelas of them. A
// fresh window costs the system a page fault for every page it touches, which
// slowed the first windows of every sequence down below the speed of hashing.
class Reserva {
 public:
  static std::unique_ptr<char[]> Tirar() {
    {
      std::lock_guard trava(Unica().trava_);
      std::vector<std::unique_ptr<char[]>>& livres = Unica().livres_;
      if (!livres.empty()) {
        std::unique_ptr<char[]> janela = std::move(livres.back());
        livres.pop_back();
        return janela;
      }
    }
    return std::make_unique_for_overwrite<char[]>(kJanela);
  }

  // Keeps the window, or frees it when the reserve is full. Never allocates.
  static void Devolver(std::unique_ptr<char[]> janela) {
    std::lock_guard trava(Unica().trava_);
    std::vector<std::unique_ptr<char[]>>& livres = Unica().livres_;
    if (livres.size() < livres.capacity()) livres.push_back(std::move(janela));
  }

  static void Esvaziar() {
    std::vector<std::unique_ptr<char[]>> soltas;
    soltas.reserve(Cortador::kJanelas);
    {
      std::lock_guard trava(Unica().trava_);
      Unica().livres_.swap(soltas);  // keeps the reserved room for later returns
    }
  }

 private:
  Reserva() { livres_.reserve(Cortador::kJanelas); }
  static Reserva& Unica() {
    static Reserva* unica = new Reserva;  // lives until the process ends, for late deleters
    return *unica;
  }

  std::mutex trava_;
  std::vector<std::unique_ptr<char[]>> livres_;
};

// The shared owner of a window that is not a sequence's own (the bytes of a
// short stream): the window goes back to the reserve with the last copy.
std::shared_ptr<const char> DaReserva(std::unique_ptr<char[]> janela) {
  return std::shared_ptr<const char>(janela.release(), [](const char* bytes) {
    Reserva::Devolver(std::unique_ptr<char[]>(const_cast<char*>(bytes)));
  });
}

// Waits on `cv` until `pronto` holds or `parar` is stopped, and answers
// `pronto()`, as the wait of condition_variable_any with a stop token does.
// It registers nothing on the token: whoever stops it notifies `cv` under the
// lock instead. A token's callback that a waiter removes while the stopping
// thread runs it makes the waiter wait for the callback's end, and with the
// C++ library of Windows that wait can miss its wake-up and never return.
template <class Predicado>
bool Esperar(std::condition_variable_any& cv, std::unique_lock<std::mutex>& trava, const std::stop_token& parar,
             Predicado pronto) {
  cv.wait(trava, [&] { return parar.stop_requested() || pronto(); });
  return pronto();
}

}  // namespace

struct Cortador::Lote::Motor {
  // Bytes read, from the reading thread to the cutting one: [De, Ate) of the
  // window, or the end of stream `Fluxo` when Ate == De and `Fim` is set.
  struct Leitura {
    size_t Fluxo = 0;
    std::shared_ptr<const char> Janela;
    char* Bytes = nullptr;  // the window's first byte
    int32_t De = 0, Ate = 0;
    bool Fim = false;
  };

  // The hash of a chunk, made on a hashing thread. It keeps a copy of the
  // chunk's window until it is done: the consumer may drop the chunk first.
  struct Hash {
    std::shared_ptr<const char> Janela;
    std::string_view Bytes;
    bool Pronto = false;
    std::string Hex;
    std::exception_ptr Falha;
  };

  // A chunk of stream `Fluxo`, or the end of that stream.
  struct Item {
    size_t Fluxo = 0;
    bool Fim = false;
    Elemento Pedaco;
    std::shared_ptr<Hash> Sha;  // null when the batch does not hash
  };

  // What the threads, the consumer and the holders of windows share. The
  // holders see it weakly: a window let go after the enumeration goes to the
  // reserve, and so do the free ones when the enumeration ends.
  struct Estado {
    ~Estado() {
      for (std::unique_ptr<char[]>& janela : livres) Reserva::Devolver(std::move(janela));
    }

    std::mutex trava;
    std::condition_variable_any janelaLivre, leituraNova, itemNovo, paraHashear;
    std::vector<std::unique_ptr<char[]>> livres;  // never more than kJanelas
    int janelas = 0;                              // made so far
    std::deque<Leitura> leituras;
    std::exception_ptr falhaDaLeitura;  // after the last read, when reading failed
    std::deque<Item> itens;
    std::exception_ptr falha;  // after the last item, when reading or cutting failed
    std::deque<std::shared_ptr<Hash>> hashes;  // in the order of the chunks
  };

  // `inicial` (may be null) holds the first `cheio` bytes of stream 0.
  Motor(size_t quantos, Abrir abrir, const Cancelamento& cancelamento, bool hashear,
        std::unique_ptr<char[]> inicial = nullptr, int32_t cheio = 0)
      : quantos_(quantos),
        abrir_(std::move(abrir)),
        cancelamento_(cancelamento),
        hashear_(hashear),
        inicial_(std::move(inicial)),
        cheioInicial_(cheio) {
    // Handing a window back must not allocate: it happens in a deleter.
    estado_->livres.reserve(kJanelas);
    if (inicial_) estado_->janelas = 1;
    try {
      leitor_ = std::jthread([this, parar = parar_.get_token()] { Ler(parar); });
      cortador_ = std::jthread([this, parar = parar_.get_token()] { Cortar(parar); });
      for (int i = 0; hashear_ && i < kHasheadores; ++i)
        hasheadores_.emplace_back([this, parar = parar_.get_token()] { Hashear(parar); });
    } catch (...) {
      // The threads wait on this source, not on their own.
      Encerrar();
      throw;
    }
    ligacao_.emplace(cancelamento_.Token(), PedirParada{this});
  }

  ~Motor() { Encerrar(); }

  // Stops the threads and waits for them; the reading one may be in the
  // middle of a read, which it finishes first.
  void Encerrar() {
    ligacao_.reset();
    Parar();
    if (leitor_.joinable()) leitor_.join();
    if (cortador_.joinable()) cortador_.join();
    for (std::jthread& hasheador : hasheadores_) {
      if (hasheador.joinable()) hasheador.join();
    }
  }

  // Consumer side: the next chunk of stream `fluxo`, or false at its end.
  bool Proximo(size_t fluxo, Elemento& elemento) {
    if (terminou_ || fluxo >= quantos_) return false;
    if (cancelamento_.Pedido()) Terminar(nullptr);
    for (;;) {
      Item item;  // goes out of scope without the lock: dropping a window takes it
      {
        std::unique_lock trava(estado_->trava);
        // A chunk waits for its hash; what is left of a skipped stream does not.
        const bool pronto = Esperar(estado_->itemNovo, trava, parar_.get_token(), [&] {
          if (estado_->itens.empty()) return static_cast<bool>(estado_->falha);
          const Item& primeiro = estado_->itens.front();
          return !primeiro.Sha || primeiro.Sha->Pronto || primeiro.Fluxo != fluxo;
        });
        // Only the caller's token stops the threads while the consumer is here.
        if (!pronto) {
          trava.unlock();
          Terminar(nullptr);
        }
        if (estado_->itens.empty()) {
          std::exception_ptr falha = estado_->falha;
          trava.unlock();
          Terminar(falha);
        }
        item = std::move(estado_->itens.front());
        estado_->itens.pop_front();
        if (item.Fluxo == fluxo && item.Sha) {
          if (item.Sha->Falha) {
            std::exception_ptr falha = item.Sha->Falha;
            trava.unlock();
            item = {};
            Terminar(falha);
          }
          item.Pedaco.Sha = std::move(item.Sha->Hex);
        }
      }
      // What is left of a stream that the consumer gave up.
      if (item.Fluxo != fluxo) continue;
      if (item.Fim) return false;
      elemento = std::move(item.Pedaco);
      return true;
    }
  }

 private:
  // Stops the threads when the caller's token fires.
  struct PedirParada {
    Motor* motor;
    void operator()() noexcept { motor->Parar(); }
  };

  // Stops the threads' waits: the stop is seen under the lock, so no waiter
  // misses it between its test and its sleep.
  void Parar() noexcept {
    parar_.request_stop();
    std::lock_guard trava(estado_->trava);
    for (std::condition_variable_any* cv :
         {&estado_->janelaLivre, &estado_->leituraNova, &estado_->itemNovo, &estado_->paraHashear})
      cv->notify_all();
  }

  // Ends the enumeration with `falha`, or with `Cancelado` when null, once
  // the threads have ended.
  [[noreturn]] void Terminar(std::exception_ptr falha) {
    terminou_ = true;
    Encerrar();
    if (falha) std::rethrow_exception(falha);
    Cancelar();
  }

  // A free window, or a new one while fewer than kJanelas exist; null when
  // stopped while waiting.
  std::unique_ptr<char[]> Obter(const std::stop_token& parar) {
    std::unique_lock trava(estado_->trava);
    if (!Esperar(estado_->janelaLivre, trava, parar,
                 [&] { return !estado_->livres.empty() || estado_->janelas < kJanelas; }))
      return nullptr;
    if (!estado_->livres.empty()) {
      std::unique_ptr<char[]> janela = std::move(estado_->livres.back());
      estado_->livres.pop_back();
      return janela;
    }
    ++estado_->janelas;
    trava.unlock();
    return Reserva::Tirar();
  }

  // The shared owner of a window, which hands it back when the last copy goes.
  std::shared_ptr<const char> Embrulhar(std::unique_ptr<char[]> janela) {
    std::weak_ptr<Estado> fraco = estado_;
    return std::shared_ptr<const char>(janela.release(), [fraco](const char* bytes) {
      std::unique_ptr<char[]> devolvida(const_cast<char*>(bytes));
      if (std::shared_ptr<Estado> estado = fraco.lock()) {
        std::lock_guard trava(estado->trava);
        estado->livres.push_back(std::move(devolvida));
        estado->janelaLivre.notify_one();
      } else {
        Reserva::Devolver(std::move(devolvida));
      }
    });
  }

  void Passar(Leitura leitura) {
    std::lock_guard trava(estado_->trava);
    estado_->leituras.push_back(std::move(leitura));
    estado_->leituraNova.notify_one();
  }

  // The next bytes read; nothing once stopped. Raises the reading's failure
  // after the last bytes read before it.
  std::optional<Leitura> Receber(const std::stop_token& parar) {
    std::unique_lock trava(estado_->trava);
    if (!Esperar(estado_->leituraNova, trava, parar,
                 [&] { return !estado_->leituras.empty() || estado_->falhaDaLeitura; }))
      return std::nullopt;
    if (estado_->leituras.empty()) std::rethrow_exception(estado_->falhaDaLeitura);
    Leitura leitura = std::move(estado_->leituras.front());
    estado_->leituras.pop_front();
    return leitura;
  }

  void Entregar(Item item) {
    if (hashear_ && !item.Fim) {
      item.Sha = std::make_shared<Hash>();
      item.Sha->Janela = item.Pedaco.Janela;
      item.Sha->Bytes = item.Pedaco.Bytes();
    }
    std::lock_guard trava(estado_->trava);
    if (item.Sha) {
      estado_->hashes.push_back(item.Sha);
      estado_->paraHashear.notify_one();
    }
    estado_->itens.push_back(std::move(item));
    estado_->itemNovo.notify_one();
  }

  // A hashing thread: the chunks in turn, whichever thread is free.
  void Hashear(const std::stop_token& parar) {
    std::optional<Sha256> sha;
    for (;;) {
      std::shared_ptr<Hash> hash;
      {
        std::unique_lock trava(estado_->trava);
        if (!Esperar(estado_->paraHashear, trava, parar, [&] { return !estado_->hashes.empty(); })) return;
        hash = std::move(estado_->hashes.front());
        estado_->hashes.pop_front();
      }
      std::string hex;
      std::exception_ptr falha;
      try {
        if (!sha) sha.emplace();
        sha->Somar(hash->Bytes);
        hex = sha->Hex();
      } catch (...) {
        falha = std::current_exception();
        sha.reset();
      }
      // Dropping the window takes the lock.
      hash->Janela.reset();
      std::lock_guard trava(estado_->trava);
      hash->Hex = std::move(hex);
      hash->Falha = std::move(falha);
      hash->Pronto = true;
      estado_->itemNovo.notify_one();
    }
  }

  // The reading thread: every stream in turn, opened when its turn comes and
  // read into the windows. A new window leaves room in front for what the
  // cutting thread carries over from the one before.
  void Ler(const std::stop_token& parar) {
    try {
      char* bytes = inicial_.get();
      std::shared_ptr<const char> janela = inicial_ ? Embrulhar(std::move(inicial_)) : nullptr;
      int32_t cheio = cheioInicial_;  // bytes of the window filled
      // Where the window's reading ends: kBuffer bytes from where it began.
      int32_t limite = Cortador::kBuffer;
      if (janela) Passar({0, janela, bytes, 0, cheio, false});
      for (size_t fluxo = 0; fluxo < quantos_; ++fluxo) {
        std::unique_ptr<FluxoDeLeitura> leitor = abrir_(fluxo);
        for (;;) {
          if (parar.stop_requested()) return;
          if (!janela || cheio == limite) {
            std::unique_ptr<char[]> nova = Obter(parar);
            if (!nova) return;
            bytes = nova.get();
            janela = Embrulhar(std::move(nova));
            cheio = kMaximo;
            limite = kJanela;
          }
          const size_t pedidos = std::min(kLeitura, static_cast<size_t>(limite - cheio));
          const int32_t vieram = static_cast<int32_t>(leitor->Ler(bytes + cheio, pedidos));
          Passar({fluxo, janela, bytes, cheio, cheio + vieram, vieram < 1});
          if (vieram < 1) break;
          cheio += vieram;
        }
      }
    } catch (...) {
      std::lock_guard trava(estado_->trava);
      estado_->falhaDaLeitura = std::current_exception();
      estado_->leituraNova.notify_one();
    }
  }

  // The cutting thread: the bytes read, cut as they arrive. A chunk whose
  // length is decided waits until kMaximo bytes from its start have been read
  // (or the stream has ended), as a cut over the whole content in memory
  // would see them.
  void Cortar(const std::stop_token& parar) {
    try {
      std::shared_ptr<const char> janela;
      const char* bytes = nullptr;
      int32_t base = 0;    // the window's first byte in use
      int32_t inicio = 0;  // where the chunk being looked for begins
      int32_t cheio = 0;   // bytes of the window read
      size_t fluxo = 0;
      int64_t posicao = 0;  // stream offset of bytes[inicio]
      int64_t lidos = 0;    // bytes read from this stream
      Busca busca;
      std::deque<Elemento> decididos;
      while (fluxo < quantos_) {
        std::optional<Leitura> leitura = Receber(parar);
        if (!leitura) return;
        if (leitura->Janela != janela) {
          // What has been read of the chunk being looked for goes in front of
          // the new window's bytes.
          const int32_t resto = cheio - inicio;
          base = leitura->De - resto;
          if (resto > 0) std::memcpy(leitura->Bytes + base, bytes + inicio, static_cast<size_t>(resto));
          janela = std::move(leitura->Janela);
          bytes = leitura->Bytes;
          inicio = base;
        }
        cheio = leitura->Ate;
        lidos += leitura->Ate - leitura->De;
        const bool fim = leitura->Fim;
        leitura.reset();
        for (;;) {
          while (!decididos.empty() && (fim || lidos - decididos.front().Posicao >= kMaximo)) {
            Entregar({fluxo, false, std::move(decididos.front()), nullptr});
            decididos.pop_front();
          }
          const int32_t tamanho = busca.Continuar(std::string_view(bytes + inicio, cheio - inicio), fim);
          if (tamanho < 1) break;
          decididos.push_back({posicao, tamanho, std::string_view(bytes + base, cheio - base), inicio - base, janela, {}});
          inicio += tamanho;
          posicao += tamanho;
          busca = Busca();
        }
        if (fim) {
          Entregar({fluxo, true, {}, nullptr});
          ++fluxo;
          posicao = 0;
          lidos = 0;
        }
      }
    } catch (...) {
      std::lock_guard trava(estado_->trava);
      estado_->falha = std::current_exception();
      estado_->itemNovo.notify_one();
    }
  }

  std::shared_ptr<Estado> estado_ = std::make_shared<Estado>();
  const size_t quantos_;
  const Abrir abrir_;
  const Cancelamento cancelamento_;
  const bool hashear_;
  std::unique_ptr<char[]> inicial_;  // taken by the reading thread
  const int32_t cheioInicial_;
  bool terminou_ = false;  // a failure or a cancellation reached the consumer
  std::stop_source parar_;
  std::jthread leitor_, cortador_;
  std::vector<std::jthread> hasheadores_;
  std::optional<std::stop_callback<PedirParada>> ligacao_;
};

Cortador::Lote::Lote(size_t quantos, Abrir abrir, const Cancelamento& cancelamento, bool hashear)
    : motor_(std::make_unique<Motor>(quantos, std::move(abrir), cancelamento, hashear)) {}

Cortador::Lote::Lote(FluxoDeLeitura& fluxo, std::unique_ptr<char[]> janela, int32_t cheio,
                     const Cancelamento& cancelamento)
    : motor_(std::make_unique<Motor>(
          1, [&fluxo](size_t) { return std::make_unique<Emprestado>(fluxo); }, cancelamento, false,
          std::move(janela), cheio)) {}

Cortador::Lote::~Lote() = default;

Cortador::Sequencia Cortador::Lote::Seguinte() { return Sequencia(*this, seguinte_++); }

bool Cortador::Lote::Proximo(size_t fluxo, Elemento& elemento) { return motor_->Proximo(fluxo, elemento); }

void Cortador::SoltarReserva() { Reserva::Esvaziar(); }

Cortador::Sequencia Cortador::Partir(FluxoDeLeitura& fluxo, const Cancelamento& cancelamento) {
  return Sequencia(fluxo, cancelamento);
}

Cortador::Sequencia::Iterador Cortador::Sequencia::begin() {
  Iterador iterador;
  iterador.acabou_ = false;
  if (lote_) {
    iterador.lote_ = lote_;
    iterador.fluxo_ = indice_;
    iterador.Avancar();
    return iterador;
  }
  cancelamento_.Conferir();
  // The first bytes: a chunk and what it may need to see ahead of it.
  std::unique_ptr<char[]> janela = Reserva::Tirar();
  int32_t cheio = 0;
  bool fim = false;
  while (!fim && cheio <= kMaximo) {
    const size_t vieram = fluxo_->Ler(janela.get() + cheio, static_cast<size_t>(kMaximo + 1 - cheio));
    if (vieram < 1) {
      fim = true;
    } else {
      cheio += static_cast<int32_t>(vieram);
    }
  }
  if (fim) {
    iterador.curto_ = DaReserva(std::move(janela));
    iterador.cheio_ = cheio;
    iterador.cancelamento_ = cancelamento_;
  } else {
    iterador.proprio_ = std::unique_ptr<Lote>(new Lote(*fluxo_, std::move(janela), cheio, cancelamento_));
    iterador.lote_ = iterador.proprio_.get();
  }
  iterador.Avancar();
  return iterador;
}

void Cortador::Sequencia::Iterador::Avancar() {
  if (acabou_) return;
  atual_ = {};
  // Until a chunk comes the enumeration counts as ended, so that a failure
  // below leaves nothing more to enumerate.
  acabou_ = true;
  if (curto_) {
    if (cancelamento_.Pedido() || proximo_ == cheio_) curto_.reset();
    cancelamento_.Conferir();
    if (!curto_) return;
    const std::string_view dados(curto_.get(), static_cast<size_t>(cheio_));
    atual_ = {proximo_, Corte(dados.substr(static_cast<size_t>(proximo_))), dados, proximo_, curto_, {}};
    proximo_ += atual_.Tamanho;
    acabou_ = false;
    return;
  }
  try {
    if (lote_->Proximo(fluxo_, atual_)) {
      acabou_ = false;
      return;
    }
  } catch (...) {
    proprio_.reset();
    throw;
  }
  // The thread and the windows of a finished enumeration go at once.
  proprio_.reset();
}
