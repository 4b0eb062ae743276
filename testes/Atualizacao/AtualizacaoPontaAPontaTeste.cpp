// Updating a game folder end to end: releases made by the real generator,
// served by a real nginx on 127.0.0.1, applied by the update driver program
// (planning and application as the launcher runs them), which the tests also
// kill at chosen points to see that the next run completes the update.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "Atualizacao/Atualizador.hpp"
#include "Atualizacao/Sha256.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Processo.hpp"
#include "apoio/Aleatorio.hpp"
#include "apoio/Nginx.hpp"
#include "apoio/PastaTemporaria.hpp"
#include "apoio/Publicacao.hpp"
#include "apoio/VersaoAMao.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Texto(size_t n) {
  std::string texto;
  for (int linha = 0; texto.size() < n; ++linha) texto += "linha " + std::to_string(linha) + " do arquivo de dados\n";
  texto.resize(n);
  return texto;
}

// Paths of a manifest -> SHA-256, and the set of its chunk hashes.
std::map<std::string, std::string> Shas(const Manifesto& manifesto) {
  std::map<std::string, std::string> shas;
  for (const ArquivoDaVersao& arquivo : manifesto.Arquivos) shas[*arquivo.Caminho] = *arquivo.Sha;
  return shas;
}

struct Execucao {
  int codigo = -1;
  std::string saida, erros;
  bool pausou = false;
};

// Runs the driver on `pasta`; with `pausa` ("fase:n", see the driver) it is killed (SIGKILL)
// as soon as it says it stopped there. A run that neither ends nor pauses
// within two minutes is killed too, so a fault cannot hang the suite.
Execucao Atualizar(const fs::path& pasta, const std::string& origem, const std::string& pausa = "") {
  OpcoesDeProcesso opcoes;
  opcoes.Programa = ATUALIZAR_PASTA;
  opcoes.Argumentos = {pasta.string(), origem};
  if (!pausa.empty()) opcoes.Argumentos.push_back(pausa);
  opcoes.Tubos = true;
  auto processo = Processo::Iniciar(opcoes);
  processo->FecharEntrada();

  Execucao execucao;
  std::mutex mutex;
  std::condition_variable cv;
  bool fim = false;
  std::thread saida([&] {
    char bloco[4096];
    for (;;) {
      size_t n = processo->Saida().Ler(bloco, sizeof bloco);
      std::lock_guard trava(mutex);
      if (n == 0) {
        fim = true;
      } else {
        execucao.saida.append(bloco, n);
        execucao.pausou = execucao.saida.find("pausado\n") != std::string::npos;
      }
      cv.notify_all();
      if (n == 0) return;
    }
  });
  std::thread erros([&] {
    char bloco[4096];
    while (size_t n = processo->Erros().Ler(bloco, sizeof bloco)) execucao.erros.append(bloco, n);
  });
  bool terminou;
  {
    std::unique_lock trava(mutex);
    cv.wait_for(trava, 120s, [&] { return fim || execucao.pausou; });
    terminou = fim;
  }
  if (!terminou) processo->MatarArvore();
  saida.join();
  erros.join();
  processo->Esperar();
  execucao.codigo = processo->CodigoDeSaida();
  return execucao;
}

class AtualizacaoPontaAPonta : public ::testing::Test {
 protected:
  void SetUp() override {
    // v1: a large pseudo-random file, a program, texts, an empty file.
    metade_ = Aleatorio(12 << 20, 1);
    outraMetade_ = Aleatorio(12 << 20, 2);
    build1_.Escrever("grande.bin", metade_ + outraMetade_);
    build1_.Escrever("Tessarine.exe", std::string("\x7f" "ELF") + Aleatorio(300000, 3));
    build1_.Escrever("dados/a.txt", Texto(200000));
    build1_.Escrever("dados/b.txt", Texto(50000) + "b");
    build1_.Escrever("vazio.txt", "");
    // v2: 3 MiB inserted in the middle of the large file, b.txt dropped, c.txt added.
    build2_.Escrever("grande.bin", metade_ + Aleatorio(3 << 20, 4) + outraMetade_);
    build2_.Escrever("Tessarine.exe", build1_.Ler("Tessarine.exe"));
    build2_.Escrever("dados/a.txt", Texto(200000));
    build2_.Escrever("dados/c.txt", Aleatorio(300000, 5));
    build2_.Escrever("vazio.txt", "");
  }

  // Publishes the build as the next release; its manifest.
  Manifesto Lancar(const PastaTemporaria& build, const std::string& versao) {
    return Publicar(build.Texto(), publicacao_.Texto(), versao).Manifesto;
  }

