/*
 * Loads a real shared library, calls a function found in it and closes it twice, then checks that
 * a missing file and one that is no library both fail with the path in the message.
 */
#include "Plataforma/Biblioteca.hpp"

#include <gtest/gtest.h>

#include "Plataforma/Falha.hpp"
#include "apoio/PastaTemporaria.hpp"

namespace {

TEST(Biblioteca, AbreAchaSimbolosEFecha) {
  auto zlib = Biblioteca::Abrir("libz.so.1");
  using Versao = const char* (*)();
  // The symbol comes without a type, so the cast must match zlib's own declaration.
  auto versao = reinterpret_cast<Versao>(zlib->Simbolo("zlibVersion"));
  ASSERT_NE(versao, nullptr);
  EXPECT_EQ(std::string(versao()).substr(0, 2), "1.");
  // An unknown name gives null and does not throw.
  EXPECT_EQ(zlib->Simbolo("NaoExisteEmLugarNenhum"), nullptr);
  zlib->Fechar();
  zlib->Fechar();  // closed already: nothing to do
}

TEST(Biblioteca, ArquivoQueFaltaOuQueNaoEhBiblioteca) {
  PastaTemporaria pasta;
  auto lixo = pasta.Escrever("raylib.dll", "isto não é uma biblioteca");
  for (const auto& caminho : {pasta.Texto() + "/falta.so", lixo.string()}) {
    try {
      Biblioteca::Abrir(caminho);
      ADD_FAILURE() << "abriu " << caminho;
    } catch (const Falha& falha) {
      EXPECT_EQ(falha.Tipo(), TipoDeFalha::FalhaDeArquivo);
      EXPECT_NE(falha.Mensagem().find(caminho), std::string::npos) << falha.Mensagem();
    }
  }
}

}  // namespace
