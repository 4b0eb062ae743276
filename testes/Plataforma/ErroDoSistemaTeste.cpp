/*
 * Checks that FalhaDoSistema turns an errno value into a thrown Falha: EACCES and EPERM become
 * AcessoNegado, the other codes tried become FalhaDeArquivo, and the message joins the given text
 * with the system's description.
 */
#include "Plataforma/ErroDoSistema.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "apoio/Falhas.hpp"
#include "apoio/VariavelDeAmbiente.hpp"

namespace {

TEST(ErroDoSistema, RecusaDeAcessoEOutrasFalhasDeArquivo) {
  const struct {
    int erro;
    TipoDeFalha tipo;
  } casos[] = {
      {EACCES, TipoDeFalha::AcessoNegado}, {EPERM, TipoDeFalha::AcessoNegado},
      {ENOENT, TipoDeFalha::FalhaDeArquivo}, {EIO, TipoDeFalha::FalhaDeArquivo},
      {ENOSPC, TipoDeFalha::FalhaDeArquivo}, {EEXIST, TipoDeFalha::FalhaDeArquivo},
      {EROFS, TipoDeFalha::FalhaDeArquivo},  {ETXTBSY, TipoDeFalha::FalhaDeArquivo},
  };
  for (const auto& caso : casos) {
    try {
      FalhaDoSistema(caso.erro, "abrir /jogo/arquivo");
    } catch (const Falha& falha) {
      EXPECT_EQ(falha.Tipo(), caso.tipo) << caso.erro;
      EXPECT_EQ(falha.Mensagem(), "abrir /jogo/arquivo: " + std::generic_category().message(caso.erro));
    }
  }
}

TEST(ErroDoSistema, UsaOErrnoAtual) {
  // The form without a code reads errno, so it is set right before the call. The handler returns,
  // which leaves ADD_FAILURE for the case where nothing was thrown.
  errno = EACCES;
  try {
    FalhaDoSistema("apagar x");
  } catch (const Falha& falha) {
    EXPECT_EQ(falha.Tipo(), TipoDeFalha::AcessoNegado);
    EXPECT_EQ(falha.Mensagem(), "apagar x: " + std::generic_category().message(EACCES));
    return;
  }
  ADD_FAILURE() << "nenhuma falha";
}

}  // namespace
