// Applying a plan to a game folder: releases and plans are built by hand, the
// chunks served by the real download source where that is natural and by a
// fake one where a fault or a timing must be forced.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "Atualizacao/Atualizador.hpp"
#include "Atualizacao/FonteHttp.hpp"
#include "Atualizacao/Gerador.hpp"
#include "Atualizacao/Sha256.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "apoio/Aleatorio.hpp"
#include "apoio/Esperar.hpp"
#include "apoio/Falhas.hpp"
#include "apoio/HoraDoArquivo.hpp"
#include "apoio/PastaTemporaria.hpp"
#include "apoio/Relatos.hpp"
#include "apoio/SemApagarArquivos.hpp"
#include "apoio/SemTrocaAtomica.hpp"
#include "apoio/ServidorDeTeste.hpp"
#include "apoio/SoNoLinux.hpp"
#include "apoio/VersaoAMao.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Repetido(size_t n, std::string_view padrao = "abcdefghij") {
  std::string texto;
  while (texto.size() < n) texto += padrao;
  texto.resize(n);
  return texto;
}

std::string Comprimir(std::string_view bytes) { return Gerador::Deflate(bytes, 6); }

// A download source that serves a map of bytes; `antes` runs inside every
// call before anything is written, to block, cancel or fail it.
class FonteFalsa final : public IFonte {
 public:
  explicit FonteFalsa(std::map<std::string, std::string> publicados = {}) : publicados(std::move(publicados)) {}

  std::string Ler(const std::string& caminho, int64_t, const Cancelamento&) override { return publicados.at(caminho); }

  void Baixar(const std::string& caminho, const std::string& destino, int64_t esperado,
              const std::function<void(int64_t)>& progresso, const Cancelamento& cancelamento) override {
    {
      std::lock_guard trava(mutex_);
      caminhos_.push_back(caminho);
      destinos_.push_back(destino);
    }
    entrados.fetch_add(1);
    if (antes) antes(caminho, cancelamento);
    cancelamento.Conferir();
    auto publicado = publicados.find(caminho);
    if (publicado == publicados.end()) throw Falha(TipoDeFalha::NaoEncontrado, "o servidor não tem " + caminho);
    EXPECT_EQ(static_cast<int64_t>(publicado->second.size()), esperado) << caminho;
    const std::string parte = destino + ".parte";
    int64_t tenho = Arquivos::ExisteArquivo(parte) ? Arquivos::Tamanho(parte) : 0;
    Arquivos::GravarTudo(destino, publicado->second);
    Arquivos::Apagar(parte);
    if (esperado != tenho) progresso(esperado - tenho);
  }

  std::vector<std::string> Caminhos() const {
    std::lock_guard trava(mutex_);
    return caminhos_;
  }
  std::vector<std::string> Destinos() const {
    std::lock_guard trava(mutex_);
    return destinos_;
  }
  size_t Chamadas(const std::string& caminho) const {
    auto todos = Caminhos();
    return static_cast<size_t>(std::count(todos.begin(), todos.end(), caminho));
  }

  std::map<std::string, std::string> publicados;
  std::function<void(const std::string&, const Cancelamento&)> antes;
  std::atomic<int> entrados{0};

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> caminhos_, destinos_;
};

std::map<std::string, std::string> Conteudos(const ListaDeArquivos& arquivos) {
  return {arquivos.begin(), arquivos.end()};
}

std::string Loja(const PastaTemporaria& pasta) { return Atualizador::CaminhoDosPedacos(pasta.Texto()); }

