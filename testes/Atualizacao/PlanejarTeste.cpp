// Planning an update against real files in a temporary game folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Atualizacao/Atualizador.hpp"
#include "Atualizacao/Cortador.hpp"
#include "Atualizacao/Sha256.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Falha.hpp"
#include "apoio/Aleatorio.hpp"
#include "apoio/HoraDoArquivo.hpp"
#include "apoio/PastaTemporaria.hpp"
#include "apoio/Relatos.hpp"
#include "apoio/SemRoot.hpp"
#include "apoio/VersaoAMao.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kMiB = 1 << 20;

// (offset, SHA-256) of every chunk that the chunker makes of the bytes.
std::vector<std::pair<int64_t, std::string>> Cortes(std::string_view conteudo) {
  std::vector<std::pair<int64_t, std::string>> cortes;
  FluxoDeBytes fluxo(conteudo);
  for (const Cortador::Elemento& pedaco : Cortador::Partir(fluxo)) {
    cortes.emplace_back(pedaco.Posicao, Sha256::De(pedaco.Bytes()));
  }
  return cortes;
}

// The bytes that a `Plano::Locais` entry names, read from the folder.
std::string LidoDe(const PastaTemporaria& pasta, const std::pair<std::string, int64_t>& local, int32_t tamanho) {
  std::string tudo = pasta.Ler(local.first);
  if (local.second + tamanho > int64_t(tudo.size())) return "";
  return tudo.substr(size_t(local.second), size_t(tamanho));
}

TEST(Planejar, PastaVaziaSemInstaladoBaixaCadaPedacoUmaVez) {
  PastaTemporaria pasta;
  const std::string x = Aleatorio(1000, 1);
  const Manifesto remoto = Lancamento({
      {"a.bin", x},
      {"Dados/grande.bin", Aleatorio(3 * kMiB, 2)},
      {"c.bin", x},
      {"vazio.bin", ""},
  });
  ASSERT_GT(remoto.Arquivos[1].Pedacos.size(), 1u);
  EstadoDaPasta estado;
  Relatos relatos;
  const Plano plano = Atualizador::Planejar(remoto, pasta.Texto(), nullptr, estado, false, relatos.Funcao());

  EXPECT_EQ(CaminhosDe(plano.Mudados), (std::vector<std::string>{"a.bin", "Dados/grande.bin", "c.bin", "vazio.bin"}));
  std::vector<const Pedaco*> esperados = {&remoto.Arquivos[0].Pedacos[0]};
  int64_t bytes = remoto.Arquivos[0].Pedacos[0].Baixar();
  for (const Pedaco& pedaco : remoto.Arquivos[1].Pedacos) {
    esperados.push_back(&pedaco);
    bytes += pedaco.Baixar();
  }
  EXPECT_EQ(plano.ParaBaixar, esperados);
  EXPECT_EQ(plano.BytesParaBaixar(), bytes);
  EXPECT_TRUE(plano.Locais.empty());
  EXPECT_TRUE(plano.Apagar.empty());
  EXPECT_FALSE(plano.EmDia());
  // Nothing was there to hash or cut.
  EXPECT_TRUE(relatos.Todos().empty());
  EXPECT_TRUE(estado.Arquivos.empty());
}

// A folder that holds the release and a cache that knows it.
struct PastaEmDia {
  PastaTemporaria pasta;
  ListaDeArquivos arquivos = {
      {"a.bin", Aleatorio(2'621'440, 3)},
      {"Dados/b.bin", Aleatorio(5000, 4)},
      {"vazio.bin", ""},
  };
  Manifesto remoto = Lancamento(arquivos);
  EstadoDaPasta estado;

  PastaEmDia() {
    Escrever(pasta, arquivos);
    for (const auto& arquivo : arquivos) Atualizador::ShaDe(pasta.Texto(), arquivo.first, estado, false, {});
  }
};

