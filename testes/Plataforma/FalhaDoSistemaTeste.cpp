#include "Plataforma/FalhaDoSistema.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "apoio/Falhas.hpp"
#include "apoio/VariavelDeAmbiente.hpp"

namespace {

// A full disk is a file failure of its own sort: the player must free space.
TEST(FalhaDoSistema, RecusaDeAcessoEOutrasFalhasDeArquivo) {
  const struct {
    int erro;
    TipoDeFalha tipo;
    bool semEspaco = false;
  } casos[] = {
      {EACCES, TipoDeFalha::AcessoNegado},         {EPERM, TipoDeFalha::AcessoNegado},
      {ENOENT, TipoDeFalha::FalhaDeArquivo},       {EIO, TipoDeFalha::FalhaDeArquivo},
      {ENOSPC, TipoDeFalha::FalhaDeArquivo, true},
#ifdef EDQUOT  // Windows' C library has no quotas
      {EDQUOT, TipoDeFalha::FalhaDeArquivo, true},
#endif
      {EEXIST, TipoDeFalha::FalhaDeArquivo},       {EROFS, TipoDeFalha::FalhaDeArquivo},
      {ETXTBSY, TipoDeFalha::FalhaDeArquivo},      {EFBIG, TipoDeFalha::FalhaDeArquivo},
  };
  for (const auto& caso : casos) {
    try {
      FalhaDoSistema(caso.erro, "abrir /jogo/arquivo");
    } catch (const Falha& falha) {
      EXPECT_EQ(falha.Tipo(), caso.tipo) << caso.erro;
      EXPECT_EQ(falha.Mensagem(), "abrir /jogo/arquivo: " + std::generic_category().message(caso.erro));
      EXPECT_EQ(falha.FaltouEspaco(), caso.semEspaco) << caso.erro;
      EXPECT_EQ(FaltouEspaco(std::current_exception()), caso.semEspaco) << caso.erro;
    }
  }
}

TEST(FalhaDoSistema, UsaOErrnoAtual) {
  // The form without a code takes it from errno, so nothing may run between this line and the call
  // that could change it.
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
