#include "Plataforma/Texto.hpp"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