  // Lines of the access log once every request so far has been written
  // (those of a killed run end a moment after it).
  std::vector<Nginx::Acesso> AcessosAssentados() {
    auto acessos = nginx_->Acessos();
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(100ms);
      auto depois = nginx_->Acessos();
      if (depois.size() == acessos.size()) return depois;
      acessos = std::move(depois);
    }
    return acessos;
  }

  // The chunk requests among `acessos` from index `desde` on.
  static std::vector<Nginx::Acesso> DePedacos(const std::vector<Nginx::Acesso>& acessos, size_t desde) {
    std::vector<Nginx::Acesso> deles;
    for (size_t i = desde; i < acessos.size(); ++i) {
      if (acessos[i].Caminho.starts_with("/pedacos/")) deles.push_back(acessos[i]);
    }
    return deles;
  }

  // "/" + the publication paths of the chunks of `novo` that `velho` lacks.
  static std::set<std::string> Novos(const Manifesto& novo, const Manifesto* velho) {
    std::set<std::string> tem;
    if (velho) {
      for (const ArquivoDaVersao& a : velho->Arquivos)
        for (const Pedaco& p : a.Pedacos) tem.insert(*p.Sha);
    }
    std::set<std::string> caminhos;
    for (const ArquivoDaVersao& a : novo.Arquivos)
      for (const Pedaco& p : a.Pedacos)
        if (!tem.contains(*p.Sha)) caminhos.insert("/" + p.Caminho());
    return caminhos;
  }

  std::string Origem() const { return nginx_->Base(); }

  std::string metade_, outraMetade_;
  PastaTemporaria build1_, build2_, publicacao_, jogo_;
  std::unique_ptr<Nginx> nginx_ = std::make_unique<Nginx>(publicacao_.Caminho());
};

// An empty folder to v1, then to v2, fetching only what changed.
TEST_F(AtualizacaoPontaAPonta, DoZeroAteAVersaoEDepoisSoOQueMudou) {
  const Manifesto v1 = Lancar(build1_, "1.0");

  Execucao primeira = Atualizar(jogo_.Caminho(), Origem());
  ASSERT_EQ(primeira.codigo, 0) << primeira.erros;
  EXPECT_TRUE(primeira.saida.ends_with("pronto 1 1\n")) << primeira.saida;
  EXPECT_EQ(ArquivosDoJogo(jogo_), ArquivosDoJogo(build1_));
  EXPECT_TRUE(Executavel(jogo_ / "Tessarine.exe"));
  EXPECT_FALSE(fs::exists(Atualizador::CaminhoDosPedacos(jogo_.Texto())));
  auto acessos = AcessosAssentados();
  std::set<std::string> pedidos;
  for (const auto& acesso : DePedacos(acessos, 0)) {
    EXPECT_EQ(acesso.Estado, 200) << acesso.Caminho;
    EXPECT_TRUE(pedidos.insert(acesso.Caminho).second) << "pedido duas vezes: " << acesso.Caminho;
  }
  EXPECT_EQ(pedidos, Novos(v1, nullptr));

  const Manifesto v2 = Lancar(build2_, "2.0");
  const size_t antes = acessos.size();
  Execucao segunda = Atualizar(jogo_.Caminho(), Origem());
  ASSERT_EQ(segunda.codigo, 0) << segunda.erros;
  EXPECT_EQ(ArquivosDoJogo(jogo_), ArquivosDoJogo(build2_));
  acessos = AcessosAssentados();
  pedidos.clear();
  for (const auto& acesso : DePedacos(acessos, antes)) {
    EXPECT_EQ(acesso.Estado, 200) << acesso.Caminho;
    EXPECT_TRUE(pedidos.insert(acesso.Caminho).second) << "pedido duas vezes: " << acesso.Caminho;
  }
  const std::set<std::string> novos = Novos(v2, &v1);
  EXPECT_EQ(pedidos, novos);
  // The insertion touches a few chunks of the large file; c.txt is one more.
  EXPECT_GE(novos.size(), 3u);
  EXPECT_LE(novos.size(), 10u);

  // Up to date: nothing more is fetched.
  const size_t depois = acessos.size();
  Execucao terceira = Atualizar(jogo_.Caminho(), Origem());
  ASSERT_EQ(terceira.codigo, 0) << terceira.erros;
  EXPECT_EQ(terceira.saida, "em dia\n");
  EXPECT_TRUE(DePedacos(AcessosAssentados(), depois).empty());
}

