#include "Plataforma/Biblioteca.hpp"

#include <gtest/gtest.h>

#include "Plataforma/Falha.hpp"
#include "apoio/PastaTemporaria.hpp"

namespace {

TEST(Biblioteca, AbreAchaSimbolosEFecha) {
#ifdef _WIN32
  // A library of the system's own that every process may load.
  auto biblioteca = Biblioteca::Abrir("kernel32.dll");
  using Relogio = unsigned long(__stdcall*)();
  auto funcao = reinterpret_cast<Relogio>(biblioteca->Simbolo("GetTickCount"));
  ASSERT_NE(funcao, nullptr);
  EXPECT_GT(funcao(), 0u);
#else
  auto biblioteca = Biblioteca::Abrir("libz.so.1");
  using Versao = const char* (*)();
  auto funcao = reinterpret_cast<Versao>(biblioteca->Simbolo("zlibVersion"));
  ASSERT_NE(funcao, nullptr);
  EXPECT_EQ(std::string(funcao()).substr(0, 2), "1.");
#endif
  EXPECT_EQ(biblioteca->Simbolo("NaoExisteEmLugarNenhum"), nullptr);
  biblioteca->Fechar();
  biblioteca->Fechar();  // closed already: nothing to do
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