// The threads of this process now.
size_t Threads() {
  return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// Registers every chunk of the intact files of `versao` as local, at its
// offset in that file, as planning does for files whose hash matches.
void PorLocais(Plano& plano, const Versao& versao) {
  for (const ArquivoDaVersao& arquivo : versao.manifesto.Arquivos) {
    int64_t posicao = 0;
    for (const Pedaco& pedaco : arquivo.Pedacos) {
      plano.Locais.try_emplace(*pedaco.Sha, *arquivo.Caminho, posicao);
      posicao += pedaco.Tamanho;
    }
  }
}

// The "montando" reports of the first `quantos` files that assembling the
// files one after another gives.
std::vector<Progresso> MontandoEmOrdem(const std::vector<const ArquivoDaVersao*>& arquivos, size_t quantos) {
  int64_t total = 0, feito = 0;
  for (const ArquivoDaVersao* arquivo : arquivos) total += arquivo->Tamanho;
  std::vector<Progresso> relatos;
  for (size_t i = 0; i < quantos; ++i) {
    for (const Pedaco& pedaco : arquivos[i]->Pedacos) {
      feito += pedaco.Tamanho;
      relatos.push_back({Progresso::kMontando, feito, total, *arquivos[i]->Caminho});
    }
  }
  return relatos;
}

// ---------------------------------------------------------------------------

TEST(Desempacotar, SoDevolveOPedacoQuandoOFluxoDaExatamenteOTamanho) {
  const std::string simples = Repetido(5000, "uma linha que se repete\n");
  const std::string comprimido = Comprimir(simples);
  const std::string cortado = comprimido.substr(0, comprimido.size() - 4);
  const std::string invalido = std::string("\xff\xff\xff\xff") + Aleatorio(100, 7);
  struct Caso {
    const char* nome;
    std::string bytes;
    int32_t tamanho;
    int32_t comprimido;
    std::optional<std::string> esperado;
  } casos[] = {
      {"guardado sem compressão volta igual", simples, 5000, 0, simples},
      {"comprimido do tamanho certo", comprimido, 5000, static_cast<int32_t>(comprimido.size()), simples},
      {"sai mais do que o tamanho", comprimido, 4999, static_cast<int32_t>(comprimido.size()), std::nullopt},
      {"sai menos do que o tamanho", comprimido, 5001, static_cast<int32_t>(comprimido.size()), std::nullopt},
      {"o fluxo acaba antes do fim", cortado, 5000, static_cast<int32_t>(cortado.size()), std::nullopt},
      {"não é DEFLATE", invalido, 5000, static_cast<int32_t>(invalido.size()), std::nullopt},
      {"vazio", "", 5000, 10, std::nullopt},
  };
  for (const Caso& caso : casos) {
    Pedaco pedaco{Sha256::De(simples), caso.tamanho, caso.comprimido};
    EXPECT_EQ(Atualizador::Desempacotar(caso.bytes, pedaco), caso.esperado) << caso.nome;
  }
}

TEST(Confere, ExigeOTamanhoEOSha) {
  const std::string bytes = Aleatorio(300, 1);
  std::string trocado = bytes;
  trocado[150] ^= 1;
  const Pedaco pedaco = PedacoDe(bytes);
  EXPECT_TRUE(Atualizador::Confere(bytes, pedaco));
  EXPECT_FALSE(Atualizador::Confere(trocado, pedaco));
  EXPECT_FALSE(Atualizador::Confere(bytes.substr(0, 299), pedaco));
  EXPECT_FALSE(Atualizador::Confere(bytes + "x", pedaco));
}

TEST(JaBaixado, ContaOsPedacosGuardadosEAsPartes) {
  SO_NO_LINUX(kSemLigacoes);
  PastaTemporaria pasta;
  const std::string loja = Loja(pasta);
  Arquivos::CriarPasta(loja);
  // Each chunk is published with 5,000 bytes; nothing is checked here.
  auto pedaco = [](int i, bool comprimido) {
    return Pedaco{std::string(63, 'a') + char('0' + i), 9000, comprimido ? 5000 : 0};
  };
  struct Caso {
    const char* nome;
    Pedaco pedaco;
    std::string arquivo;  // what the store holds for it; empty: nothing
    int64_t tamanho;
    int64_t conta;
    bool ligacao = false;  // a link to a file of that size outside the store
  };
  const Pedaco bruto{std::string(63, 'b') + '1', 5000, 0};
  std::vector<Caso> casos = {
      {"guardado", pedaco(1, true), "", 10, 5000},  // under the SHA-256 alone
      {"parte de 1.000", pedaco(2, true), ".z.parte", 1000, 1000},
      {"parte maior que o pedaço", pedaco(3, true), ".z.parte", 9000, 5000},
      {"parte de um pedaço sem compressão", bruto, ".bruto.parte", 1200, 1200},
      {"transferido sem parte", pedaco(4, true), ".z", 5000, 0},
      {"transferido sem compressão, sem parte", Pedaco{std::string(63, 'b') + '2', 5000, 0}, ".bruto", 5000, 0},
      {"nada", pedaco(5, true), "-", 0, 0},  // nothing written
      {"ligação no lugar do guardado", pedaco(6, true), "", 5000, 0, true},
      {"ligação no lugar da parte", pedaco(7, true), ".z.parte", 1000, 0, true},
  };
  Plano plano;
  int64_t soma = 0;
  for (Caso& caso : casos) {
    if (caso.arquivo != "-") {
      const std::string nome = Caminhos::Juntar(loja, *caso.pedaco.Sha + caso.arquivo);
      const std::string bytes(static_cast<size_t>(caso.tamanho), 'x');
      if (caso.ligacao) {
        fs::create_symlink(pasta.Escrever("fora/" + std::string(caso.nome), bytes), nome);
      } else {
        Arquivos::GravarTudo(nome, bytes);
      }
    }
    Plano um;
    um.ParaBaixar = {&caso.pedaco};
    EXPECT_EQ(Atualizador::JaBaixado(um, pasta.Texto()), caso.conta) << caso.nome;
    plano.ParaBaixar.push_back(&caso.pedaco);
    soma += caso.conta;
  }
  EXPECT_EQ(Atualizador::JaBaixado(plano, pasta.Texto()), soma);
  EXPECT_EQ(Atualizador::Guardado(loja, casos[1].pedaco), Caminhos::Juntar(loja, *casos[1].pedaco.Sha + ".z"));
  EXPECT_EQ(Atualizador::Guardado(loja, bruto), Caminhos::Juntar(loja, *bruto.Sha + ".bruto"));
}

// ---------------------------------------------------------------------------

// A transfer file that an interrupted run left without its part file may hold
// anything: it counts nothing, and the chunk is downloaded again whole, the new
// transfer replacing it.
TEST(Aplicar, TransferidoSemParteEhBaixadoDeNovo) {
  const ListaDeArquivos arquivos = {{"t.txt", Repetido(900)}, {"r.bin", Aleatorio(900, 14)}};
  const Versao versao = Lancar(1, arquivos);
  PastaTemporaria publicacao;
  Publicar(versao, publicacao);
  ServidorDeTeste servidor;
  servidor.Pasta(publicacao.Texto());
  const Plano plano = DoZero(versao.manifesto);
  ASSERT_EQ(plano.ParaBaixar.size(), 2u);
  ASSERT_GT(plano.ParaBaixar[0]->Comprimido, 0);  // ".z"
  ASSERT_EQ(plano.ParaBaixar[1]->Comprimido, 0);  // ".bruto"
  PastaTemporaria pasta;
  Arquivos::CriarPasta(Loja(pasta));
  for (const Pedaco* pedaco : plano.ParaBaixar) {
    Arquivos::GravarTudo(Atualizador::Guardado(Loja(pasta), *pedaco),
                         std::string(static_cast<size_t>(pedaco->Baixar()), 'x'));
  }
  FonteHttp fonte(servidor.Endereco(), 5);
  Relatos relatos;
  EstadoDaPasta estado;

  Atualizador::Aplicar(plano, versao.manifesto, pasta.Texto(), fonte, estado, relatos.Funcao(), Cancelamento());

  EXPECT_EQ(ArquivosDoJogo(pasta), Conteudos(arquivos));
  for (const Pedaco* pedaco : plano.ParaBaixar) {
    auto pedidos = servidor.Pedidos(pedaco->Caminho());
    ASSERT_EQ(pedidos.size(), 1u) << pedaco->Caminho();
    EXPECT_EQ(pedidos[0].Cabecalho("Range"), std::nullopt);
  }
  auto baixados = relatos.Baixados();
  EXPECT_EQ(baixados.front(), 0);
  EXPECT_EQ(*std::max_element(baixados.begin(), baixados.end()), plano.BytesParaBaixar());
  EXPECT_EQ(*std::min_element(baixados.begin(), baixados.end()), 0) << "nothing was taken back";
}

// The whole way from an empty folder, with and without a sink: every file in
// place and verified, each chunk fetched once even when needed many times.
TEST(Aplicar, LevaUmaPastaVaziaAteAVersao) {
  const ListaDeArquivos arquivos = {
      {"jogo.bin", Aleatorio(5500, 2)},             // plain chunks: ".bruto"
      {"dados/texto.txt", Repetido(3000)},          // one compressed chunk three times
      {"dados/copia.txt", Repetido(2000)},          // and twice more
      {"vazio.txt", ""},
      {"bin/iniciar.sh", "#!/bin/sh\necho oi\n"},
  };
  const Versao versao = Lancar(1, arquivos);
  PastaTemporaria publicacao;
  Publicar(versao, publicacao);
  ServidorDeTeste servidor;
  servidor.Pasta(publicacao.Texto());

  for (bool comRelator : {true, false}) {
    SCOPED_TRACE(comRelator ? "com relator" : "sem relator");
    PastaTemporaria pasta;
    FonteHttp fonte(servidor.Endereco(), 5);
    Relatos relatos;
    EstadoDaPasta estado;
    const Plano plano = DoZero(versao.manifesto);
    ASSERT_EQ(plano.ParaBaixar.size(), 8u);  // 6 of jogo.bin, 1 of the texts, 1 of the script
    const size_t antes = servidor.Pedidos().size();

    Atualizador::Aplicar(plano, versao.manifesto, pasta.Texto(), fonte, estado,
                         comRelator ? relatos.Funcao() : Relator(), Cancelamento());

    EXPECT_EQ(ArquivosDoJogo(pasta), Conteudos(arquivos));
#ifndef _WIN32  // Windows keeps no mode bits
    EXPECT_TRUE(Executavel(pasta / "bin/iniciar.sh"));
    EXPECT_FALSE(Executavel(pasta / "jogo.bin"));
#endif
    EXPECT_FALSE(fs::exists(Loja(pasta)));
    for (const Pedaco* pedaco : plano.ParaBaixar) EXPECT_EQ(servidor.Contagem(pedaco->Caminho()), comRelator ? 1u : 2u);
    EXPECT_EQ(servidor.Pedidos().size() - antes, plano.ParaBaixar.size());

    // The cache learned every file as it stands; both state files were saved.
    EXPECT_EQ(estado.Versao, "1.0");
    EXPECT_EQ(estado.Arquivos.size(), arquivos.size());
    for (const ArquivoDaVersao& arquivo : versao.manifesto.Arquivos) {
      auto info = Arquivos::Info(Caminhos::Juntar(pasta.Texto(), *arquivo.Caminho));
      ASSERT_TRUE(info);
      const Carimbo& carimbo = estado.Arquivos.find(*arquivo.Caminho)->second;
      EXPECT_EQ(carimbo.Tamanho, info->Tamanho);
      EXPECT_EQ(carimbo.Ticks, info->Ticks);
      EXPECT_EQ(carimbo.Sha, arquivo.Sha);
    }
    EstadoDaPasta salvo = Atualizador::LerEstado(pasta.Texto());
    EXPECT_EQ(salvo.Versao, "1.0");
    EXPECT_EQ(salvo.Arquivos.size(), arquivos.size());
    auto instalado = Atualizador::LerInstalado(pasta.Texto());
    ASSERT_TRUE(instalado);
    EXPECT_EQ(Manifesto::ParaJson(*instalado), Manifesto::ParaJson(versao.manifesto));

    if (!comRelator) continue;
    const auto todos = relatos.Todos();
    ASSERT_FALSE(todos.empty());
    const int64_t total = plano.BytesParaBaixar();
    EXPECT_EQ(todos.front(), (Progresso{"baixando", 0, total, std::nullopt}));
    EXPECT_EQ(todos.back(), (Progresso{"pronto", 1, 1, std::nullopt}));
    // Phases come one after another, under these words.
    const std::vector<std::string> ordem = {"baixando", "montando", "trocando", "pronto"};
    size_t fase = 0;
    for (const Progresso& p : todos) {
      while (fase < ordem.size() && ordem[fase] != p.Fase) ++fase;
      ASSERT_LT(fase, ordem.size()) << p.Texto();
    }
    auto baixados = relatos.Baixados();
    EXPECT_EQ(*std::max_element(baixados.begin(), baixados.end()), total);
    for (const Progresso& p : relatos.Da(Progresso::kBaixando)) EXPECT_EQ(p.Total, total);
    auto montando = relatos.Da(Progresso::kMontando);
    ASSERT_FALSE(montando.empty());
    EXPECT_EQ(montando.back(), (Progresso{Progresso::kMontando, 10518, 10518, "bin/iniciar.sh"}));
    auto trocando = relatos.Da(Progresso::kTrocando);
    ASSERT_EQ(trocando.size(), arquivos.size() + 1);
    EXPECT_EQ(trocando[0], (Progresso{Progresso::kTrocando, 0, 5, std::nullopt}));
    for (size_t i = 0; i < arquivos.size(); ++i) {
      EXPECT_EQ(trocando[i + 1],
                (Progresso{Progresso::kTrocando, static_cast<int64_t>(i + 1), 5, arquivos[i].first}));
    }
  }
}

TEST(Aplicar, PlanoQueSoApaga) {
  PastaTemporaria pasta;
  pasta.Escrever("fica.txt", "fica");
  pasta.Escrever("sai.txt", "sai");
  pasta.Escrever("sub/tambem.txt", "também");
  EstadoDaPasta estado;
  for (const char* relativo : {"fica.txt", "sai.txt", "sub/tambem.txt", "sumiu.txt"}) {
    estado.Arquivos.insert_or_assign(relativo, Carimbo{1, 2, std::string(64, 'a')});
  }
  const Versao versao = Lancar(2, {{"fica.txt", "fica"}});
  Plano plano;
  plano.Apagar = {"sai.txt", "sub/tambem.txt", "sumiu.txt"};  // a missing file is no failure
  FonteFalsa fonte;
  Relatos relatos;

  Atualizador::Aplicar(plano, versao.manifesto, pasta.Texto(), fonte, estado, relatos.Funcao(), Cancelamento());

  EXPECT_EQ(relatos.Todos(), (std::vector<Progresso>{{Progresso::kBaixando, 0, 0, std::nullopt},
                                                     {Progresso::kTrocando, 0, 0, std::nullopt},
                                                     {Progresso::kPronto, 1, 1, std::nullopt}}));
  EXPECT_TRUE(fonte.Caminhos().empty());
  EXPECT_EQ(ArquivosDoJogo(pasta), (std::map<std::string, std::string>{{"fica.txt", "fica"}}));
  EXPECT_EQ(estado.Arquivos.size(), 1u);
  EXPECT_TRUE(estado.Arquivos.contains("fica.txt"));
  EXPECT_EQ(Atualizador::LerEstado(pasta.Texto()).Arquivos.size(), 1u);
  EXPECT_EQ(Atualizador::LerEstado(pasta.Texto()).Versao, "2.0");
  EXPECT_TRUE(Atualizador::LerInstalado(pasta.Texto()));
  EXPECT_FALSE(fs::exists(Loja(pasta)));
}

// Chunks left in the store by an interrupted run: good ones are used without
// a request, a bad one is dropped (its count taken back) and fetched again.
TEST(Aplicar, AproveitaALojaEDescartaPedacoErrado) {
  const ListaDeArquivos arquivos = {{"a.bin", Aleatorio(2500, 3)}, {"b.txt", Repetido(1000, "xyz")}};
  const Versao versao = Lancar(1, arquivos);
  PastaTemporaria publicacao;
  Publicar(versao, publicacao);
  ServidorDeTeste servidor;
  servidor.Pasta(publicacao.Texto());
  const Plano plano = DoZero(versao.manifesto);
  const int64_t total = plano.BytesParaBaixar();

  struct Caso {
    const char* nome;
    bool errado;  // the first chunk in the store has wrong bytes
  } casos[] = {{"todos bons", false}, {"um errado", true}};
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    PastaTemporaria pasta;
    Arquivos::CriarPasta(Loja(pasta));
    for (const ArquivoDaVersao& arquivo : versao.manifesto.Arquivos) {
      size_t inicio = 0;
      for (const Pedaco& pedaco : arquivo.Pedacos) {
        std::string simples = Conteudos(arquivos)[*arquivo.Caminho].substr(inicio, pedaco.Tamanho);
        inicio += pedaco.Tamanho;
        if (caso.errado && &pedaco == plano.ParaBaixar[0]) simples[0] ^= 1;
        Arquivos::GravarTudo(Caminhos::Juntar(Loja(pasta), *pedaco.Sha), simples);
      }
    }
    const size_t antes = servidor.Pedidos().size();
    FonteHttp fonte(servidor.Endereco(), 5);
    Relatos relatos;
    EstadoDaPasta estado;

    Atualizador::Aplicar(plano, versao.manifesto, pasta.Texto(), fonte, estado, relatos.Funcao(), Cancelamento());

    EXPECT_EQ(ArquivosDoJogo(pasta), Conteudos(arquivos));
    auto pedidos = servidor.Pedidos();
    std::vector<std::string> novos;
    for (size_t i = antes; i < pedidos.size(); ++i) novos.push_back(pedidos[i].Caminho);
    const int64_t primeiro = plano.ParaBaixar[0]->Baixar();
    if (caso.errado) {
      EXPECT_EQ(novos, std::vector<std::string>{plano.ParaBaixar[0]->Caminho()});
      EXPECT_EQ(relatos.Baixados(), (std::vector<int64_t>{total, total - primeiro, total}));
    } else {
      EXPECT_TRUE(novos.empty());
      EXPECT_EQ(relatos.Baixados(), std::vector<int64_t>{total});
    }
  }
}