// v1 to v2 killed during the download, then during the assembly, then after
// the first swap, then completed: at every point each game file is v1's or
// v2's, whole, and no chunk that reached the store is fetched again.
TEST_F(AtualizacaoPontaAPonta, InterrompidaEConcluidaPelaProximaExecucao) {
  const Manifesto v1 = Lancar(build1_, "1.0");
  ASSERT_EQ(Atualizar(jogo_.Caminho(), Origem()).codigo, 0);
  const Manifesto v2 = Lancar(build2_, "2.0");
  const auto shas1 = Shas(v1), shas2 = Shas(v2);
  auto velhoOuNovo = [&] {
    for (const auto& [caminho, bytes] : ArquivosDoJogo(jogo_)) {
      if (caminho.ends_with(".novo") || caminho.ends_with(".velho")) continue;
      const std::string sha = Sha256::De(bytes);
      auto de1 = shas1.find(caminho), de2 = shas2.find(caminho);
      EXPECT_TRUE((de1 != shas1.end() && de1->second == sha) || (de2 != shas2.end() && de2->second == sha))
          << caminho << " não é de nenhuma das versões";
    }
  };
  const std::string loja = Atualizador::CaminhoDosPedacos(jogo_.Texto());

  // Killed in the middle of the download: the game files are v1's.
  size_t antes = AcessosAssentados().size();
  Execucao baixando = Atualizar(jogo_.Caminho(), Origem(), "baixando:1000000");
  ASSERT_TRUE(baixando.pausou) << baixando.saida << baixando.erros;
  EXPECT_EQ(baixando.codigo, 128 + 9);
  EXPECT_EQ(ArquivosDoJogo(jogo_), ArquivosDoJogo(build1_));
  std::set<std::string> guardados;
  std::map<std::string, int64_t> partes;  // chunk path -> bytes held
  for (const std::string& nome : Arquivos::Enumerar(loja)) {
    if (nome.ends_with(".parte")) {
      std::string sha = nome.substr(0, 64);
      std::string caminho = "/" + Manifesto::CaminhoDoPedaco(sha, nome.find(".z.") != std::string::npos);
      partes[caminho] = Arquivos::Tamanho(Caminhos::Juntar(loja, nome));
    } else if (nome.size() == 64) {
      guardados.insert("/" + Manifesto::CaminhoDoPedaco(nome, false));
      guardados.insert("/" + Manifesto::CaminhoDoPedaco(nome, true));
    }
  }
  EXPECT_FALSE(partes.empty()) << "the kill left no download in progress";

  // Killed while the files are assembled: the game files are still v1's.
  antes = AcessosAssentados().size();
  Execucao montando = Atualizar(jogo_.Caminho(), Origem(), "montando:1");
  ASSERT_TRUE(montando.pausou) << montando.saida << montando.erros;
  auto semSobras = [](std::map<std::string, std::string> arquivos) {
    std::erase_if(arquivos, [](const auto& a) { return a.first.ends_with(".novo") || a.first.ends_with(".velho"); });
    return arquivos;
  };
  EXPECT_EQ(semSobras(ArquivosDoJogo(jogo_)), ArquivosDoJogo(build1_));
  auto acessos = AcessosAssentados();
  // A part file that the kill left complete is moved in without a request.
  std::map<std::string, int64_t> aBaixar;  // chunk path -> bytes to fetch
  for (const ArquivoDaVersao& a : v2.Arquivos)
    for (const Pedaco& p : a.Pedacos) aBaixar["/" + p.Caminho()] = p.Baixar();
  auto completa = [&](const std::string& caminho, int64_t tamanho) { return tamanho == aBaixar.at(caminho); };
  std::set<std::string> retomados;
  for (const auto& acesso : DePedacos(acessos, antes)) {
    EXPECT_FALSE(guardados.contains(acesso.Caminho)) << "baixado de novo: " << acesso.Caminho;
    auto parte = partes.find(acesso.Caminho);
    EXPECT_FALSE(parte != partes.end() && completa(parte->first, parte->second))
        << "parte completa pedida de novo: " << acesso.Caminho;
    if (parte != partes.end() && parte->second > 0 && retomados.insert(acesso.Caminho).second) {
      EXPECT_EQ(acesso.Intervalo, "bytes=" + std::to_string(parte->second) + "-") << acesso.Caminho;
      EXPECT_EQ(acesso.Estado, 206);
    }
  }
  // Every part file that holds some bytes on disk, not all, is resumed from
  // its length. (A download killed within its first write-buffer's worth
  // holds none yet.)
  size_t comBytes = 0;
  std::string vistas;
  for (const auto& [caminho, tamanho] : partes) {
    if (tamanho > 0 && !completa(caminho, tamanho)) ++comBytes;
    vistas += " " + caminho + "=" + std::to_string(tamanho);
  }
  EXPECT_EQ(retomados.size(), comBytes) << "partes:" << vistas;

  // Killed after the first file was swapped in: every chunk came before.
  antes = acessos.size();
  Execucao trocando = Atualizar(jogo_.Caminho(), Origem(), "trocando:1");
  ASSERT_TRUE(trocando.pausou) << trocando.saida << trocando.erros;
  velhoOuNovo();
  acessos = AcessosAssentados();
  EXPECT_TRUE(DePedacos(acessos, antes).empty());
  const auto depoisDaTroca = ArquivosDoJogo(jogo_);
  EXPECT_NE(depoisDaTroca, ArquivosDoJogo(build1_));

  // The next run finishes from the store: no chunk is fetched again.
  antes = acessos.size();
  Execucao ultima = Atualizar(jogo_.Caminho(), Origem());
  ASSERT_EQ(ultima.codigo, 0) << ultima.erros;
  EXPECT_TRUE(ultima.saida.ends_with("pronto 1 1\n"));
  EXPECT_EQ(ArquivosDoJogo(jogo_), ArquivosDoJogo(build2_));
  EXPECT_TRUE(DePedacos(AcessosAssentados(), antes).empty());
  auto instalado = Atualizador::LerInstalado(jogo_.Texto());
  ASSERT_TRUE(instalado);
  EXPECT_EQ(instalado->Versao, "2.0");
}

