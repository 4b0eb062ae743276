/*
 * Checks the questions a Falha answers about its type and the texts it builds from message, place
 * and causes. Most checks are made twice, on the object and on an exception_ptr holding a copy,
 * since the free functions must give the same answer as the methods.
 */
#include "Plataforma/Falha.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The relation goes one way: NaoEncontrado is also a FalhaDeArquivo, but a FalhaDeArquivo is not a
// NaoEncontrado, and AcessoNegado stands apart from both.
TEST(Falha, EhDeTrataNaoEncontradoComoFalhaDeArquivo) {
  const struct {
    TipoDeFalha tipo, pergunta;
    bool eh;
  } casos[] = {
      {TipoDeFalha::NaoEncontrado, TipoDeFalha::FalhaDeArquivo, true},
      {TipoDeFalha::NaoEncontrado, TipoDeFalha::NaoEncontrado, true},
      {TipoDeFalha::FalhaDeArquivo, TipoDeFalha::NaoEncontrado, false},
      {TipoDeFalha::AcessoNegado, TipoDeFalha::FalhaDeArquivo, false},
      {TipoDeFalha::FalhaDeArquivo, TipoDeFalha::AcessoNegado, false},
      {TipoDeFalha::Cancelado, TipoDeFalha::Cancelado, true},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(std::string(NomeDoTipo(caso.tipo)) + " é " + std::string(NomeDoTipo(caso.pergunta)));
    Falha falha(caso.tipo, "m");
    EXPECT_EQ(falha.EhDe(caso.pergunta), caso.eh);
    EXPECT_EQ(EhFalhaDe(std::make_exception_ptr(falha), caso.pergunta), caso.eh);
  }
  // An exception of another class does not count as Outra, and neither does a null pointer.
  EXPECT_FALSE(EhFalhaDe(std::make_exception_ptr(std::runtime_error("x")), TipoDeFalha::Outra));
  EXPECT_FALSE(EhFalhaDe(nullptr, TipoDeFalha::Outra));
}

TEST(Falha, EhDeArquivoOuAcessoSoParaArquivoEAcesso) {
  const struct {
    TipoDeFalha tipo;
    bool eh;
  } casos[] = {
      {TipoDeFalha::FalhaDeArquivo, true}, {TipoDeFalha::NaoEncontrado, true},
      {TipoDeFalha::AcessoNegado, true},   {TipoDeFalha::FalhaDeRede, false},
      {TipoDeFalha::DadosRecusados, false}, {TipoDeFalha::Cancelado, false},
      {TipoDeFalha::Outra, false},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(std::string(NomeDoTipo(caso.tipo)));
    EXPECT_EQ(Falha(caso.tipo, "m").EhDeArquivoOuAcesso(), caso.eh);
  }
}

TEST(Falha, TextoCompletoTemTipoMensagemLugarECausas) {
  auto causa = std::make_exception_ptr(Falha(TipoDeFalha::AcessoNegado, "abrir /x: Permission denied"));
  auto outra = std::make_exception_ptr(std::runtime_error("quebrou"));
  Falha falha(TipoDeFalha::FalhaDeArquivo, "não deu para gravar", {causa, outra});
  std::string texto = falha.TextoCompleto();

  // Finding the text at position 0 makes this a prefix test: type, message and line break come
  // first.
  EXPECT_EQ(texto.rfind("FalhaDeArquivo: não deu para gravar\n", 0), 0u) << texto;
  // The text names this source file although no place was passed to the constructor.
  EXPECT_NE(texto.find("FalhaTeste.cpp:"), std::string::npos) << texto;
  EXPECT_NE(texto.find("causa 1: AcessoNegado: abrir /x: Permission denied"), std::string::npos) << texto;
  EXPECT_NE(texto.find("causa 2: "), std::string::npos) << texto;
  EXPECT_NE(texto.find("quebrou"), std::string::npos) << texto;
  // The pointer holds a copy of falha, so equal texts show that copying keeps place and causes.
  EXPECT_EQ(TextoCompletoDe(std::make_exception_ptr(falha)), texto);
  EXPECT_EQ(MensagemDe(std::make_exception_ptr(falha)), "não deu para gravar");
  // An exception that is not a Falha gives its what() text.
  EXPECT_EQ(MensagemDe(outra), "quebrou");
}

}  // namespace
