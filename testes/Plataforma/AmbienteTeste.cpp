#include "Plataforma/Ambiente.hpp"

#include <gtest/gtest.h>

#include "apoio/Falhas.hpp"
#include "apoio/VariavelDeAmbiente.hpp"

namespace {

struct CasoDeAmbiente {
  std::optional<std::string> valor;
  bool ligado;
  std::optional<std::string> texto;
};

TEST(Ambiente, LigadoSoComUmEValorSoQuandoNaoVazio) {
  const CasoDeAmbiente casos[] = {
      {"1", true, "1"},
      {"true", false, "true"},
      {"1 ", false, "1 "},
      {" 1", false, " 1"},
      {"0", false, "0"},
      {"11", false, "11"},
      {"C:\\Jogos\\ไทย 日本語", false, "C:\\Jogos\\ไทย 日本語"},  // beyond any single-byte code page
      {"", false, std::nullopt},
      {std::nullopt, false, std::nullopt},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.valor ? "\"" + *caso.valor + "\"" : "sem valor");
    VariavelDeAmbiente variavel("EMBER_LOOM_TESTE_AMBIENTE", caso.valor);
    EXPECT_EQ(Ambiente::Ligado("EMBER_LOOM_TESTE_AMBIENTE"), caso.ligado);
    EXPECT_EQ(Ambiente::Valor("EMBER_LOOM_TESTE_AMBIENTE"), caso.texto);
  }
}

}  // namespace