// A chunk whose published bytes are not what the manifest says is fetched
// twice in the run, its count given back each time, then refused; also
// through the HTTP source, whose download the check takes from memory.
TEST(Aplicar, PedacoPublicadoErradoVemDuasVezesEEhRecusado) {
  const std::string simples = Repetido(3000, "conteúdo do pedaço ");
  const std::string bruto = Aleatorio(3000, 4);
  std::string brutoTrocado = bruto;
  brutoTrocado[10] ^= 1;
  struct Caso {
    const char* nome;
    std::string conteudo;   // the file (one chunk)
    std::string publicado;  // what the server holds for it
    bool comprimido;
  } casos[] = {
      {"sem compressão, um byte trocado", bruto, brutoTrocado, false},
      {"descomprime a mais", simples, Comprimir(simples + "!"), true},
      {"descomprime a menos", simples, Comprimir(simples.substr(0, 2999)), true},
      {"não é DEFLATE", simples, Aleatorio(200, 5), true},
  };
  for (const Caso& caso : casos) {
    for (bool http : {false, true}) {
      SCOPED_TRACE(std::string(caso.nome) + (http ? ", por HTTP" : ""));
      Versao versao = Lancar(1, {{"um.bin", caso.conteudo}}, 4096);
      Pedaco& pedaco = versao.manifesto.Arquivos[0].Pedacos[0];
      pedaco.Comprimido = caso.comprimido ? static_cast<int32_t>(caso.publicado.size()) : 0;
      FonteFalsa falsa(std::map<std::string, std::string>{{pedaco.Caminho(), caso.publicado}});
      ServidorDeTeste servidor;
      servidor.Roteiro(pedaco.Caminho(), {ServidorDeTeste::Arquivo(caso.publicado)});
      FonteHttp real(servidor.Endereco(), 5);
      IFonte& fonte = http ? static_cast<IFonte&>(real) : falsa;
      PastaTemporaria pasta;
      Relatos relatos;
      EstadoDaPasta estado;
      const Plano plano = DoZero(versao.manifesto);
      // The wrong bytes never stand in the store under the chunk's name: not
      // when the second download begins, nor at the end.
      const std::string guardado = Caminhos::Juntar(Loja(pasta), *pedaco.Sha);
      falsa.antes = [&](const std::string&, const Cancelamento&) {
        EXPECT_FALSE(Arquivos::ExisteArquivo(guardado));
      };

      Falha falha = FalhaDe([&] {
        Atualizador::Aplicar(plano, versao.manifesto, pasta.Texto(), fonte, estado, relatos.Funcao(), Cancelamento());
      });

      EXPECT_EQ(falha.Tipo(), TipoDeFalha::DadosRecusados);
      EXPECT_FALSE(Arquivos::ExisteArquivo(guardado));
      EXPECT_EQ(falha.Mensagem(), "o pedaço " + pedaco.Sha->substr(0, 12) + " chegou diferente do manifesto");
      EXPECT_EQ(http ? servidor.Contagem(pedaco.Caminho()) : falsa.Chamadas(pedaco.Caminho()), 2u);
      const int64_t b = pedaco.Baixar();
      EXPECT_EQ(relatos.Baixados(), (std::vector<int64_t>{0, b, 0, b, 0}));
      EXPECT_TRUE(ArquivosDoJogo(pasta).empty());
      EXPECT_TRUE(Arquivos::Enumerar(Loja(pasta)).empty()) << "the transfer file is deleted";
    }
  }
}

TEST(Aplicar, PedacoRecusadoDeixaOsOutrosNaLoja) {
  const Versao versao = Lancar(1, {{"tres.bin", Aleatorio(3000, 6)}});
  const auto& pedacos = versao.manifesto.Arquivos[0].Pedacos;
  FonteFalsa fonte(versao.publicados);
  fonte.publicados[pedacos[2].Caminho()][0] ^= 1;
  PastaTemporaria pasta;
  const std::string loja = Loja(pasta);
  // The bad one is fetched only once the two good ones are stored.
  bool guardados = true;
  fonte.antes = [&](const std::string& caminho, const Cancelamento&) {
    if (caminho != pedacos[2].Caminho()) return;
    guardados = EsperarAte([&] {
      return Arquivos::ExisteArquivo(Caminhos::Juntar(loja, *pedacos[0].Sha)) &&
             Arquivos::ExisteArquivo(Caminhos::Juntar(loja, *pedacos[1].Sha));
    });
  };
  EstadoDaPasta estado;

  Falha falha = FalhaDe([&] {
    Atualizador::Aplicar(DoZero(versao.manifesto), versao.manifesto, pasta.Texto(), fonte, estado, Relator(),
                         Cancelamento());
  });

  ASSERT_TRUE(guardados);
  EXPECT_EQ(falha.Tipo(), TipoDeFalha::DadosRecusados);
  auto guardadosNaLoja = Arquivos::Enumerar(loja);
  std::sort(guardadosNaLoja.begin(), guardadosNaLoja.end());
  std::vector<std::string> esperados = {*pedacos[0].Sha, *pedacos[1].Sha};
  std::sort(esperados.begin(), esperados.end());
  EXPECT_EQ(guardadosNaLoja, esperados);
}