TEST(Planejar, PastaEmDiaComCacheNaoLeConteudo) {
  PastaEmDia emDia;
  // Other bytes of the same size under the same time: only reading could tell.
  const fs::path b = emDia.pasta / "Dados/b.bin";
  const int64_t hora = TicksDoArquivo(b);
  EscreverArquivo(b, Aleatorio(5000, 99));
  MudarTicksDoArquivo(b, hora);

  Relatos relatos;
  const Plano plano =
      Atualizador::Planejar(emDia.remoto, emDia.pasta.Texto(), &emDia.remoto, emDia.estado, false, relatos.Funcao());
  EXPECT_TRUE(plano.EmDia());
  EXPECT_TRUE(plano.ParaBaixar.empty());
  EXPECT_TRUE(relatos.Todos().empty());
  EXPECT_EQ(emDia.estado.Arquivos.find("Dados/b.bin")->second.Sha, emDia.remoto.Arquivos[1].Sha);
  // Every chunk of the intact files is registered at its manifest offset.
  for (const ArquivoDaVersao& arquivo : emDia.remoto.Arquivos) {
    int64_t posicao = 0;
    for (const Pedaco& pedaco : arquivo.Pedacos) {
      EXPECT_EQ(plano.Locais.at(*pedaco.Sha), std::make_pair(*arquivo.Caminho, posicao));
      posicao += pedaco.Tamanho;
    }
  }

  // Verifying reads, and finds the change.
  const Plano verificado =
      Atualizador::Planejar(emDia.remoto, emDia.pasta.Texto(), &emDia.remoto, emDia.estado, true, {});
  EXPECT_EQ(CaminhosDe(verificado.Mudados), std::vector<std::string>{"Dados/b.bin"});
}

TEST(Planejar, VerificarLeCadaArquivoInteiroEmBlocos) {
  PastaEmDia emDia;
  Relatos relatos;
  const Plano plano =
      Atualizador::Planejar(emDia.remoto, emDia.pasta.Texto(), &emDia.remoto, emDia.estado, true, relatos.Funcao());
  EXPECT_TRUE(plano.EmDia());
  const int64_t total = 2'621'440 + 5000;
  ASSERT_EQ(emDia.remoto.Total(), total);
  const std::vector<Progresso> esperados = {
      {"conferindo", kMiB, total, "a.bin"},
      {"conferindo", 2 * kMiB, total, "a.bin"},
      {"conferindo", 2'621'440, total, "a.bin"},
      {"conferindo", total, total, "Dados/b.bin"},
  };
  EXPECT_EQ(relatos.Todos(), esperados);
}

TEST(Planejar, HoraNovaComConteudoIgualLeUmaVez) {
  PastaEmDia emDia;
  const fs::path b = emDia.pasta / "Dados/b.bin";
  fs::last_write_time(b, fs::last_write_time(b) + std::chrono::seconds(3));

  Relatos relatos;
  Plano plano =
      Atualizador::Planejar(emDia.remoto, emDia.pasta.Texto(), nullptr, emDia.estado, false, relatos.Funcao());
  EXPECT_TRUE(plano.EmDia());
  const std::vector<Progresso> esperados = {{"conferindo", 5000, emDia.remoto.Total(), "Dados/b.bin"}};
  EXPECT_EQ(relatos.Todos(), esperados);
  EXPECT_EQ(emDia.estado.Arquivos.find("Dados/b.bin")->second.Ticks, Arquivos::Info(b.string())->Ticks);

  Relatos depois;
  plano = Atualizador::Planejar(emDia.remoto, emDia.pasta.Texto(), nullptr, emDia.estado, false, depois.Funcao());
  EXPECT_TRUE(plano.EmDia());
  EXPECT_TRUE(depois.Todos().empty());
}

TEST(Planejar, FonteLocalEAPrimeiraEncontradaEPedacosRepetidosBaixamUmaVez) {
  // Files of at most 262,144 bytes are one chunk each: same bytes, same chunk.
  const std::string x = Aleatorio(3000, 10), y = Aleatorio(3001, 11), z = Aleatorio(3002, 12),
                    w = Aleatorio(3003, 13);
  PastaTemporaria pasta;
  Escrever(pasta, {
                      {"a.bin", x}, {"b.bin", x},   // intact
                      {"c.bin", z},                 // outdated, holds z
                      {"e.bin", y},                 // outdated, holds y
                      {"f.bin", z},                 // outdated, holds z
                      {"j.bin", y}, {"i.bin", y}, {"k.bin", x},  // installed, dropped
                  });
  const Manifesto remoto = Lancamento({
      {"b.bin", x},
      {"a.bin", x},
      {"c.bin", y},
      {"d.bin", z},  // missing
      {"e.bin", w},
      {"f.bin", w},
      {"g.bin", x},  // missing, needs what intact files hold
  });
  const Manifesto instalado = Lancamento({{"a.bin", x}, {"j.bin", y}, {"i.bin", y}, {"k.bin", x}}, 1);
  EstadoDaPasta estado;
  Relatos relatos;
  const Plano plano = Atualizador::Planejar(remoto, pasta.Texto(), &instalado, estado, false, relatos.Funcao());

  EXPECT_EQ(CaminhosDe(plano.Mudados), (std::vector<std::string>{"c.bin", "d.bin", "e.bin", "f.bin", "g.bin"}));
  const std::map<std::string, std::pair<std::string, int64_t>> locais(plano.Locais.begin(), plano.Locais.end());
  const std::map<std::string, std::pair<std::string, int64_t>> esperados = {
      {Sha256::De(x), {"b.bin", 0}},  // remote order, ahead of the installed k.bin
      {Sha256::De(y), {"j.bin", 0}},  // installed order, ahead of salvaging e.bin
      {Sha256::De(z), {"c.bin", 0}},  // salvaged from the first outdated file that has it
  };
  EXPECT_EQ(locais, esperados);
  // w is needed by e.bin and f.bin and fetched once, as e.bin lists it.
  EXPECT_EQ(plano.ParaBaixar, std::vector<const Pedaco*>{&remoto.Arquivos[4].Pedacos[0]});
  EXPECT_EQ(plano.BytesParaBaixar(), remoto.Arquivos[4].Pedacos[0].Baixar());
  EXPECT_EQ(plano.Apagar, (std::vector<std::string>{"j.bin", "i.bin", "k.bin"}));

  // Only the remote files report; the installed ones were hashed silently.
  std::set<std::string> relatados;
  for (const Progresso& p : relatos.Todos()) relatados.insert(*p.Arquivo);
  EXPECT_EQ(relatados, (std::set<std::string>{"a.bin", "b.bin", "c.bin", "e.bin", "f.bin"}));
  for (const char* instalado : {"j.bin", "i.bin", "k.bin"}) EXPECT_TRUE(estado.Arquivos.contains(instalado));
}

