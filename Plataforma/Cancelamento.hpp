// Cancellation: a source (`FonteDeCancelamento`) hands out tokens
// (`Cancelamento`). A source can be linked to another token, so that it fires
// when that token fires, and can carry a deadline that is set and moved again
// (an inactivity timer is a deadline pushed forward before every read).
//
// Tokens are cheap copies and safe to test from any thread. A source is used by
// the thread that owns it; `Cancelar` and `CancelarEm` may be called from any
// thread. Firing is final: a fired token stays fired.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "Plataforma/Falha.hpp"

class Cancelamento {
 public:
  Cancelamento() = default;  // a token that never fires
  explicit Cancelamento(std::stop_token token) : token_(std::move(token)) {}

  bool Pedido() const { return token_.stop_requested(); }
  // Raises `Cancelado` when the token has fired.
  void Conferir() const;
  const std::stop_token& Token() const { return token_; }

 private:
  std::stop_token token_;
};

// The failure that a fired token turns into.
[[noreturn]] void Cancelar(std::source_location onde = std::source_location::current());

class FonteDeCancelamento {
 public:
  FonteDeCancelamento();
  // Fires when `ligada` fires (and when cancelled or timed out itself).
  explicit FonteDeCancelamento(const Cancelamento& ligada);
  ~FonteDeCancelamento();
  FonteDeCancelamento(const FonteDeCancelamento&) = delete;
  FonteDeCancelamento& operator=(const FonteDeCancelamento&) = delete;

  Cancelamento Token() const;
  bool Pedido() const;
  void Cancelar();
  // Sets the deadline to `prazo` from now, replacing any earlier deadline.
  void CancelarEm(std::chrono::steady_clock::duration prazo);

  struct Estado;

 private:
  std::shared_ptr<Estado> estado_;
  std::optional<std::stop_callback<std::function<void()>>> ligacao_;
};

// Sleeps for `tempo`; raises `Cancelado` as soon as the token fires.
void Dormir(std::chrono::steady_clock::duration tempo, const Cancelamento& cancelamento);

// Waits on `cv` (with `trava` held) until `pronto()` holds or the token
// fires, as condition_variable_any's wait with a stop token does: true when
// `pronto()` holds. That wait registers a callback on the token, and a waiter
// that removes it while the stopping thread runs it waits for the callback's
// end; the C++ library of Windows can miss the wake-up of that wait and never
// return. There the wait registers nothing: it looks at the token every few
// milliseconds, and a stop reaches it that much later.
template <class Trava, class Predicado>
bool EsperarAte(std::condition_variable_any& cv, Trava& trava, const std::stop_token& token, Predicado pronto) {
#ifdef _WIN32
  while (!pronto()) {
    if (token.stop_requested()) return false;
    cv.wait_for(trava, std::chrono::milliseconds(10));
  }
  return true;
#else
  return cv.wait(trava, token, pronto);
#endif
}

// As `EsperarAte`, for at most `tempo`.
template <class Trava, class Predicado>
bool EsperarAtePor(std::condition_variable_any& cv, Trava& trava, const std::stop_token& token,
                   std::chrono::steady_clock::duration tempo, Predicado pronto) {
#ifdef _WIN32
  const auto fim = std::chrono::steady_clock::now() + tempo;
  while (!pronto()) {
    const auto agora = std::chrono::steady_clock::now();
    if (token.stop_requested() || agora >= fim) return false;
    cv.wait_for(trava, std::min<std::chrono::steady_clock::duration>(fim - agora, std::chrono::milliseconds(10)));
  }
  return true;
#else
  return cv.wait_for(trava, token, tempo, pronto);
#endif
}

// Waits on `cv` (with `trava` held) until `pronto()` holds; raises `Cancelado`
// when the token fires first.
template <class Trava, class Predicado>
void Esperar(std::condition_variable_any& cv, Trava& trava, const Cancelamento& cancelamento,
             Predicado pronto) {
  if (!EsperarAte(cv, trava, cancelamento.Token(), pronto)) Cancelar();
}

// As `Esperar`, for at most `tempo`: false when the time ran out first.
template <class Trava, class Predicado>
bool EsperarPor(std::condition_variable_any& cv, Trava& trava, const Cancelamento& cancelamento,
                std::chrono::steady_clock::duration tempo, Predicado pronto) {
  if (EsperarAtePor(cv, trava, cancelamento.Token(), tempo, pronto)) return true;
  if (cancelamento.Pedido()) Cancelar();
  return false;
}