TEST(Aplicar, PedacoSemCompressaoViajaComoBruto) {
  const Versao versao = Lancar(1, {{"r.bin", Aleatorio(1500, 8)}, {"t.txt", Repetido(900)}});
  FonteFalsa fonte(versao.publicados);
  PastaTemporaria pasta;
  EstadoDaPasta estado;
  const Plano plano = DoZero(versao.manifesto);
  Atualizador::Aplicar(plano, versao.manifesto, pasta.Texto(), fonte, estado, Relator(), Cancelamento());

  std::map<std::string, std::string> destinos;
  auto caminhos = fonte.Caminhos();
  auto para = fonte.Destinos();
  for (size_t i = 0; i < caminhos.size(); ++i) destinos[caminhos[i]] = para[i];
  ASSERT_EQ(destinos.size(), 3u);
  for (const Pedaco* pedaco : plano.ParaBaixar) {
    EXPECT_EQ(destinos[pedaco->Caminho()],
              Caminhos::Juntar(Loja(pasta), *pedaco->Sha + (pedaco->Comprimido > 0 ? ".z" : ".bruto")));
  }
  EXPECT_EQ(plano.ParaBaixar[0]->Comprimido, 0);
  EXPECT_GT(plano.ParaBaixar[2]->Comprimido, 0);
  EXPECT_EQ(pasta.Ler("r.bin"), Aleatorio(1500, 8));
  EXPECT_EQ(pasta.Ler("t.txt"), Repetido(900));
}

// Links planted at the names that an update creates (a file's ".novo", the
// store's files, the state files' ".tmp") or at a file's own name are never
// written through: what they lead to keeps its bytes, and every game file
// ends up a file of its own. A link to a folder (big data moved to another
// disk) is followed, and its files are updated where they are.
TEST(Aplicar, NaoEscrevePorLigacoesPlantadas) {
  SO_NO_LINUX(kSemLigacoes);
  const ListaDeArquivos arquivos = {
      {"muda.txt", Repetido(3000, "uma linha que se repete\n")},  // three compressed chunks
      {"r.bin", Aleatorio(2500, 3)},                                // three plain chunks
      {"novo/arquivo.txt", Repetido(500, "outra linha\n")},
      {"ligado.txt", "no lugar de uma ligação"},
      {"quebrado.txt", "no lugar de uma ligação quebrada"},
      {"dados/a.txt", "a, versão nova"},
      {"dados/b.txt", "b, nova"},
  };
  const Versao versao = Lancar(2, arquivos);
  PastaTemporaria publicacao;
  Publicar(versao, publicacao);
  ServidorDeTeste servidor;
  servidor.Pasta(publicacao.Texto());
  const Plano plano = DoZero(versao.manifesto);
  const auto& muda = versao.manifesto.Arquivos[0].Pedacos;
  const auto& bruto = versao.manifesto.Arquivos[1].Pedacos;
  ASSERT_GT(muda[0].Comprimido, 0);
  ASSERT_EQ(bruto[0].Comprimido, 0);

  PastaTemporaria pasta, fora;
  pasta.Escrever("muda.txt", "versão velha");
  fs::create_directories(pasta / "novo");
  fs::create_directories(fora / "outro-disco");
  EscreverArquivo(fora / "outro-disco/a.txt", "a, versão velha");
  fs::create_directory_symlink(fora / "outro-disco", pasta / "dados");
  const std::string loja = "atualizacao/pedacos/";
  const std::vector<std::string> plantados = {
      "muda.txt.novo",
      "novo/arquivo.txt.novo",
      loja + *muda[0].Sha + ".tmp",
      loja + *muda[1].Sha + ".z.parte",
      loja + *muda[2].Sha,
      loja + *bruto[0].Sha + ".bruto.parte",
      "atualizacao/estado.json.tmp",
      "atualizacao/instalado.json.tmp",
      "ligado.txt",
  };
  fs::create_directories(pasta / loja);
  for (size_t i = 0; i < plantados.size(); ++i) {
    fs::create_symlink(fora.Escrever("alvo" + std::to_string(i), "de fora"), pasta / plantados[i]);
  }
  fs::create_symlink(fora / "sumido", pasta / "quebrado.txt");

  FonteHttp fonte(servidor.Endereco(), 5);
  EstadoDaPasta estado;
  Atualizador::Aplicar(plano, versao.manifesto, pasta.Texto(), fonte, estado, Relator(), Cancelamento());

  for (size_t i = 0; i < plantados.size(); ++i) {
    EXPECT_EQ(LerArquivo(fora / ("alvo" + std::to_string(i))), "de fora") << plantados[i];
  }
  EXPECT_FALSE(fs::exists(fora / "sumido"));
  EXPECT_EQ(ArquivosDoJogo(pasta), Conteudos(arquivos));
  for (const auto& [caminho, conteudo] : arquivos) {
    EXPECT_FALSE(fs::is_symlink(pasta / caminho)) << caminho;
  }
  EXPECT_TRUE(fs::is_symlink(pasta / "dados"));
  EXPECT_EQ(LerArquivo(fora / "outro-disco/a.txt"), "a, versão nova");
  EXPECT_EQ(LerArquivo(fora / "outro-disco/b.txt"), "b, nova");
  EXPECT_FALSE(fs::is_symlink(pasta / "atualizacao/estado.json"));
  EXPECT_FALSE(fs::is_symlink(pasta / "atualizacao/instalado.json"));
}

// Whatever stands at the chunk store's name instead of a folder of its own
// is no store: a link goes alone, wherever it leads (a folder outside the
// game folder stays as it was, its files neither used nor added to), and so
// does a file. The update then runs as from an empty store.
TEST(Aplicar, LojaQueNaoEhPastaSaiDoCaminho) {
  const ListaDeArquivos arquivos = {
      {"t.txt", Repetido(3000, "uma linha que se repete\n")}, {"r.bin", Aleatorio(2500, 21)}};
  const Versao versao = Lancar(1, arquivos);
  PastaTemporaria publicacao;
  Publicar(versao, publicacao);
  ServidorDeTeste servidor;
  servidor.Pasta(publicacao.Texto());
  const Plano plano = DoZero(versao.manifesto);
  const Pedaco& primeiro = versao.manifesto.Arquivos[1].Pedacos[0];
  ASSERT_EQ(primeiro.Comprimido, 0);  // published as its plain bytes

  // Everything below `raiz`, links not followed: path -> bytes, or the
  // link's target.
  auto retrato = [](const fs::path& raiz) {
    std::map<std::string, std::string> visto;
    if (!fs::exists(fs::symlink_status(raiz))) return visto;
    for (auto it = fs::recursive_directory_iterator(raiz); it != fs::recursive_directory_iterator(); ++it) {
      const std::string nome = fs::relative(it->path(), raiz).string();
      if (it->is_symlink()) {
        visto[nome] = "-> " + fs::read_symlink(it->path()).string();
      } else if (it->is_regular_file()) {
        visto[nome] = LerArquivo(it->path());
      } else {
        visto[nome] = "/";
      }
    }
    return visto;
  };
  struct Caso {
    const char* nome;
    std::function<void(const fs::path& loja, const PastaTemporaria& fora)> plantar;
  };
  const std::vector<Caso> casos = {
#ifndef _WIN32  // the C++ library for Windows makes no links (kSemLigacoes)
      {"ligação para um arquivo",
       [](const fs::path& loja, const PastaTemporaria& fora) {
         fs::create_symlink(fora.Escrever("alvo", "de fora"), loja);
       }},
      {"ligação para uma pasta fora do jogo",
       [&](const fs::path& loja, const PastaTemporaria& fora) {
         // A good chunk there would spare a download if the link were followed.
         fora.Escrever("pasta/" + *primeiro.Sha, versao.publicados.at(primeiro.Caminho()));
         fora.Escrever("pasta/de-outro.txt", "de fora");
         fs::create_directory_symlink(fora / "pasta", loja);
       }},
      {"ligação quebrada", [](const fs::path& loja, const PastaTemporaria& fora) {
         fs::create_symlink(fora / "sumido", loja);
       }},
#endif
      {"arquivo", [](const fs::path& loja, const PastaTemporaria&) { EscreverArquivo(loja, "não é a loja"); }},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    PastaTemporaria pasta, fora;
    const fs::path loja = Loja(pasta);
    fs::create_directories(loja.parent_path());
    caso.plantar(loja, fora);
    const auto antes = retrato(fora.Texto());
    FonteHttp fonte(servidor.Endereco(), 5);
    EstadoDaPasta estado;
    const size_t pedidos = servidor.Pedidos().size();

    try {
      Atualizador::Aplicar(plano, versao.manifesto, pasta.Texto(), fonte, estado, Relator(), Cancelamento());
    } catch (const Falha& falha) {
      ADD_FAILURE() << falha.TextoCompleto();
      continue;
    }

    EXPECT_EQ(ArquivosDoJogo(pasta), Conteudos(arquivos));
    EXPECT_EQ(servidor.Pedidos().size() - pedidos, plano.ParaBaixar.size());
    EXPECT_EQ(retrato(fora.Texto()), antes);
    EXPECT_FALSE(fs::exists(fs::symlink_status(loja)));
  }
}

