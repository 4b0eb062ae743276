/*
 * Exercises cooperative cancellation: a source fires by hand, by deadline or through the source it
 * is linked to, and its tokens report that through Pedido or by throwing a Falha of type
 * Cancelado. DisparaLogo polls a source until its deadline has taken effect, and EhCancelado turns
 * the exception into a bool to expect. The last tests block in Dormir, Esperar and EsperarPor and
 * check that firing the source ends the wait early.
 */
#include "Plataforma/Cancelamento.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "Plataforma/Cronometro.hpp"

using namespace std::chrono_literals;

namespace {

// Waits (without a token) until `fonte` fires; false when it never does.
bool DisparaLogo(const FonteDeCancelamento& fonte) {
  // The 3000 polls of 10 ms bound the wait at about 30 seconds, so a deadline that does not fire
  // fails the test instead of hanging it.
  for (int i = 0; i < 3000 && !fonte.Pedido(); ++i) std::this_thread::sleep_for(10ms);
  return fonte.Pedido();
}

bool EhCancelado(const std::function<void()>& acao) {
  try {
    acao();
  } catch (const Falha& falha) {
    // A Falha of another type gives false, as a normal return does; an exception that is not a
    // Falha passes through to the test.
    return falha.Tipo() == TipoDeFalha::Cancelado;
  }
  return false;
}

TEST(Cancelamento, TokenPadraoNuncaDispara) {
  Cancelamento token;
  EXPECT_FALSE(token.Pedido());
  token.Conferir();
  Dormir(1ms, token);
}

TEST(Cancelamento, FonteLigadaDisparaComAMae) {
  FonteDeCancelamento mae;
  FonteDeCancelamento filha(mae.Token());
  FonteDeCancelamento irma(mae.Token());
  auto token = filha.Token();

  irma.Cancelar();  // a linked source firing alone leaves the others be
  EXPECT_FALSE(mae.Pedido());
  EXPECT_FALSE(filha.Pedido());

  mae.Cancelar();
  EXPECT_TRUE(filha.Pedido());
  EXPECT_TRUE(token.Pedido());
  EXPECT_TRUE(EhCancelado([&] { token.Conferir(); }));

  // Linked to a token that has fired already: fired from the start.
  FonteDeCancelamento tardia(mae.Token());
  EXPECT_TRUE(tardia.Pedido());
}

TEST(Cancelamento, PrazoDisparaEFicaDisparado) {
  FonteDeCancelamento fonte;
  fonte.CancelarEm(20ms);
  EXPECT_TRUE(DisparaLogo(fonte));
  // Firing is final: a later deadline does not take it back.
  fonte.CancelarEm(1h);
  EXPECT_TRUE(fonte.Pedido());

  // A linked source with its own deadline fires without its mother.
  FonteDeCancelamento mae;
  FonteDeCancelamento filha(mae.Token());
  filha.CancelarEm(10ms);
  EXPECT_TRUE(DisparaLogo(filha));
  EXPECT_FALSE(mae.Pedido());
}

TEST(Cancelamento, AdiarOPrazoAdiaODisparo) {
  FonteDeCancelamento fonte;
  fonte.CancelarEm(20ms);
  fonte.CancelarEm(1h);
  // Ten times the first deadline, so the replaced 20 ms would show here if they still counted.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fonte.Pedido());
  // Moving it earlier again works too.
  fonte.CancelarEm(10ms);
  EXPECT_TRUE(DisparaLogo(fonte));
}

TEST(Cancelamento, DormirAcabaCedoComCancelado) {
  FonteDeCancelamento fonte;
  std::thread outro([&] {
    std::this_thread::sleep_for(20ms);
    fonte.Cancelar();
  });
  Cronometro relogio;
  EXPECT_TRUE(EhCancelado([&] { Dormir(1h, fonte.Token()); }));
  outro.join();
  EXPECT_LT(relogio.Segundos(), 600.0);

  FonteDeCancelamento comPrazo;
  comPrazo.CancelarEm(20ms);
  EXPECT_TRUE(EhCancelado([&] { Dormir(1h, comPrazo.Token()); }));
}

TEST(Cancelamento, EsperarAteProntoOuCancelado) {
  std::mutex mutex;
  std::condition_variable_any cv;
  bool pronto = false;
  FonteDeCancelamento fonte;

  std::thread outro([&] {
    std::this_thread::sleep_for(10ms);
    // The flag changes under the mutex the waiter uses to test it, so the notification cannot slip
    // in between that test and the wait.
    std::lock_guard trava(mutex);
    pronto = true;
    cv.notify_all();
  });
  {
    std::unique_lock trava(mutex);
    Esperar(cv, trava, fonte.Token(), [&] { return pronto; });
    EXPECT_TRUE(pronto);
  }
  outro.join();

  {
    std::unique_lock trava(mutex);
    // Running out of time is a plain false, not an exception.
    EXPECT_FALSE(EsperarPor(cv, trava, fonte.Token(), 10ms, [] { return false; }));
  }

  fonte.CancelarEm(10ms);
  std::unique_lock trava(mutex);
  EXPECT_TRUE(EhCancelado([&] { Esperar(cv, trava, fonte.Token(), [] { return false; }); }));
  EXPECT_TRUE(EhCancelado([&] { EsperarPor(cv, trava, fonte.Token(), 1h, [] { return false; }); }));
  // Both waits ended by exception and still gave the lock back held.
  EXPECT_TRUE(trava.owns_lock());
}

}  // namespace