TEST(Planejar, PedacosQueOArquivoLocalAindaTemSaoLidosDele) {
  const std::string original = Aleatorio(8 * kMiB, 20);
  struct Caso {
    const char* nome;
    std::string local;
  };
  const std::vector<Caso> casos = {
      {"bytes inseridos no meio", original.substr(0, 4 * kMiB) + Aleatorio(1000, 21) + original.substr(4 * kMiB)},
      {"bytes tirados do meio", original.substr(0, 3 * kMiB) + original.substr(3 * kMiB + 5000)},
      {"começo trocado", Aleatorio(100, 22) + original.substr(100)},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    PastaTemporaria pasta;
    pasta.Escrever("Dados/mundo.pak", caso.local);
    const Manifesto remoto = Lancamento({{"Dados/mundo.pak", original}});
    const Lista<Pedaco>& pedacos = remoto.Arquivos[0].Pedacos;
    ASSERT_GT(pedacos.size(), 3u);
    EstadoDaPasta estado;
    const Plano plano = Atualizador::Planejar(remoto, pasta.Texto(), nullptr, estado, false, {});

    std::set<std::string> doLocal;
    for (const auto& corte : Cortes(caso.local)) doLocal.insert(corte.second);
    std::vector<std::string> faltam;
    size_t aproveitados = 0;
    for (const Pedaco& pedaco : pedacos) {
      if (!doLocal.contains(*pedaco.Sha)) {
        if (std::find(faltam.begin(), faltam.end(), *pedaco.Sha) == faltam.end()) faltam.push_back(*pedaco.Sha);
        continue;
      }
      ++aproveitados;
      auto local = plano.Locais.find(*pedaco.Sha);
      ASSERT_NE(local, plano.Locais.end());
      EXPECT_EQ(local->second.first, "Dados/mundo.pak");
      EXPECT_EQ(Sha256::De(LidoDe(pasta, local->second, pedaco.Tamanho)), *pedaco.Sha);
    }
    EXPECT_EQ(ShasDe(plano.ParaBaixar), faltam);
    // The edit costs a chunk or two, not the file.
    EXPECT_GE(aproveitados, pedacos.size() - 2);
    EXPECT_EQ(plano.Locais.size(), aproveitados);
  }
}

