/*
 * Checks the path helpers with tables of input and expected text. Completo, Juntar and the
 * splitting helpers are given paths that need not exist, while Real is tried on files and links
 * made for it, because it resolves what is on disk.
 */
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
  // Relative inputs are completed with the working directory, so their results are built at run
  // time. A separator at the end is kept, but a final dot leaves none: "/a/b/." gives "/a/b".
  // Going above the root stays at the root.
  const std::string atual = std::filesystem::current_path().string();
  const std::string paiAtual = std::filesystem::current_path().parent_path().string();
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
  for (const auto& caso : casos) {
    EXPECT_EQ(Caminhos::Completo(caso.entrada), caso.esperado) << caso.entrada;
  }
  EXPECT_THROW(Caminhos::Completo(""), Falha);
}

TEST(Caminhos, RealSegueAsLigacoes) {
  PastaTemporaria raiz;
  namespace fs = std::filesystem;
  // The temporary folder may itself lie behind a link, so expected paths start from its resolved
  // form.
  const std::string real = fs::canonical(raiz.Caminho()).string();
  fs::create_directories(raiz / "pasta");
  EscreverArquivo(raiz / "pasta" / "arquivo", "x");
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
  for (const auto& caso : casos) EXPECT_EQ(Caminhos::Real(caso.entrada), caso.esperado) << caso.entrada;
}

TEST(Caminhos, JuntarPoeUmSeparadorSo) {
  // An empty side gives the other one unchanged; otherwise separators at the seam shrink to one,
  // as "/a//" and "/b" give "/a/b".
  const struct {
    std::string base, relativo, esperado;
  } casos[] = {
      {"/a", "b/c", "/a/b/c"},
      {"/a/", "b", "/a/b"},
      {"/a//", "/b", "/a/b"},
      {"/", "b", "/b"},
      {"a", "b", "a/b"},
      {"", "b", "b"},
      {"/a", "", "/a"},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(Caminhos::Juntar(caso.base, caso.relativo), caso.esperado) << caso.base << " + " << caso.relativo;
  }
}

TEST(Caminhos, PaiNomeESemSeparadorNoFim) {
  // A path that ends in a separator has an empty name, and its parent is the path without it.
  // SemSeparadorNoFim keeps the root's "/" and treats a backslash as an ordinary character;
  // SemBarrasNoFim strips both kinds, even down to nothing.
  const struct {
    std::string caminho, pai, nome, semSeparador, semBarras;
  } casos[] = {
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
