/*
 * Parses small texts with ValorJson::Ler and checks what is accepted, how deep it may nest and
 * what the resulting tree returns. A refused text raises a Falha, which TipoDaFalha catches so
 * that its kind can be compared with DadosRecusados. An accepted one is walked from the root
 * through Membro and Itens down to Texto, Inteiro or Verdadeiro. Asking a value for something of
 * another kind does not raise: the answer is null, no value, false or an empty list.
 */
#include "Nucleo/ValorJson.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Plataforma/Falha.hpp"
#include "apoio/Falhas.hpp"

namespace {

TEST(ValorJson, SoJsonPadraoEInteiro) {
  // Any value may be the root, not only an object or a list, and white space may stand on both
  // sides of it.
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

  // After one complete value only white space may follow. Also refused are comments, a byte order
  // mark, half of a surrogate pair in a text or a name, an unescaped tab inside a string and a
  // byte that is not UTF-8.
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
  // The two int64_t limits are read exactly, and one past the upper limit gives no value instead
  // of wrapping around. "12.0" and "1e3" are whole in value but are not written as plain digits,
  // so they give none either.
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
    // The member after the number shows that reading goes on at the right place, even after a
    // number too large to convert.
    ValorJson raiz = ValorJson::Ler(R"({"n": )" + caso.numero + R"(, "depois": "ok"})");
    ASSERT_NE(raiz.Membro("n"), nullptr);
    EXPECT_EQ(raiz.Membro("n")->Qual(), ValorJson::Tipo::Numero);
    EXPECT_EQ(raiz.Membro("n")->Inteiro(), caso.inteiro);
    EXPECT_EQ(raiz.Membro("depois")->Texto(), "ok");
  }
  // Digits inside quotes are a text and are not converted.
  EXPECT_EQ(ValorJson::Ler(R"({"n": "12"})").Membro("n")->Inteiro(), std::nullopt);
}

// Objects and arrays nest at most 64 deep, like the record files; a deeper
// document is refused however deep it goes, never read into the stack's end.
TEST(ValorJson, AninhamentoAte64Niveis) {
  auto listas = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  auto objetos = [](int n) {
    std::string texto;
    for (int i = 0; i < n; ++i) texto += R"({"a": )";
    return texto + "null" + std::string(n, '}');
  };
  // Even levels open an object and odd ones a list. Each closing sign goes in front of the earlier
  // ones, so the innermost closes first: misturados(3) gives {"a": [{"a": 1}]}.
  auto misturados = [](int n) {
    std::string abre, fecha;
    for (int i = 0; i < n; ++i) {
      abre += i % 2 ? "[" : R"({"a": )";
      fecha.insert(0, i % 2 ? "]" : "}");
    }
    return abre + "1" + fecha;
  };
  struct Caso {
    std::string nome;
    std::string texto;
    bool aceito;
  };
  // Both kinds share one count, and an empty innermost list is a level too. The object around 64
  // lists is therefore the 65th level and is refused, although its lists alone would pass.
  const std::vector<Caso> casos = {
      {"64 listas", listas(64), true},
      {"65 listas", listas(65), false},
      {"64 objetos", objetos(64), true},
      {"65 objetos", objetos(65), false},
      {"64 misturados", misturados(64), true},
      {"65 misturados", misturados(65), false},
      {"65 dentro de um membro", R"({"ok": 1, "fundo": )" + listas(64) + "}", false},
      {"30.000 listas", listas(30000), false},
      {"30.000 objetos", objetos(30000), false},
      {"30.000 aberturas sem fim", std::string(30000, '['), false},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    if (caso.aceito) {
      EXPECT_NO_THROW(ValorJson::Ler(caso.texto));
    } else {
      EXPECT_EQ(TipoDaFalha([&] { ValorJson::Ler(caso.texto); }), TipoDeFalha::DadosRecusados);
    }
  }
}

TEST(ValorJson, MembrosItensETextos) {
  ValorJson raiz = ValorJson::Ler(R"({"a": "um", "A": 2, "a": "outro", "l": [true, "t\u00e9\n", null], "v": true})");
  ASSERT_TRUE(raiz.EhObjeto());
  EXPECT_EQ(raiz.Membro("a")->Texto(), "um");  // the first of a name given twice
  // "A" exists but holds a number, so having no text here also shows that names differ by letter
  // case: the lookup did not fall back to "a".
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
