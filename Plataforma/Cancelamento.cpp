#include "Plataforma/Cancelamento.hpp"

#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

namespace {
using Relogio = std::chrono::steady_clock;
constexpr int64_t kNunca = std::numeric_limits<int64_t>::max();

int64_t Agora() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Relogio::now().time_since_epoch())
      .count();
}
}  // namespace

struct FonteDeCancelamento::Estado {
  std::stop_source fonte;
  std::atomic<int64_t> prazo{kNunca};      // when the source is to fire
  std::atomic<int64_t> registrado{kNunca};  // earliest entry of this source in the timer
};

namespace {

// One thread for every deadline of the process. Moving a deadline later is a
// single atomic store: the timer wakes at the old time, sees the new one and
// waits again, so an inactivity timer armed before every read costs nothing.
class Temporizador {
 public:
  static Temporizador& Unico() {
    static Temporizador* unico = new Temporizador;  // lives until the process ends
    return *unico;
  }

  void Marcar(const std::shared_ptr<FonteDeCancelamento::Estado>& estado, int64_t quando) {
    std::lock_guard trava(mutex_);
    // Checked again under the lock, because the timer or another caller may have registered an
    // equal or earlier entry since CancelarEm looked.
    if (quando >= estado->registrado.load()) return;
    estado->registrado.store(quando);
    fila_.emplace(quando, estado);
    cv_.notify_one();
  }

 private:
  Temporizador() : thread_([this] { Rodar(); }) { thread_.detach(); }

  void Rodar() {
    std::unique_lock trava(mutex_);
    for (;;) {
      if (fila_.empty()) {
        cv_.wait(trava);
        continue;
      }
      int64_t primeiro = fila_.begin()->first;
      int64_t agora = Agora();
      if (primeiro > agora) {
        cv_.wait_for(trava, std::chrono::nanoseconds(primeiro - agora));
        continue;
      }
      auto entrada = fila_.begin();
      auto estado = entrada->second.lock();
      fila_.erase(entrada);
      // Skips entries overtaken by an earlier one: with entries at 100 and 50 for one source, 50
      // is handled first and resets `registrado`, so 100 no longer matches.
      if (!estado || estado->registrado.load() != primeiro) continue;
      // Must come before `prazo` is read. CancelarEm stores `prazo` and then reads `registrado`,
      // so at least one side sees the other's change and no new deadline is lost.
      estado->registrado.store(kNunca);
      int64_t prazo = estado->prazo.load();
      if (prazo == kNunca) continue;
      if (prazo <= agora) {
        // request_stop runs the registered callbacks on this thread; one that sets a deadline
        // would deadlock in Marcar if the lock were still held.
        trava.unlock();
        estado->fonte.request_stop();
        trava.lock();
      } else {
        estado->registrado.store(prazo);
        fila_.emplace(prazo, estado);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::multimap<int64_t, std::weak_ptr<FonteDeCancelamento::Estado>> fila_;
  // Declared last so that the mutex, condition variable and queue exist before the thread starts
  // using them.
  std::thread thread_;
};

}  // namespace

void Cancelar(std::source_location onde) {
  throw Falha(TipoDeFalha::Cancelado, "a operação foi cancelada", onde);
}

void Cancelamento::Conferir() const {
  if (Pedido()) Cancelar();
}

FonteDeCancelamento::FonteDeCancelamento() : estado_(std::make_shared<Estado>()) {}

FonteDeCancelamento::FonteDeCancelamento(const Cancelamento& ligada) : FonteDeCancelamento() {
  // Held weakly, so the callback does not keep this source's state alive.
  std::weak_ptr<Estado> fraco = estado_;
  ligacao_.emplace(ligada.Token(), std::function<void()>([fraco] {
                     if (auto estado = fraco.lock()) estado->fonte.request_stop();
                   }));
}

FonteDeCancelamento::~FonteDeCancelamento() { ligacao_.reset(); }

Cancelamento FonteDeCancelamento::Token() const { return Cancelamento(estado_->fonte.get_token()); }

bool FonteDeCancelamento::Pedido() const { return estado_->fonte.stop_requested(); }

void FonteDeCancelamento::Cancelar() { estado_->fonte.request_stop(); }

void FonteDeCancelamento::CancelarEm(std::chrono::steady_clock::duration prazo) {
  int64_t quando = Agora() + std::chrono::duration_cast<std::chrono::nanoseconds>(prazo).count();
  estado_->prazo.store(quando);
  if (quando < estado_->registrado.load()) Temporizador::Unico().Marcar(estado_, quando);
}

void Dormir(std::chrono::steady_clock::duration tempo, const Cancelamento& cancelamento) {
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock trava(mutex);
  EsperarAtePor(cv, trava, cancelamento.Token(), tempo, [] { return false; });
  cancelamento.Conferir();
}