// A changed file is swapped through ".velho", a leftover one included; a new
// file just moves in. Modes follow the file replaced, or the content.
TEST(Aplicar, TrocaOsArquivosEGuardaOsModos) {
  const std::string elf = std::string("\x7f" "ELF") + Aleatorio(300, 9);
  const ListaDeArquivos arquivos = {
      {"muda.txt", "novo conteúdo"},         // old one present, with a leftover ".velho"
      {"privado.txt", "segredo novo"},        // old one 0600
      {"programa", elf},                      // old one 0644: stays so
      {"novo/script.sh", "#!/bin/sh\n"},      // new: looks like a program
      {"novo/binario", elf},                  // new: looks like a program
      {"novo/dados.txt", "só dados"},         // new: plain
  };
  const Versao versao = Lancar(3, arquivos);
  PastaTemporaria pasta;
  pasta.Escrever("muda.txt", "velho conteúdo");
  pasta.Escrever("muda.txt.velho", "sobra de uma troca anterior");
  fs::permissions(pasta.Escrever("privado.txt", "segredo"), fs::perms(0600));
  fs::permissions(pasta.Escrever("programa", "antigo"), fs::perms(0644));
  FonteFalsa fonte(versao.publicados);
  EstadoDaPasta estado;

  Atualizador::Aplicar(DoZero(versao.manifesto), versao.manifesto, pasta.Texto(), fonte, estado, Relator(),
                       Cancelamento());

  EXPECT_EQ(ArquivosDoJogo(pasta), Conteudos(arquivos));
  SO_NO_LINUX("o Windows não guarda bits de modo");
  struct Modo {
    const char* caminho;
    fs::perms modo;
  } modos[] = {
      {"privado.txt", fs::perms(0600)},
      {"programa", fs::perms(0644)},
  };
  for (const Modo& m : modos) EXPECT_EQ(fs::status(pasta / m.caminho).permissions(), m.modo) << m.caminho;
  EXPECT_TRUE(Executavel(pasta / "novo/script.sh"));
  EXPECT_TRUE(Executavel(pasta / "novo/binario"));
  EXPECT_FALSE(Executavel(pasta / "novo/dados.txt"));
}

// A folder holding exactly `versao`'s files, recorded as installed.
void Instalar(const PastaTemporaria& pasta, const Versao& versao) {
  for (const ArquivoDaVersao& arquivo : versao.manifesto.Arquivos) {
    std::string conteudo;
    for (const Pedaco& pedaco : arquivo.Pedacos) {
      const std::string& publicado = versao.publicados.at(pedaco.Caminho());
      conteudo += *Atualizador::Desempacotar(publicado, pedaco);
    }
    pasta.Escrever(*arquivo.Caminho, conteudo);
  }
  Atualizador::GravarInstalado(pasta.Texto(), versao.manifesto);
}

// One run of an update to `nova`, as the workflow makes it: clean-up with the
// installed manifest, the cache, the plan, and then the record of a folder
// found up to date or the application.
void Atualizar(const PastaTemporaria& pasta, const Versao& nova, IFonte& fonte) {
  const std::optional<Manifesto> instalado = Atualizador::LerInstalado(pasta.Texto());
  Atualizador::Limpar(pasta.Texto(), instalado ? &*instalado : &nova.manifesto);
  EstadoDaPasta estado = Atualizador::LerEstado(pasta.Texto());
  const Plano plano =
      Atualizador::Planejar(nova.manifesto, pasta.Texto(), instalado ? &*instalado : nullptr, estado, false, {});
  if (plano.EmDia()) {
    estado.Versao = nova.manifesto.Versao;
    Atualizador::GravarEstado(pasta.Texto(), estado);
    Atualizador::GravarInstalado(pasta.Texto(), nova.manifesto);
    return;
  }
  Atualizador::Aplicar(plano, nova.manifesto, pasta.Texto(), fonte, estado, Relator(), Cancelamento());
}

// A release in which a file becomes a folder of the same name, or a folder a
// file, installs in one run. A folder that gives way takes with it the
// release's old files, its empty folders and links (alone, what they lead
// to stays); one that holds a file of the player's stops the update before
// anything is swapped. The new files may take their bytes from the old ones.
TEST(Aplicar, ArquivoViraPastaEPastaViraArquivo) {
  SO_NO_LINUX(kSemLigacoes);
  const std::string antigo = Aleatorio(2500, 21);
  struct Caso {
    const char* nome;
    ListaDeArquivos v1, v2;
    std::function<void(const PastaTemporaria& jogo, const PastaTemporaria& fora)> preparar = {};
    bool falha = false;  // stops before the swap, every game file as it was
    std::function<void(const PastaTemporaria& fora)> depois = {};
    std::function<void(const PastaTemporaria& jogo)> noDownload = {};
  };
  const std::vector<Caso> casos = {
      {"arquivo vira pasta",
       {{"sub", antigo}, {"fica.txt", "fica"}},
       {{"sub/config.ini", antigo}, {"sub/mais/fundo.txt", "fundo"}, {"fica.txt", "fica"}}},
      {"arquivo vira pasta, fundo",
       {{"dados/x", "um arquivo"}},
       {{"dados/x/y/z.txt", "z"}, {"dados/x/w.txt", "w"}}},
      {"arquivo que nenhuma versão lista vira pasta",
       {{"fica.txt", "fica"}},
       {{"sub/config.ini", "cfg"}, {"fica.txt", "fica"}},
       [](const PastaTemporaria& jogo, const PastaTemporaria&) { jogo.Escrever("sub", "de ninguém"); }},
      {"ligação para um arquivo vira pasta",
       {{"fica.txt", "fica"}},
       {{"sub/config.ini", "cfg"}, {"fica.txt", "fica"}},
       [](const PastaTemporaria& jogo, const PastaTemporaria& fora) {
         fs::create_symlink(fora.Escrever("alvo", "de fora"), jogo / "sub");
       },
       false, [](const PastaTemporaria& fora) { EXPECT_EQ(fora.Ler("alvo"), "de fora"); }},
      {"pasta vira arquivo",
       {{"sub/config.ini", antigo}, {"sub/mais/fundo.txt", "fundo"}, {"fica.txt", "fica"}},
       {{"sub", antigo + "mais"}, {"fica.txt", "fica"}}},
      {"pasta com pasta vazia e ligação vira arquivo",
       {{"sub/a.txt", "a"}},
       {{"sub", "arquivo"}},
       [](const PastaTemporaria& jogo, const PastaTemporaria& fora) {
         fs::create_directories(jogo / "sub/vazia/mais");
         fs::create_symlink(fora.Escrever("alvo", "de fora"), jogo / "sub/ligacao");
       },
       false, [](const PastaTemporaria& fora) { EXPECT_EQ(fora.Ler("alvo"), "de fora"); }},
      {"ligação para uma pasta vira arquivo",
       {{"sub/a.txt", "a"}},
       {{"sub", "arquivo"}},
       [](const PastaTemporaria& jogo, const PastaTemporaria& fora) {
         fora.Escrever("outro-disco/a.txt", "a");
         fora.Escrever("outro-disco/do-jogador.txt", "meu");
         fs::remove_all(jogo / "sub");
         fs::create_directory_symlink(fora / "outro-disco", jogo / "sub");
       },
       false,
       [](const PastaTemporaria& fora) {
         EXPECT_FALSE(fs::exists(fora / "outro-disco/a.txt"));
         EXPECT_EQ(fora.Ler("outro-disco/do-jogador.txt"), "meu");
       }},
      {"pasta com um arquivo do jogador",
       {{"sub/a.txt", "a"}, {"fica.txt", "fica"}},
       {{"sub", "arquivo"}, {"fica.txt", "fica nova"}},
       [](const PastaTemporaria& jogo, const PastaTemporaria&) { jogo.Escrever("sub/mais/salvo.dat", "meu"); },
       true},
      {"pasta que ganha um arquivo do jogador durante o download",
       {{"sub/a.txt", "a"}, {"fica.txt", "fica"}},
       {{"sub", "arquivo"}, {"fica.txt", "fica nova"}},
       {}, true, {},
       [](const PastaTemporaria& jogo) {
         if (!fs::exists(jogo / "sub/mais/salvo.dat")) jogo.Escrever("sub/mais/salvo.dat", "meu");
       }},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    const Versao v1 = Lancar(1, caso.v1), v2 = Lancar(2, caso.v2);
    PastaTemporaria jogo, fora;
    Instalar(jogo, v1);
    if (caso.preparar) caso.preparar(jogo, fora);
    const auto antes = ArquivosDoJogo(jogo);
    FonteFalsa fonte(v2.publicados);
    if (caso.noDownload) fonte.antes = [&](const std::string&, const Cancelamento&) { caso.noDownload(jogo); };

    if (caso.falha) {
      const Falha falha = FalhaDe([&] { Atualizar(jogo, v2, fonte); });
      EXPECT_EQ(falha.Tipo(), TipoDeFalha::FalhaDeArquivo);
      EXPECT_THAT(falha.Mensagem(), ::testing::HasSubstr("sub/mais/salvo.dat"));
      const auto depois = ArquivosDoJogo(jogo);
      for (const auto& [caminho, conteudo] : antes) {
        auto achado = depois.find(caminho);
        EXPECT_TRUE(achado != depois.end() && achado->second == conteudo) << caminho;
      }
      EXPECT_EQ(depois.at("sub/mais/salvo.dat"), "meu");
      EXPECT_EQ(Atualizador::LerInstalado(jogo.Texto())->Numero, 1);
    } else {
      Atualizar(jogo, v2, fonte);
      EXPECT_EQ(ArquivosDoJogo(jogo), Conteudos(caso.v2));
      for (const auto& [caminho, conteudo] : caso.v2) EXPECT_FALSE(fs::is_symlink(jogo / caminho)) << caminho;
      EXPECT_EQ(Atualizador::LerInstalado(jogo.Texto())->Numero, 2);
      EXPECT_EQ(Atualizador::LerEstado(jogo.Texto()).Arquivos.size(), caso.v2.size());
      // Nothing is left beside the paths that changed kind.
      for (const char* sobra : {"sub.novo", "sub.velho", "dados/x.novo", "dados/x.velho"}) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(jogo / sobra))) << sobra;
      }
      // Up to date from then on.
      EstadoDaPasta estado = Atualizador::LerEstado(jogo.Texto());
      EXPECT_TRUE(Atualizador::Planejar(v2.manifesto, jogo.Texto(), &v2.manifesto, estado, false, {}).EmDia());
    }
    if (caso.depois) caso.depois(fora);
  }
}

