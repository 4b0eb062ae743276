#include "Plataforma/Caminhos.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "Plataforma/Falha.hpp"

namespace {

struct CasoDeCaminho {
  std::string entrada;
  std::string esperado;
};

TEST(Caminhos, CompletoResolvePontosESeparadores) {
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

TEST(Caminhos, JuntarPoeUmSeparadorSo) {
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
  const struct {
    std::string caminho, pai, nome, semSeparador;
  } casos[] = {
      {"/a/b/c.txt", "/a/b", "c.txt", "/a/b/c.txt"},
      {"/a", "/", "a", "/a"},
      {"/", "", "", "/"},
      {"a", "", "a", "a"},
      {"a/b", "a", "b", "a/b"},
      {"/a/b/", "/a/b", "", "/a/b"},
      {"/a//b", "/a", "b", "/a//b"},
      {"/a/b///", "/a/b", "", "/a/b"},
      {"///", "", "", "/"},
      {"", "", "", ""},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.caminho);
    EXPECT_EQ(Caminhos::Pai(caso.caminho), caso.pai);
    EXPECT_EQ(Caminhos::Nome(caso.caminho), caso.nome);
    EXPECT_EQ(Caminhos::SemSeparadorNoFim(caso.caminho), caso.semSeparador);
  }
}

}  // namespace
