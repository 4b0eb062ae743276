// Helpers for tests that expect a Falha.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "Plataforma/Falha.hpp"

// Failure kinds by name in the assertions' messages.
inline void PrintTo(TipoDeFalha tipo, std::ostream* saida) { *saida << NomeDoTipo(tipo); }

// The kind of the Falha that `acao` raises (Outra, with a failure, when none).
inline TipoDeFalha TipoDaFalha(const std::function<void()>& acao) {
  try {
    acao();
  } catch (const Falha& falha) {
    return falha.Tipo();
  }
  ADD_FAILURE() << "nenhuma falha";
  return TipoDeFalha::Outra;
}

// The Falha that `chamada` raises (a failure of the test, and Outra, when none).
template <class F>
Falha FalhaDe(F&& chamada) {
  try {
    chamada();
  } catch (const Falha& falha) {
    return falha;
  }
  ADD_FAILURE() << "nenhuma falha";
  return Falha(TipoDeFalha::Outra, "nenhuma falha");
}
