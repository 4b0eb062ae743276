#include "Plataforma/Caminhos.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "Plataforma/Falha.hpp"
#include "apoio/PastaTemporaria.hpp"

namespace {

struct CasoDeCaminho {
  std::string entrada;
  std::string esperado;
};

TEST(Caminhos, CompletoResolvePontosESeparadores) {
  const std::string atual = std::filesystem::current_path().string();
  const std::string paiAtual = std::filesystem::current_path().parent_path().string();
#ifndef _WIN32
  const CasoDeCaminho casos[] = {
      {"/a/b/c", "/a/b/c"},
      {"/a/./b/../c", "/a/c"},
      {"//a///b//", "/a/b/"},
      {"/a/b/", "/a/b/"},
      {"/a/b/.", "/a/b"},
      {"/a/b/..", "/a"},
      {"/..", "/"},
      {"/../../x", "/x"},
      {"/", "/"},
      {"/a/..", "/"},
      {"x/y", atual + "/x/y"},
      {"x/", atual + "/x/"},
      {".", atual},
      {"..", paiAtual},
      {"./x/../../y", paiAtual + "/y"},
  };
#else
  // Drives, shares and the current folder of a drive; either separator in, '\\' out.
  const CasoDeCaminho casos[] = {
      {"C:\\a\\b\\c", "C:\\a\\b\\c"},
      {"C:/a/./b/../c", "C:\\a\\c"},
      {"C:\\a\\b\\", "C:\\a\\b\\"},
      {"C:\\a\\b\\..", "C:\\a"},
      {"C:\\..\\..\\x", "C:\\x"},
      {"C:\\", "C:\\"},
      {"\\\\servidor\\partilha\\x\\..\\y", "\\\\servidor\\partilha\\y"},
      {"x\\y", atual + "\\x\\y"},
      {"x/", atual + "\\x\\"},
      {".", atual},
      {"..", paiAtual},
      {"./x/../../y", paiAtual + "\\y"},
  };
#endif
  for (const auto& caso : casos) {
    EXPECT_EQ(Caminhos::Completo(caso.entrada), caso.esperado) << caso.entrada;
  }
  EXPECT_THROW(Caminhos::Completo(""), Falha);
}

TEST(Caminhos, RealSegueAsLigacoes) {
  PastaTemporaria raiz;
  namespace fs = std::filesystem;
  const std::string real = fs::canonical(raiz.Caminho()).string();
  fs::create_directories(raiz / "pasta");
  EscreverArquivo(raiz / "pasta" / "arquivo", "x");
#ifndef _WIN32
  fs::create_directory_symlink(raiz / "pasta", raiz / "ligacao");
  fs::create_symlink(raiz / "pasta" / "arquivo", raiz / "outro");
  const CasoDeCaminho casos[] = {
      {raiz.Texto() + "/pasta/arquivo", real + "/pasta/arquivo"},
      {raiz.Texto() + "/ligacao/arquivo", real + "/pasta/arquivo"},
      {raiz.Texto() + "/outro", real + "/pasta/arquivo"},
      {raiz.Texto() + "/ligacao/../pasta//arquivo", real + "/pasta/arquivo"},
      {raiz.Texto() + "/ligacao", real + "/pasta"},
      // What does not exist stays as it was written.
      {raiz.Texto() + "/ligacao/falta", raiz.Texto() + "/ligacao/falta"},
      {"", ""},
  };
#else
  // Links need a privilege here (ArquivosDoWindows looks at them where the user has it).
  const CasoDeCaminho casos[] = {
      {raiz.Texto() + "\\pasta\\arquivo", real + "\\pasta\\arquivo"},
      {raiz.Texto() + "/pasta/../pasta//arquivo", real + "\\pasta\\arquivo"},
      {raiz.Texto() + "\\pasta", real + "\\pasta"},
      {raiz.Texto() + "\\pasta\\falta", raiz.Texto() + "\\pasta\\falta"},
      {"", ""},
  };
#endif
  for (const auto& caso : casos) EXPECT_EQ(Caminhos::Real(caso.entrada), caso.esperado) << caso.entrada;
}

TEST(Caminhos, JuntarPoeUmSeparadorSo) {
  const struct {
    std::string base, relativo, esperado;
  } casos[] = {
#ifndef _WIN32
      {"/a", "b/c", "/a/b/c"},
      {"/a/", "b", "/a/b"},
      {"/a//", "/b", "/a/b"},
      {"/", "b", "/b"},
      {"a", "b", "a/b"},
      {"", "b", "b"},
      {"/a", "", "/a"},
#else
      {"C:\\a", "b/c", "C:\\a\\b/c"},
      {"C:\\a\\", "b", "C:\\a\\b"},
      {"C:\\a/", "/b", "C:\\a\\b"},
      {"C:\\a\\\\", "\\b", "C:\\a\\b"},
      {"C:\\", "b", "C:\\b"},
      {"a", "b", "a\\b"},
      {"", "b", "b"},
      {"C:\\a", "", "C:\\a"},
#endif
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(Caminhos::Juntar(caso.base, caso.relativo), caso.esperado) << caso.base << " + " << caso.relativo;
  }
}

TEST(Caminhos, PaiNomeESemSeparadorNoFim) {
  const struct {
    std::string caminho, pai, nome, semSeparador, semBarras;
  } casos[] = {
#ifndef _WIN32
      {"/a/b/c.txt", "/a/b", "c.txt", "/a/b/c.txt", "/a/b/c.txt"},
      {"/a", "/", "a", "/a", "/a"},
      {"/", "", "", "/", ""},
      {"a", "", "a", "a", "a"},
      {"a/b", "a", "b", "a/b", "a/b"},
      {"/a/b/", "/a/b", "", "/a/b", "/a/b"},
      {"/a//b", "/a", "b", "/a//b", "/a//b"},
      {"/a/b///", "/a/b", "", "/a/b", "/a/b"},
      {"///", "", "", "/", ""},
      {"", "", "", "", ""},
      {"C:\\jogo\\/", "C:\\jogo\\", "", "C:\\jogo\\", "C:\\jogo"},
#else
      // Both separators; a drive's or a share's root is nobody's child.
      {"C:\\a\\b\\c.txt", "C:\\a\\b", "c.txt", "C:\\a\\b\\c.txt", "C:\\a\\b\\c.txt"},
      {"C:/a/b", "C:/a", "b", "C:/a/b", "C:/a/b"},
      {"C:\\a", "C:\\", "a", "C:\\a", "C:\\a"},
      {"C:\\", "", "", "C:\\", "C:"},
      {"a", "", "a", "a", "a"},
      {"a\\b", "a", "b", "a\\b", "a\\b"},
      {"C:\\a\\b\\", "C:\\a\\b", "", "C:\\a\\b", "C:\\a\\b"},
      {"C:\\jogo\\/", "C:\\jogo", "", "C:\\jogo", "C:\\jogo"},
      {"\\\\servidor\\partilha\\x", "\\\\servidor\\partilha\\", "x", "\\\\servidor\\partilha\\x",
       "\\\\servidor\\partilha\\x"},
      {"/a", "/", "a", "/a", "/a"},
      {"", "", "", "", ""},
#endif
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.caminho);
    EXPECT_EQ(Caminhos::Pai(caso.caminho), caso.pai);
    EXPECT_EQ(Caminhos::Nome(caso.caminho), caso.nome);
    EXPECT_EQ(Caminhos::SemSeparadorNoFim(caso.caminho), caso.semSeparador);
    EXPECT_EQ(Caminhos::SemBarrasNoFim(caso.caminho), caso.semBarras);
  }
}

}  // namespace
