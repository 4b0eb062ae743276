#include "Plataforma/Texto.hpp"

#include <gtest/gtest.h>

#include <string>

#ifndef _WIN32
#include <unicode/uchar.h>
#endif

namespace {

// The two trims differ in what counts as space: every White_Space character,
// or only the ASCII ones a C-locale program writes.
TEST(Texto, AparadoEAparadoAscii) {
  const struct {
    std::string texto, aparado, ascii;
  } casos[] = {
      {"", "", ""},
      {" \t\n\v\f\r", "", ""},
      {"  pt-BR\r\n", "pt-BR", "pt-BR"},
      {"a b", "a b", "a b"},
      {"\u00a0\u3000en\u2028", "en", "\u00a0\u3000en\u2028"},
      {"\x85x", "\ufffdx", "\x85x"},  // an invalid byte is not space either way
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.texto);
    EXPECT_EQ(Texto::Aparado(caso.texto), caso.aparado);
    EXPECT_EQ(Texto::AparadoAscii(caso.texto), caso.ascii);
  }
}

// Simple mapping: one character for one, also outside the basic plane, and
// the same whatever the user's language (no dotless i from a Turkish setting).
TEST(Texto, MaiusculasEMinusculasSimples) {
  const struct {
    std::string texto, maiusculas, minusculas;
  } casos[] = {
      {"Água é Ÿÿ", "ÁGUA É ŸŸ", "água é ÿÿ"},
      {"ß", "ß", "ß"},  // no single upper-case letter
      {"ıi İI", "II İI", "ıi ii"},
      {"σς Σ", "ΣΣ Σ", "σς σ"},
      {"дом ДОМ", "ДОМ ДОМ", "дом дом"},
      {"ǅ", "Ǆ", "ǆ"},
      {"ａＡ", "ＡＡ", "ａａ"},
      {"\U00010428\U00010400", "\U00010400\U00010400", "\U00010428\U00010428"},
      {"ไทย 日本語", "ไทย 日本語", "ไทย 日本語"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.texto);
    EXPECT_EQ(Texto::Maiusculas(caso.texto), caso.maiusculas);
    EXPECT_EQ(Texto::Minusculas(caso.texto), caso.minusculas);
  }
  EXPECT_TRUE(Texto::IguaisSemCaixa("C:\\Jogos\\Água", "c:\\jogos\\ÁGUA"));
  EXPECT_FALSE(Texto::IguaisSemCaixa("ß", "SS"));
}

#ifndef _WIN32
// The fixed list of White_Space characters against the character database;
// only the Linux build has one to compare with.
TEST(Texto, EspacoBrancoComoNoBancoDeCaracteres) {
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    ASSERT_EQ(Texto::EhEspacoBranco(static_cast<char32_t>(c)), u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0)
        << std::hex << c;
  }
}
#endif

}  // namespace