// On a file system that cannot exchange two names at once, the old file goes
// aside before the new folder moves in, and the end is the same.
TEST(Aplicar, ArquivoViraPastaOndeNaoSeTrocaDeUmaVez) {
  const Versao v1 = Lancar(1, {{"sub", "o arquivo antigo"}});
  const ListaDeArquivos novos = {{"sub/config.ini", "cfg"}, {"sub/mais/x.txt", "x"}};
  const Versao v2 = Lancar(2, novos);
  PastaTemporaria jogo;
  Instalar(jogo, v1);
  SemTrocaAtomica([&] {
    FonteFalsa fonte(v2.publicados);
    Atualizar(jogo, v2, fonte);
  });
  if (testing::Test::IsSkipped()) return;
  EXPECT_EQ(ArquivosDoJogo(jogo), Conteudos(novos));
  for (const char* sobra : {"sub.novo", "sub.velho"}) EXPECT_FALSE(fs::exists(fs::symlink_status(jogo / sobra))) << sobra;
}

// The new copy of a folder that replaces a file is made beside it as
// "<name>.novo": a release that lists a path there cannot be installed over
// that file, and is refused before anything changes.
TEST(Aplicar, VersaoQueUsaONomeDaCopiaDaPastaEhRecusada) {
  const Versao v1 = Lancar(1, {{"sub", "arquivo"}});
  const Versao v2 = Lancar(2, {{"sub/a.txt", "a"}, {"sub.novo/b.txt", "b"}});
  PastaTemporaria jogo;
  Instalar(jogo, v1);
  const auto antes = ArquivosDoJogo(jogo);
  FonteFalsa fonte(v2.publicados);
  const Falha falha = FalhaDe([&] { Atualizar(jogo, v2, fonte); });
  EXPECT_EQ(falha.Tipo(), TipoDeFalha::DadosRecusados);
  EXPECT_THAT(falha.Mensagem(), ::testing::HasSubstr("sub.novo"));
  EXPECT_EQ(ArquivosDoJogo(jogo), antes);
}

// What a run killed at some point of such an update leaves (built here by
// hand, the chunks already in the store), and the next run completes it with
// nothing left over.
TEST(Aplicar, ArquivoQueViraPastaDepoisDeUmaInterrupcao) {
  const Versao v1 = Lancar(1, {{"sub", "o arquivo antigo"}, {"pasta/a.txt", "a"}, {"pasta/b.txt", "b"}});
  const Versao v2 = Lancar(2, {{"sub/config.ini", "cfg nova"}, {"sub/x.txt", "x"}, {"pasta", "agora arquivo"}});
  struct Caso {
    const char* nome;
    std::function<void(const PastaTemporaria&)> deixar;
  };
  const std::vector<Caso> casos = {
      {"morto na montagem",
       [](const PastaTemporaria& jogo) {
         jogo.Escrever("sub.novo/config.ini", "pela metade");
         jogo.Escrever("sub.novo/de-outra-vez.txt", "sobra");
         jogo.Escrever("pasta.novo", "agora");
       }},
      {"morto logo depois da troca da pasta",
       [](const PastaTemporaria& jogo) {
         fs::rename(jogo / "sub", jogo / "sub.novo");
         jogo.Escrever("sub/config.ini", "cfg nova");
         jogo.Escrever("sub/x.txt", "x");
       }},
      {"morto no meio da pasta que sai",
       [](const PastaTemporaria& jogo) {
         fs::remove(jogo / "pasta/a.txt");
         jogo.Escrever("pasta.novo", "agora arquivo");
       }},
      {"morto com a pasta já fora",
       [](const PastaTemporaria& jogo) {
         fs::remove_all(jogo / "pasta");
         jogo.Escrever("pasta.novo", "agora arquivo");
       }},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    PastaTemporaria jogo;
    Instalar(jogo, v1);
    caso.deixar(jogo);
    FonteFalsa fonte(v2.publicados);
    Atualizar(jogo, v2, fonte);
    EXPECT_EQ(ArquivosDoJogo(jogo), (std::map<std::string, std::string>{
                                            {"sub/config.ini", "cfg nova"}, {"sub/x.txt", "x"}, {"pasta", "agora arquivo"}}));
    for (const char* sobra : {"sub.novo", "sub.velho", "pasta.novo", "pasta.velho"}) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(jogo / sobra))) << sobra;
    }
    EXPECT_EQ(Atualizador::LerInstalado(jogo.Texto())->Numero, 2);
  }
}

// An old file that the system will not delete once moved aside (a program
// that is running, on the target system): its ".velho" copy stays, the swap
// goes on to the end, and the next run's clean-up removes the copy.
TEST(Aplicar, VelhoQueNaoSePodeApagarFica) {
  const Versao versao = Lancar(2, {{"jogo.exe", "versão dois"}});
  PastaTemporaria pasta;
  pasta.Escrever("jogo.exe", "versão um");
  // The new file comes from the store alone, so that nothing is downloaded.
  const Pedaco& pedaco = versao.manifesto.Arquivos[0].Pedacos[0];
  pasta.Escrever("atualizacao/pedacos/" + *pedaco.Sha, "versão dois");
  Plano plano;
  plano.Mudados = {&versao.manifesto.Arquivos[0]};

  SemApagarArquivos([&] {
    FonteFalsa fonte;
    EstadoDaPasta estado;
    Relatos relatos;
    Atualizador::Aplicar(plano, versao.manifesto, pasta.Texto(), fonte, estado, relatos.Funcao(), Cancelamento());
    const auto todos = relatos.Todos();
    ASSERT_FALSE(todos.empty());
    EXPECT_EQ(todos.back(), (Progresso{Progresso::kPronto, 1, 1, std::nullopt}));
    EXPECT_TRUE(estado.Arquivos.contains("jogo.exe"));
  });
  if (testing::Test::IsSkipped()) return;

  EXPECT_EQ(ArquivosDoJogo(pasta),
            (std::map<std::string, std::string>{{"jogo.exe", "versão dois"}, {"jogo.exe.velho", "versão um"}}));
  auto instalado = Atualizador::LerInstalado(pasta.Texto());
  ASSERT_TRUE(instalado);
  EXPECT_EQ(instalado->Numero, 2);
  Atualizador::Limpar(pasta.Texto(), &versao.manifesto);
  EXPECT_EQ(ArquivosDoJogo(pasta), (std::map<std::string, std::string>{{"jogo.exe", "versão dois"}}));
}

