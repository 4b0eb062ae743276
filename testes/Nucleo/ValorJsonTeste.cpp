#include "Nucleo/ValorJson.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Plataforma/Falha.hpp"
#include "apoio/Falhas.hpp"

namespace {

TEST(ValorJson, SoJsonPadraoEInteiro) {
  const std::vector<std::string> validos = {
      R"({"a": [1, -2.5e+3, "x", true, false, null, {}], "b": {"c": []}})",
      " \t\r\n{}\r\n ",
      "[]",
      R"("só um texto")",
      "0",
      "-0.0E-0 \r\n",
      "99999999999999999999",
      "true",
      "null",
  };
  for (const auto& texto : validos) EXPECT_NO_THROW(ValorJson::Ler(texto)) << texto;

  const std::vector<std::string> invalidos = {
      "",
      "   ",
      R"({"a": 1,})",
      R"([1, 2,])",
      R"({"a": 1 "b": 2})",
      R"({"a" 1})",
      R"({"a": 1)",
      R"({"a": 1}})",
      R"({"a": 1} {})",
      R"({"a": 1} x)",
      R"("x" "y")",
      "5 6",
      "5 x",
      "true false",
      "null 1",
      R"({"a": "x" /* c */})",
      "// c\n{}",
      R"({'a': 1})",
      R"({"a": nul})",
      R"({"a": tru})",
      R"({"a": truex})",
      R"({"a": 01})",
      R"({"a": -})",
      R"({"a": 1.})",
      R"({"a": .5})",
      R"({"a": 1e})",
      R"({"a": +1})",
      R"({"a": 0x10})",
      R"({"a": NaN})",
      R"({"a": "\ud800"})",
      R"({"\ud800": 1})",
      "{\"a\": \"tab\tsem escape\"}",
      "{\"a\": \"\xFF\"}",
      "\xEF\xBB\xBF{}",
  };
  for (const auto& texto : invalidos) {
    EXPECT_EQ(TipoDaFalha([&] { ValorJson::Ler(texto); }), TipoDeFalha::DadosRecusados) << texto;
  }
}

// Numbers keep their text: none is too wide to read, and only the reader of
// a member says what its digits are worth.
TEST(ValorJson, NumerosSoViramInteiroQuandoLidos) {
  struct Caso {
    std::string numero;
    std::optional<int64_t> inteiro;
  };
  const std::vector<Caso> casos = {
      {"12", 12},
      {"-5", -5},
      {"-0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"-99999999999999999999", std::nullopt},
      {"12.0", std::nullopt},
      {"1e3", std::nullopt},
      {"1e999", std::nullopt},
      {"-1E-999", std::nullopt},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.numero);
    ValorJson raiz = ValorJson::Ler(R"({"n": )" + caso.numero + R"(, "depois": "ok"})");
    ASSERT_NE(raiz.Membro("n"), nullptr);
    EXPECT_EQ(raiz.Membro("n")->Qual(), ValorJson::Tipo::Numero);
    EXPECT_EQ(raiz.Membro("n")->Inteiro(), caso.inteiro);
    EXPECT_EQ(raiz.Membro("depois")->Texto(), "ok");
  }
  EXPECT_EQ(ValorJson::Ler(R"({"n": "12"})").Membro("n")->Inteiro(), std::nullopt);
}

TEST(ValorJson, MembrosItensETextos) {
  ValorJson raiz = ValorJson::Ler(R"({"a": "um", "A": 2, "a": "outro", "l": [true, "t\u00e9\n", null], "v": true})");
  ASSERT_TRUE(raiz.EhObjeto());
  EXPECT_EQ(raiz.Membro("a")->Texto(), "um");  // the first of a name given twice
  EXPECT_EQ(raiz.Membro("A")->Texto(), std::nullopt);
  EXPECT_EQ(raiz.Membro("b"), nullptr);
  EXPECT_TRUE(raiz.Membro("v")->Verdadeiro());
  const auto& itens = raiz.Membro("l")->Itens();
  ASSERT_EQ(itens.size(), 3u);
  EXPECT_TRUE(itens[0].Verdadeiro());
  EXPECT_EQ(itens[1].Texto(), "t\xC3\xA9\n");
  EXPECT_EQ(itens[2].Qual(), ValorJson::Tipo::Nulo);
  EXPECT_FALSE(itens[2].Verdadeiro());
  // Only an object has members.
  EXPECT_EQ(itens[1].Membro("a"), nullptr);
  EXPECT_TRUE(raiz.Itens().empty());
}

}  // namespace