// A release in which a file becomes a folder of the same name ("sub") and a
// folder a file ("pasta"), killed while assembling, after the folder has
// given way to a file, and after the file has given way to a folder: at
// every point each game file is v1's or v2's, whole, and the next run
// completes the update without fetching any chunk again.
TEST_F(AtualizacaoPontaAPonta, ArquivoEPastaTrocamDeLugarMesmoInterrompida) {
  PastaTemporaria um, dois;
  const std::string sub = Aleatorio(3 << 20, 11);
  um.Escrever("grande.bin", metade_);
  um.Escrever("sub", sub);
  um.Escrever("pasta/a.txt", Texto(200000));
  um.Escrever("pasta/mais/b.txt", Texto(50000) + "b");
  dois.Escrever("grande.bin", metade_);
  dois.Escrever("sub/config.ini", sub.substr(0, 2 << 20));
  dois.Escrever("sub/dados/novo.bin", Aleatorio(1 << 20, 12));
  dois.Escrever("pasta", Aleatorio(300000, 13) + Texto(200000));
  const Manifesto v1 = Lancar(um, "1.0");
  ASSERT_EQ(Atualizar(jogo_.Caminho(), Origem()).codigo, 0);
  ASSERT_EQ(ArquivosDoJogo(jogo_), ArquivosDoJogo(um));
  const Manifesto v2 = Lancar(dois, "2.0");
  const auto shas1 = Shas(v1), shas2 = Shas(v2);
  // The game files as they stand, the update's own copies left out.
  auto jogo = [&] {
    auto arquivos = ArquivosDoJogo(jogo_);
    std::erase_if(arquivos, [](const auto& a) {
      return a.first.ends_with(".novo") || a.first.ends_with(".velho") || a.first.starts_with("sub.novo/");
    });
    return arquivos;
  };
  auto velhoOuNovo = [&] {
    for (const auto& [caminho, bytes] : jogo()) {
      const std::string sha = Sha256::De(bytes);
      auto de1 = shas1.find(caminho), de2 = shas2.find(caminho);
      EXPECT_TRUE((de1 != shas1.end() && de1->second == sha) || (de2 != shas2.end() && de2->second == sha))
          << caminho << " não é de nenhuma das versões";
    }
  };

  Execucao montando = Atualizar(jogo_.Caminho(), Origem(), "montando:1");
  ASSERT_TRUE(montando.pausou) << montando.saida << montando.erros;
  EXPECT_EQ(jogo(), ArquivosDoJogo(um));
  const size_t baixados = AcessosAssentados().size();

  // "pasta" comes first in the release: it is a file now, "sub" still one.
  Execucao pasta = Atualizar(jogo_.Caminho(), Origem(), "trocando:1");
  ASSERT_TRUE(pasta.pausou) << pasta.saida << pasta.erros;
  velhoOuNovo();
  EXPECT_TRUE(fs::is_regular_file(jogo_ / "pasta"));
  EXPECT_TRUE(fs::is_regular_file(jogo_ / "sub"));

  // Then "sub" becomes a folder, its two files at once.
  Execucao subpasta = Atualizar(jogo_.Caminho(), Origem(), "trocando:1");
  ASSERT_TRUE(subpasta.pausou) << subpasta.saida << subpasta.erros;
  velhoOuNovo();
  EXPECT_TRUE(fs::is_directory(jogo_ / "sub"));

  Execucao ultima = Atualizar(jogo_.Caminho(), Origem());
  ASSERT_EQ(ultima.codigo, 0) << ultima.erros;
  EXPECT_EQ(ArquivosDoJogo(jogo_), ArquivosDoJogo(dois));
  EXPECT_TRUE(DePedacos(AcessosAssentados(), baixados).empty());
  auto instalado = Atualizador::LerInstalado(jogo_.Texto());
  ASSERT_TRUE(instalado);
  EXPECT_EQ(instalado->Versao, "2.0");
  EXPECT_EQ(Atualizar(jogo_.Caminho(), Origem()).saida, "em dia\n");
}

}  // namespace
