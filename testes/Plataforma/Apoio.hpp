// Small helpers of the platform tests.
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

// Sets (or clears) an environment variable for one test and puts back what
// was there before.

class VariavelDeAmbiente {
 public:
  VariavelDeAmbiente(const char* nome, std::optional<std::string> valor) : nome_(nome) {
    if (const char* antes = std::getenv(nome)) antes_ = antes;
    Definir(valor);
  }
  ~VariavelDeAmbiente() { Definir(antes_); }
  VariavelDeAmbiente(const VariavelDeAmbiente&) = delete;
  VariavelDeAmbiente& operator=(const VariavelDeAmbiente&) = delete;

 private:
  void Definir(const std::optional<std::string>& valor) {
    if (valor) {
      setenv(nome_.c_str(), valor->c_str(), 1);
    } else {
      unsetenv(nome_.c_str());
    }
  }
  std::string nome_;
  std::optional<std::string> antes_;
};