TEST(Planejar, ApagaSoArquivosInstaladosQueSairamEAindaExistem) {
  const std::string x = Aleatorio(100, 30), v = Aleatorio(200, 31);
  struct Caso {
    const char* nome;
    ListaDeArquivos remoto;
    std::optional<ListaDeArquivos> instalado;
    ListaDeArquivos disco;
    std::vector<std::string> apagar;
  };
  const std::vector<Caso> casos = {
      {"só um arquivo saiu", {{"a.bin", x}}, ListaDeArquivos{{"a.bin", x}, {"velho.bin", v}},
       {{"a.bin", x}, {"velho.bin", v}}, {"velho.bin"}},
      {"na ordem e grafia do instalado", {{"a.bin", x}},
       ListaDeArquivos{{"z.bin", v}, {"Dados/M.bin", v}, {"a.bin", x}, {"m.bin", v}},
       {{"a.bin", x}, {"z.bin", v}, {"Dados/M.bin", v}, {"m.bin", v}}, {"z.bin", "Dados/M.bin", "m.bin"}},
      {"o que saiu já sumiu", {{"a.bin", x}}, ListaDeArquivos{{"a.bin", x}, {"velho.bin", v}}, {{"a.bin", x}}, {}},
      {"renomeado só na caixa", {{"dados/mapa.BIN", x}}, ListaDeArquivos{{"Dados/Mapa.bin", x}},
       {{"dados/mapa.BIN", x}, {"Dados/Mapa.bin", x}}, {}},
      {"caixa fora do ASCII", {{"aÇÃO.txt", x}}, ListaDeArquivos{{"Ação.txt", x}}, {{"aÇÃO.txt", x}, {"Ação.txt", x}}, {}},
      {"sem instalado", {{"a.bin", x}}, std::nullopt, {{"a.bin", x}, {"velho.bin", v}}, {}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    PastaTemporaria pasta;
    Escrever(pasta, caso.disco);
    const Manifesto remoto = Lancamento(caso.remoto);
    const std::optional<Manifesto> instalado =
        caso.instalado ? std::optional(Lancamento(*caso.instalado, 1)) : std::nullopt;
    EstadoDaPasta estado;
    const Plano plano =
        Atualizador::Planejar(remoto, pasta.Texto(), instalado ? &*instalado : nullptr, estado, false, {});
    EXPECT_EQ(plano.Apagar, caso.apagar);
    EXPECT_TRUE(plano.Mudados.empty());
    EXPECT_TRUE(plano.ParaBaixar.empty());
    EXPECT_EQ(plano.EmDia(), caso.apagar.empty());
  }
}

TEST(Planejar, ArquivoIlegivelTerminaComAcessoNegado) {
  const std::string x = Aleatorio(1000, 40), y = Aleatorio(1001, 41), q = Aleatorio(1002, 42);
  PastaTemporaria pasta;
  fs::permissions(pasta.Caminho(), fs::perms::all);
  // Hashing it is refused.
  pasta.Escrever("conferir/a.bin", q);
  // The cache says its bytes are outdated, so only cutting it opens it.
  pasta.Escrever("cortar/a.bin", q);
  // Nothing is missing by the time it would be cut.
  Escrever(pasta, {{"pular/ok.bin", y}, {"pular/m1.bin", x}, {"pular/m2.bin", q}});

  EstadoDaPasta estado;
  for (const char* arquivo : {"cortar/a.bin", "pular/m2.bin"}) {
    const InfoDeArquivo info = *Arquivos::Info((pasta / arquivo).string());
    Carimbo carimbo;
    carimbo.Tamanho = info.Tamanho;
    carimbo.Ticks = info.Ticks;
    carimbo.Sha = Sha256::De(q);
    estado.Arquivos.insert_or_assign(arquivo, carimbo);
  }
  for (const char* arquivo : {"conferir/a.bin", "cortar/a.bin", "pular/m2.bin"}) {
    fs::permissions(pasta / arquivo, fs::perms::none);
  }
  const Manifesto conferir = Lancamento({{"conferir/a.bin", x}});
  const Manifesto cortar = Lancamento({{"cortar/a.bin", x}});
  const Manifesto pular = Lancamento({{"pular/ok.bin", y}, {"pular/m1.bin", y}, {"pular/m2.bin", x}});

  SemRoot([&] {
    for (const Manifesto* remoto : {&conferir, &cortar}) {
      SCOPED_TRACE(*remoto->Arquivos[0].Caminho);
      EstadoDaPasta copia = estado;
      std::optional<TipoDeFalha> tipo;
      try {
        Atualizador::Planejar(*remoto, pasta.Texto(), nullptr, copia, false, {});
      } catch (const Falha& falha) {
        tipo = falha.Tipo();
      }
      EXPECT_EQ(tipo, TipoDeFalha::AcessoNegado);
    }
    EstadoDaPasta copia = estado;
    const Plano plano = Atualizador::Planejar(pular, pasta.Texto(), nullptr, copia, false, {});
    EXPECT_EQ(CaminhosDe(plano.Mudados), (std::vector<std::string>{"pular/m1.bin", "pular/m2.bin"}));
    EXPECT_TRUE(plano.ParaBaixar.empty());
    EXPECT_EQ(plano.Locais.at(Sha256::De(x)), std::make_pair(std::string("pular/m1.bin"), int64_t(0)));
  });
}

}  // namespace
