#include "Atualizacao/Manifesto.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Atualizacao/EstadoDaPasta.hpp"
#include "Atualizacao/JsonDoLauncher.hpp"

namespace {

const std::string kSha = "3f" + std::string(62, 'a');

TEST(Manifesto, CaminhoDoPedaco) {
  EXPECT_EQ(Manifesto::CaminhoDoPedaco(kSha, false), "pedacos/3f/" + kSha);
  EXPECT_EQ(Manifesto::CaminhoDoPedaco(kSha, true), "pedacos/3f/" + kSha + ".z");
}

TEST(Manifesto, DerivadosDoPedaco) {
  struct Caso {
    int32_t tamanho, comprimido, baixar;
    bool z;
  };
  const std::vector<Caso> casos = {
      {10, 0, 10, false},
      {10, 7, 7, true},
      {10, 12, 12, true},
      {10, -1, 10, false},  // only a positive size means compressed
  };
  for (const auto& caso : casos) {
    Pedaco pedaco;
    pedaco.Sha = kSha;
    pedaco.Tamanho = caso.tamanho;
    pedaco.Comprimido = caso.comprimido;
    EXPECT_EQ(pedaco.Baixar(), caso.baixar) << caso.comprimido;
    EXPECT_EQ(pedaco.Caminho(), Manifesto::CaminhoDoPedaco(kSha, caso.z)) << caso.comprimido;
  }
  Pedaco semSha;
  semSha.Sha.reset();
  EXPECT_EQ(semSha.Caminho(), "pedacos//");
}

TEST(Manifesto, TotalSomaAsCadaLeituraEEstouraComErro) {
  Manifesto manifesto;
  EXPECT_EQ(manifesto.Total(), 0);
  for (int64_t tamanho : {5, 0, 7}) {
    ArquivoDaVersao arquivo;
    arquivo.Tamanho = tamanho;
    manifesto.Arquivos.push_back(arquivo);
  }
  EXPECT_EQ(manifesto.Total(), 12);
  manifesto.Arquivos[0].Tamanho = INT64_MAX - 7;
  EXPECT_EQ(manifesto.Total(), INT64_MAX);
  manifesto.Arquivos[1].Tamanho = 1;
  EXPECT_THROW(manifesto.Total(), std::overflow_error);
  manifesto.Arquivos[1].Tamanho = INT64_MIN;  // the running sum stays in range
  EXPECT_EQ(manifesto.Total(), -1);
}

// What is added after a JSON null must not be lost when the record is written.
TEST(Manifesto, AdicionarDepoisDeAusenteTornaPresente) {
  auto lido = JsonDoLauncher::LerManifesto("{\"arquivos\": null}");
  ASSERT_TRUE(lido && lido->Arquivos.Ausente());
  ArquivoDaVersao arquivo;
  arquivo.Caminho = "a";
  lido->Arquivos.push_back(arquivo);
  EXPECT_FALSE(lido->Arquivos.Ausente());
  EXPECT_NE(Manifesto::ParaJson(*lido).find("\"caminho\": \"a\""), std::string::npos);

  auto estado = JsonDoLauncher::LerEstado("{\"arquivos\": null}");
  ASSERT_TRUE(estado && estado->Arquivos.Ausente());
  estado->Arquivos["a"].Tamanho = 1;
  EXPECT_NE(JsonDoLauncher::Escrever(*estado).find("\"a\": {"), std::string::npos);
}

TEST(Manifesto, ElementosAusentesNaoDeslocamOsOutros) {
  Lista<int> lista;
  lista.push_back(1);
  lista.AdicionarAusente();
  lista.push_back(3);
  ASSERT_EQ(lista.size(), 3u);
  EXPECT_FALSE(lista.ElementoAusente(0));
  EXPECT_TRUE(lista.ElementoAusente(1));
  EXPECT_FALSE(lista.ElementoAusente(2));
  EXPECT_EQ(lista[2], 3);
  lista.TornarAusente();
  EXPECT_TRUE(lista.Ausente());
  EXPECT_TRUE(lista.empty());
  lista.push_back(4);
  EXPECT_FALSE(lista.Ausente());
  EXPECT_FALSE(lista.ElementoAusente(0));
}

}  // namespace