// Local sources are read as the plan found them; a file changed since makes
// the assembly fail before anything is swapped.
TEST(Aplicar, FonteLocalMudadaDepoisDoPlano) {
  const std::string antigo = Aleatorio(3000, 10);
  const std::string extra = Aleatorio(1000, 11);
  struct Caso {
    const char* nome;
    std::function<void(const PastaTemporaria&)> estragar;
    std::optional<TipoDeFalha> falha;
    std::string mensagem;
    bool sobraNovo;
  } casos[] = {
      {"intacta", [](const PastaTemporaria&) {}, std::nullopt, "", false},
      {"encurtada", [&](const PastaTemporaria& p) { p.Escrever("antigo.bin", antigo.substr(0, 2500)); },
       TipoDeFalha::FalhaDeArquivo, "", true},
      {"mudada sem mudar de tamanho",
       [&](const PastaTemporaria& p) {
         std::string mudado = antigo;
         mudado[1500] ^= 1;
         p.Escrever("antigo.bin", mudado);
       },
       TipoDeFalha::DadosRecusados, "novo.bin saiu diferente do manifesto", false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    const Versao v1 = Lancar(1, {{"antigo.bin", antigo}});
    const Versao v2 = Lancar(2, {{"novo.bin", antigo + extra}});
    PastaTemporaria pasta;
    pasta.Escrever("antigo.bin", antigo);
    // The plan of a folder holding v1 intact: the old file's chunks are local,
    // the new chunk is downloaded, the old file goes.
    Plano plano;
    plano.Mudados = {&v2.manifesto.Arquivos[0]};
    int64_t posicao = 0;
    for (const Pedaco& pedaco : v1.manifesto.Arquivos[0].Pedacos) {
      plano.Locais[*pedaco.Sha] = {"antigo.bin", posicao};
      posicao += pedaco.Tamanho;
    }
    plano.ParaBaixar = {&v2.manifesto.Arquivos[0].Pedacos[3]};
    plano.Apagar = {"antigo.bin"};
    caso.estragar(pasta);
    const auto antes = ArquivosDoJogo(pasta);
    FonteFalsa fonte(v2.publicados);
    EstadoDaPasta estado;

    auto aplicar = [&] {
      Atualizador::Aplicar(plano, v2.manifesto, pasta.Texto(), fonte, estado, Relator(), Cancelamento());
    };
    if (!caso.falha) {
      aplicar();
      EXPECT_EQ(ArquivosDoJogo(pasta), (std::map<std::string, std::string>{{"novo.bin", antigo + extra}}));
      continue;
    }
    Falha falha = FalhaDe(aplicar);
    EXPECT_EQ(falha.Tipo(), *caso.falha);
    if (!caso.mensagem.empty()) {
      EXPECT_EQ(falha.Mensagem(), caso.mensagem);
    }
    auto depois = ArquivosDoJogo(pasta);
    EXPECT_EQ(depois.erase("novo.bin.novo"), caso.sobraNovo ? 1u : 0u);
    EXPECT_EQ(depois, antes);
  }
}

// Several files are assembled at once. Their reports still come in list
// order with the counts of one file after another; when files fail, the
// failure of the first one in the list is raised, once no worker runs any
// more, and every game file is as it was.
TEST(Aplicar, MontagemDeVariosArquivosAoMesmoTempo) {
  constexpr int kArquivos = 6;
  ListaDeArquivos velhos, novos;
  for (int i = 0; i < kArquivos; ++i) {
    std::string bytes = Aleatorio(300'000 + 7'000 * i, 40 + i);
    velhos.emplace_back("velho" + std::to_string(i) + ".bin", bytes);
    novos.emplace_back("novo" + std::to_string(i) + ".bin", bytes);
  }
  const Versao v1 = Lancar(1, velhos, 16384);
  const Versao v2 = Lancar(2, novos, 16384);
  // Every new file is an old one under another name, read from the old files.
  Plano plano;
  for (const ArquivoDaVersao& arquivo : v2.manifesto.Arquivos) plano.Mudados.push_back(&arquivo);
  PorLocais(plano, v1);

  enum class Estrago { Encurtar, Trocar };
  struct Caso {
    const char* nome;
    std::vector<std::pair<int, Estrago>> estragos;  // old files spoilt after planning
    std::optional<TipoDeFalha> falha;
    std::string trecho;  // a part of the failure's message
    int primeira;        // the first new file that fails
  } casos[] = {
      {"nenhum estrago", {}, std::nullopt, "", kArquivos},
      {"fonte local encurtada", {{2, Estrago::Encurtar}}, TipoDeFalha::FalhaDeArquivo, "velho2.bin", 2},
      {"fonte local trocada", {{2, Estrago::Trocar}}, TipoDeFalha::DadosRecusados,
       "novo2.bin saiu diferente do manifesto", 2},
      {"duas falham: vale a primeira da lista", {{4, Estrago::Encurtar}, {1, Estrago::Trocar}},
       TipoDeFalha::DadosRecusados, "novo1.bin saiu diferente do manifesto", 1},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    PastaTemporaria pasta;
    Escrever(pasta, velhos);
    for (const auto& [i, estrago] : caso.estragos) {
      std::string bytes = velhos[i].second;
      if (estrago == Estrago::Encurtar) bytes.resize(bytes.size() - 5000);
      if (estrago == Estrago::Trocar) bytes[bytes.size() / 2] ^= 1;
      pasta.Escrever(velhos[i].first, bytes);
    }
    const auto antes = ArquivosDoJogo(pasta);
    FonteFalsa fonte;
    Relatos relatos;
    EstadoDaPasta estado;
    const size_t threads = Threads();
    auto aplicar = [&] {
      Atualizador::Aplicar(plano, v2.manifesto, pasta.Texto(), fonte, estado, relatos.Funcao(), Cancelamento());
    };

    const auto emOrdem = MontandoEmOrdem(plano.Mudados, static_cast<size_t>(caso.primeira));
    if (!caso.falha) {
      aplicar();
      EXPECT_EQ(relatos.Da(Progresso::kMontando), emOrdem);
      auto esperado = antes;
      for (const auto& [caminho, bytes] : novos) esperado[caminho] = bytes;
      EXPECT_EQ(ArquivosDoJogo(pasta), esperado);
      continue;
    }
    Falha falha = FalhaDe(aplicar);
    // A joined thread may stay listed for a moment while the system reaps it.
    EsperarAte([&] { return Threads() == threads; }, std::chrono::seconds(2));
    EXPECT_EQ(Threads(), threads) << "a worker still runs";
    EXPECT_EQ(falha.Tipo(), *caso.falha);
    EXPECT_NE(falha.Mensagem().find(caso.trecho), std::string::npos) << falha.Mensagem();
    // The files before the failing one report everything, in order; it
    // reports what it appended before failing; no later file reports.
    auto montando = relatos.Da(Progresso::kMontando);
    ASSERT_GE(montando.size(), emOrdem.size());
    EXPECT_EQ(std::vector<Progresso>(montando.begin(), montando.begin() + emOrdem.size()), emOrdem);
    for (size_t i = emOrdem.size(); i < montando.size(); ++i) {
      EXPECT_EQ(montando[i].Arquivo, novos[caso.primeira].first) << montando[i].Texto();
    }
    EXPECT_TRUE(relatos.Da(Progresso::kTrocando).empty());
    EXPECT_FALSE(Atualizador::LerInstalado(pasta.Texto()));
    auto depois = ArquivosDoJogo(pasta);
    std::erase_if(depois, [](const auto& arquivo) { return arquivo.first.ends_with(".novo"); });
    EXPECT_EQ(depois, antes);
  }
}

// Verifying a folder whose many files the cache knows reads them all, reports
// in file order as one file after another would, finds the one damaged file
// (same size, same time) and the application repairs it.
TEST(Aplicar, VerificarAchaEConsertaUmArquivoEstragadoEntreMuitos) {
  ListaDeArquivos arquivos;
  for (int i = 0; i < 12; ++i) {
    arquivos.emplace_back("d" + std::to_string(i % 3) + "/a" + std::to_string(i) + ".bin",
                          Aleatorio(i % 4 == 0 ? 2'600'000 + 1000 * i : 90'000 + 1000 * i, 60 + i));
  }
  const Versao versao = Lancar(1, arquivos, 65536);
  PastaTemporaria pasta;
  Escrever(pasta, arquivos);
  EstadoDaPasta estado;
  ASSERT_TRUE(Atualizador::Planejar(versao.manifesto, pasta.Texto(), &versao.manifesto, estado, false, {}).EmDia());

  const int estragado = 8;
  const fs::path caminho = pasta / arquivos[estragado].first;
  const int64_t hora = TicksDoArquivo(caminho);
  std::string errado = arquivos[estragado].second;
  errado[1'234'567] ^= 1;
  EscreverArquivo(caminho, errado);
  MudarTicksDoArquivo(caminho, hora);
  ASSERT_TRUE(Atualizador::Planejar(versao.manifesto, pasta.Texto(), &versao.manifesto, estado, false, {}).EmDia())
      << "only reading can tell";

  Relatos conferindo;
  const Plano plano =
      Atualizador::Planejar(versao.manifesto, pasta.Texto(), &versao.manifesto, estado, true, conferindo.Funcao());

  std::vector<Progresso> emOrdem;
  int64_t feito = 0;
  for (const auto& [relativo, bytes] : arquivos) {
    for (size_t resta = bytes.size(); resta > 0;) {
      const size_t bloco = std::min<size_t>(resta, 1 << 20);
      feito += static_cast<int64_t>(bloco);
      emOrdem.push_back({Progresso::kConferindo, feito, versao.manifesto.Total(), relativo});
      resta -= bloco;
    }
  }
  EXPECT_EQ(conferindo.Todos(), emOrdem);
  ASSERT_EQ(plano.Mudados, std::vector<const ArquivoDaVersao*>{&versao.manifesto.Arquivos[estragado]});
  EXPECT_TRUE(plano.Apagar.empty());
  std::vector<const Pedaco*> baixar;
  for (const Pedaco& pedaco : versao.manifesto.Arquivos[estragado].Pedacos) {
    if (!plano.Locais.contains(*pedaco.Sha)) baixar.push_back(&pedaco);
  }
  EXPECT_EQ(plano.ParaBaixar, baixar);
  // The intact files are local sources at their manifest offsets.
  for (size_t i = 0; i < arquivos.size(); ++i) {
    if (static_cast<int>(i) == estragado) continue;
    const auto& pedacos = versao.manifesto.Arquivos[i].Pedacos;
    EXPECT_EQ(plano.Locais.at(*pedacos.back().Sha).first, arquivos[i].first);
  }

  FonteFalsa fonte(versao.publicados);
  Atualizador::Aplicar(plano, versao.manifesto, pasta.Texto(), fonte, estado, Relator(), Cancelamento());
  EXPECT_EQ(ArquivosDoJogo(pasta), Conteudos(arquivos));
  EXPECT_TRUE(Atualizador::Planejar(versao.manifesto, pasta.Texto(), &versao.manifesto, estado, true, {}).EmDia());
}

// Cancelling before the swap leaves every game file as it was; once the swap
// has begun the run goes to its end.
TEST(Aplicar, Cancelamento) {
  const std::string a = Aleatorio(2000, 12), b = Repetido(2000, "b1"), d = Aleatorio(1500, 13);
  const Versao v1 = Lancar(1, {{"a.bin", a}, {"b.txt", b}, {"c.txt", "c"}});
  // d.txt comes from the store; a.bin and b.txt trade contents, from local files only.
  const Versao v2 = Lancar(2, {{"d.txt", d}, {"a.bin", b}, {"b.txt", a}});
  Plano plano;
  for (const ArquivoDaVersao& arquivo : v2.manifesto.Arquivos) plano.Mudados.push_back(&arquivo);
  for (const ArquivoDaVersao& arquivo : v1.manifesto.Arquivos) {
    int64_t posicao = 0;
    for (const Pedaco& pedaco : arquivo.Pedacos) {
      plano.Locais[*pedaco.Sha] = {*arquivo.Caminho, posicao};
      posicao += pedaco.Tamanho;
    }
  }
  for (const Pedaco& pedaco : v2.manifesto.Arquivos[0].Pedacos) plano.ParaBaixar.push_back(&pedaco);

  struct Caso {
    const char* nome;
    std::optional<Progresso> quando;  // the report that fires the token; absent: the first download
    bool cancela;
  } casos[] = {
      {"durante o download", std::nullopt, true},
      {"lendo da loja", Progresso{Progresso::kMontando, 1000, 5500, "d.txt"}, true},
      {"antes do próximo arquivo", Progresso{Progresso::kMontando, 2500, 5500, "a.bin"}, true},
      {"depois do primeiro trocando", Progresso{Progresso::kTrocando, 0, 3, std::nullopt}, false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    PastaTemporaria pasta;
    for (const auto& arquivo : v1.manifesto.Arquivos) {
      pasta.Escrever(*arquivo.Caminho, *arquivo.Caminho == "a.bin" ? a : *arquivo.Caminho == "b.txt" ? b : "c");
    }
    const auto antes = ArquivosDoJogo(pasta);
    FonteDeCancelamento execucao;
    FonteFalsa fonte(v2.publicados);
    Relatos relatos;
    bool disparou = false;
    if (!caso.quando) {
      fonte.antes = [&](const std::string&, const Cancelamento& passo) {
        execucao.Cancelar();
        disparou = true;
        EXPECT_TRUE(EsperarAte([&] { return passo.Pedido(); }));
      };
    } else {
      relatos.aoRelatar = [&](const Progresso& p) {
        if (p != *caso.quando) return;
        execucao.Cancelar();
        disparou = true;
      };
    }
    EstadoDaPasta estado;
    auto aplicar = [&] {
      Atualizador::Aplicar(plano, v2.manifesto, pasta.Texto(), fonte, estado, relatos.Funcao(), execucao.Token());
    };

    if (!caso.cancela) {
      aplicar();
      EXPECT_TRUE(disparou);
      EXPECT_EQ(relatos.Todos().back(), (Progresso{Progresso::kPronto, 1, 1, std::nullopt}));
      EXPECT_EQ(ArquivosDoJogo(pasta),
                (std::map<std::string, std::string>{{"a.bin", b}, {"b.txt", a}, {"c.txt", "c"}, {"d.txt", d}}));
      continue;
    }
    EXPECT_EQ(FalhaDe(aplicar).Tipo(), TipoDeFalha::Cancelado);
    EXPECT_TRUE(disparou);
    EXPECT_TRUE(relatos.Da(Progresso::kTrocando).empty());
    auto depois = ArquivosDoJogo(pasta);
    for (auto it = depois.begin(); it != depois.end();) {
      it = it->first.ends_with(".novo") ? depois.erase(it) : std::next(it);
    }
    EXPECT_EQ(depois, antes);
  }
}

// Four chunk downloads really run at once: each of the first four waits
// until all four are inside (the wait has a limit so a fault cannot hang).
TEST(Aplicar, QuatroDownloadsAoMesmoTempo) {
  ListaDeArquivos arquivos;
  for (int i = 0; i < 3; ++i) arquivos.emplace_back("f" + std::to_string(i), Aleatorio(3000, 20 + i));
  const Versao versao = Lancar(1, arquivos);
  FonteFalsa fonte(versao.publicados);
  std::mutex mutex;
  std::condition_variable_any cv;
  int dentro = 0, maximo = 0, chegaram = 0;
  bool juntos = true;
  fonte.antes = [&](const std::string&, const Cancelamento&) {
    std::unique_lock trava(mutex);
    ++chegaram;
    maximo = std::max(maximo, ++dentro);
    cv.notify_all();
    if (!cv.wait_for(trava, 10s, [&] { return chegaram >= 4; })) juntos = false;
    --dentro;
  };
  PastaTemporaria pasta;
  EstadoDaPasta estado;
  const Plano plano = DoZero(versao.manifesto);
  ASSERT_EQ(plano.ParaBaixar.size(), 9u);

  Atualizador::Aplicar(plano, versao.manifesto, pasta.Texto(), fonte, estado, Relator(), Cancelamento());

  EXPECT_TRUE(juntos);
  EXPECT_EQ(maximo, 4);
  EXPECT_EQ(fonte.Caminhos().size(), 9u);
  EXPECT_EQ(ArquivosDoJogo(pasta), Conteudos(arquivos));
}

// The first failure of a step stops the others and starts no further chunk;
// a fired run token makes the outcome `Cancelado` whatever failed.
TEST(Aplicar, FalhaDeUmDownloadParaOsOutros) {
  ListaDeArquivos arquivos = {{"grande.bin", Aleatorio(10000, 30)}};
  const Versao versao = Lancar(1, arquivos);
  const Plano plano = DoZero(versao.manifesto);
  ASSERT_EQ(plano.ParaBaixar.size(), 10u);
  struct Caso {
    const char* nome;
    bool cancelarExecucao;
    TipoDeFalha esperada;
  } casos[] = {{"a falha do passo sobe", false, TipoDeFalha::NaoEncontrado},
               {"o cancelamento da execução vence", true, TipoDeFalha::Cancelado}};
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    FonteFalsa fonte(versao.publicados);
    FonteDeCancelamento execucao;
    const std::string primeiro = plano.ParaBaixar[0]->Caminho();
    fonte.antes = [&](const std::string& caminho, const Cancelamento& passo) {
      EXPECT_TRUE(EsperarAte([&] { return fonte.entrados.load() >= 4; }));
      if (caminho == primeiro) {
        if (caso.cancelarExecucao) {
          execucao.Cancelar();
          throw Falha(TipoDeFalha::FalhaDeRede, "conexão perdida");
        }
        throw Falha(TipoDeFalha::NaoEncontrado, "o servidor não tem " + caminho);
      }
      EXPECT_TRUE(EsperarAte([&] { return passo.Pedido(); }));
    };
    PastaTemporaria pasta;
    EstadoDaPasta estado;

    Falha falha = FalhaDe([&] {
      Atualizador::Aplicar(plano, versao.manifesto, pasta.Texto(), fonte, estado, Relator(), execucao.Token());
    });

    EXPECT_EQ(falha.Tipo(), caso.esperada);
    EXPECT_EQ(fonte.Caminhos().size(), 4u);
    EXPECT_TRUE(ArquivosDoJogo(pasta).empty());
  }
}

}  // namespace
