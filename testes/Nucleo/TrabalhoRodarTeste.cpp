// The workflow's run against real publications (made with the release
// generator and the test key) served on loopback, with the faults forced by
// scripted answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <system_error>

#include "Atualizacao/Assinatura.hpp"
#include "Atualizacao/Atualizador.hpp"
#include "Atualizacao/FonteHttp.hpp"
#include "Nucleo/ApoioDoTrabalho.hpp"
#include "Nucleo/Tamanho.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/Processo.hpp"
#include "apoio/Publicacao.hpp"
#include "apoio/ServidorDeTeste.hpp"
#include "apoio/VariavelDeAmbiente.hpp"

namespace {

using namespace std::chrono_literals;
using Resposta = ServidorDeTeste::Resposta;

// The rows of the run's outcome table, as the screen shows them.
Visto Linha(int linha, bool instalado, bool verificar, const std::string& tamanho = "") {
  using E = EstadoDoLauncher;
  const std::string podeJogar = "Você pode jogar a versão instalada.";
  // The same failure is milder when a game is there to be played: installed, the row keeps a
  // playable state; without a game it becomes Erro.
  const E semJogo = instalado ? E::SemConexao : E::Erro;
  const E pendente = instalado ? E::AtualizacaoPendente : E::Erro;
  switch (linha) {
    case 1: return {E::Conferindo, "Procurando atualizações", "Falando com o servidor."};
    case 2: return {E::SemConexao, "Pronto para jogar", "Sem servidor de atualização configurado."};
    case 3:
      return {E::Erro, "Sem servidor de atualização", "O launcher.json da pasta do jogo não diz de onde baixar."};
    case 4: return {E::AtualizacaoPendente, "Atualização pausada", "O que já veio fica guardado."};
    case 5: return {semJogo, "Atualização recusada", podeJogar};
    case 6: return {semJogo, "Atualização recusada", "O servidor mandou uma versão que este launcher não aceita."};
    case 7: return {semJogo, "Endereço de atualização recusado", podeJogar};
    case 8: return {semJogo, "Endereço de atualização recusado", "A atualização só vem por HTTPS."};
    case 9: return {semJogo, "Sem conexão com o servidor", podeJogar};
    case 10: return {semJogo, "Não deu para baixar o jogo", "Confira a internet e tente de novo."};
    case 11: return {E::Conferindo, verificar ? "Verificando os arquivos" : "Conferindo o jogo", ""};
    // Without verificar this row is equal to row 18, so the two are told apart by what came
    // before: row 18 follows a download (13), row 12 follows planning (11).
    case 12: return {E::Pronto, "Pronto para jogar", verificar ? "Todos os arquivos conferidos." : ""};
    case 13:
      // The size is known once planning has ended, so callers have to pass the text of the run's
      // own BytesParaBaixar; a default tamanho would match nothing shown.
      return {E::Baixando, verificar ? "Consertando os arquivos" : "Baixando atualização", tamanho + " para baixar."};
    case 14:
      return {E::AtualizacaoPendente, "Atualização disponível", "Feche o jogo para atualizar (" + tamanho + ")."};
    // Equal to row 4 in all three parts. A pause in the manifest stage and one in the download
    // look the same on the screen.
    case 15: return {E::AtualizacaoPendente, "Atualização pausada", "O que já veio fica guardado."};
    case 16: return {pendente, "A atualização não terminou", "A conexão caiu. O que já veio fica guardado."};
    case 17: return {pendente, "A atualização não terminou", "Use Verificar arquivos."};
    case 18: return {E::Pronto, "Pronto para jogar", ""};
  }
  ADD_FAILURE() << "linha " << linha;
  return {};
}

class TrabalhoRodar : public ::testing::Test {
 protected:
  // TMPDIR already points here, but the folder does not exist until this runs; the log is looked
  // for in it.
  void SetUp() override { fs::create_directories(raiz / "tmp"); }

  fs::path Log() const { return raiz / "tmp" / "Ember Loom Launcher.log"; }
  // The text of every log line, without its time stamp (continuation lines
  // of a multi-line text are left out).
  std::vector<std::string> Registrado() const {
    std::vector<std::string> textos;
    if (!fs::exists(Log())) return textos;
    for (const std::string& linha : LinhasCrLf(LerArquivo(Log()))) {
      if (linha.size() > 20 && linha[4] == '-' && linha[13] == ':' && linha[19] == ' ') textos.push_back(linha.substr(20));
    }
    return textos;
  }

  // The fixture build: the stand-in game, a small data file of one chunk and
  // a large file whose hashing keeps planning busy long enough to be seen.
  fs::path Build(const std::string& nome, uint64_t semente, const std::map<std::string, std::string>& extras = {}) {
    fs::path build = raiz / ("build-" + nome);
    PorBuildDoJogo(build, semente);
    EscreverArquivo(build / "leia.txt", "versão " + nome + "\n");
    if (!fs::exists(Grande())) EscreverArquivo(Grande(), Aleatorio(24 << 20, 7));
    fs::copy_file(Grande(), build / "dados" / "grande.bin", fs::copy_options::overwrite_existing);
    for (const auto& [caminho, conteudo] : extras) {
      fs::create_directories((build / caminho).parent_path());
      EscreverArquivo(build / caminho, conteudo);
    }
    return build;
  }
  fs::path Grande() const { return raiz / "grande.bin"; }

  Publicada Publicar(const std::string& nome, const std::string& versao, int64_t numero, uint64_t semente,
                     const std::map<std::string, std::string>& extras = {}) {
    return PublicarBuild(Build(nome, semente, extras), raiz / ("pub-" + nome), versao, numero);
  }

  // A game folder without the game, but with the large file there already.
  fs::path SemJogo(const std::string& nome) {
    fs::path pasta = raiz / nome;
    fs::create_directories(pasta / "dados");
    fs::copy_file(Grande(), pasta / "dados" / "grande.bin");
    return pasta;
  }

  // A game folder holding exactly the publication's build, recorded as installed.
  fs::path Instalada(const std::string& nome, const Publicada& publicada) {
    fs::path pasta = raiz / nome;
    // Copying without an overwrite option throws if a file is already there, so each folder name
    // can be installed once per test.
    fs::copy(publicada.build, pasta, fs::copy_options::recursive);
    // This record is what sets an installed game apart from a bare copy of the files; the run
    // reads the installed number and version from it.
    Atualizador::GravarInstalado(pasta.string(), publicada.manifesto);
    return pasta;
  }

  // Has to stay declared before tmp_, whose initializer reads it; members are built in declaration
  // order and destroyed in reverse.
  PastaTemporaria raiz;

 private:
  VariavelDeAmbiente tmp_{kVariavelDaPastaTemporaria, (raiz / "tmp").string()};
};

// Every row of the outcome table, each reached by a run, with the state and
// texts seen on the way and the log line it leaves.
TEST_F(TrabalhoRodar, CadaDesfechoComSeusTextosERegistro) {
  const Publicada v1 = Publicar("1", "1.0", 42, 1);
  const Publicada v2 = Publicar("2", "2.0", 43, 2);
  const Publicada velha = Publicar("velha", "0.9", 41, 3);

  enum class Linhas { Nenhum, Manifesto, Atualizacao };
  // What one case builds: the folder, the server and what the test does on
  // each reading while the run works.
  struct Cenario {
    fs::path pasta;
    std::unique_ptr<ServidorDeTeste> servidor;
    std::optional<Origem> origem;
    std::string mensagem;  // the expected "manifesto: " message
    std::function<void(Trabalho&, const Trabalho::Leitura&)> aoVer;
    std::function<void()> depois;
  };
  Trabalho* trabalhoAtual = nullptr;
  auto servir = [](Cenario& c, const Publicada& p) {
    c.servidor = std::make_unique<ServidorDeTeste>();
    c.servidor->Pasta(p.pasta.string());
    c.origem.emplace(c.servidor->Endereco());
  };
  // The manifest comes late, so the first row shows.
  auto manifestoTardio = [](Cenario& c, const Publicada& p, std::chrono::milliseconds atraso = 250ms) {
    c.servidor->Roteiro("manifesto.json", {ServidorDeTeste::Arquivo(p.Bytes("manifesto.json")).Atrasar(atraso)});
  };
  auto pedacoTardio = [](Cenario& c, const Publicada& p, std::chrono::milliseconds atraso = 250ms) {
    const std::string pedaco = p.Pedaco("dados/a.bin");
    c.servidor->Roteiro(pedaco, {ServidorDeTeste::Arquivo(p.Bytes(pedaco)).Atrasar(atraso)});
  };
  auto cancelarEm = [](int linha, bool instalado) {
    return [linha, instalado](Trabalho& t, const Trabalho::Leitura& l) {
      Visto alvo = Linha(linha, instalado, false, Tamanho(t.BytesParaBaixar()));
      if (Visto{l.Estado, l.Titulo, l.Detalhe} == alvo) t.Cancelamento()->Cancelar();
    };
  };

  struct Caso {
    std::string nome;
    std::function<void(Cenario&)> montar;
    bool verificar = false;
    bool instalado = false;         // the game is installed when the outcome is set
    std::vector<int> linhas;        // rows shown, in order; the last one ends the run
    // Rows that may pass too fast to be seen on a busy machine: planning a
    // folder whose state file vouches for its files (no hashing) is quick.
    std::set<int> fugazes = {};
    Linhas log = Linhas::Nenhum;
  };
  const std::vector<Caso> casos = {
      {"instala do zero", [&](Cenario& c) {
         c.pasta = SemJogo("zero");
         servir(c, v1);
         manifestoTardio(c, v1);
         pedacoTardio(c, v1);
         c.depois = [&v1, &c] {
           EXPECT_EQ(LerArquivo(c.pasta / "dados" / "a.bin"), LerArquivo(v1.build / "dados" / "a.bin"));
           EXPECT_EQ(Atualizador::LerInstalado(c.pasta.string())->Versao, "1.0");
         };
       }, false, true, {1, 11, 13, 18}},
      {"conserta com verificar", [&](Cenario& c) {
         c.pasta = Instalada("conserta", v1);
         EscreverArquivo(c.pasta / "dados" / "a.bin", Aleatorio(200'000, 99));
         servir(c, v1);
         manifestoTardio(c, v1);
         pedacoTardio(c, v1);
       }, true, true, {1, 11, 13, 18}},
      {"sem origem, instalado", [&](Cenario& c) {
         c.pasta = raiz / "so-jogo";
         PorJogo(c.pasta, "");
       }, false, true, {2}},
      {"sem origem, sem jogo", [&](Cenario& c) { c.pasta = SemJogo("vazia"); }, false, false, {3}},
      {"pausa no manifesto", [&](Cenario& c) {
         c.pasta = SemJogo("pausa-manifesto");
         servir(c, v1);
         manifestoTardio(c, v1, 10s);
         c.aoVer = cancelarEm(1, false);
       }, false, false, {1, 4}},
      {"publicação mais velha", [&](Cenario& c) {
         c.pasta = Instalada("velha", v1);
         servir(c, velha);
         manifestoTardio(c, velha);
         c.mensagem = "o servidor mandou a publicação 41, mais velha que a instalada (42)";
       }, false, true, {1, 5}, {}, Linhas::Manifesto},
      {"manifesto assinado que não se entende", [&](Cenario& c) {
         c.pasta = SemJogo("ilegivel");
         servir(c, v1);
         c.servidor->Roteiro("manifesto.json", {ServidorDeTeste::Arquivo("{}").Atrasar(250ms)});
         c.servidor->Roteiro("manifesto.json.sig", {ServidorDeTeste::Arquivo(Assinatura::Assinar(ChaveDeTeste(), "{}"))});
         c.mensagem = "o servidor mandou um manifesto que este launcher não entende";
       }, false, false, {1, 6}, {}, Linhas::Manifesto},
      {"arquivo e pasta no mesmo caminho, instalado", [&](Cenario& c) {
         c.pasta = Instalada("arquivo-e-pasta", v1);
         servir(c, v1);
         // A signed release listing the file "novo" and, ignoring case, the folder "Novo/".
         Manifesto manifesto = v1.manifesto;
         manifesto.Numero = 44;
         for (const char* caminho : {"novo", "Novo/x"}) {
           ArquivoDaVersao arquivo = manifesto.Arquivos[0];
           arquivo.Caminho = caminho;
           manifesto.Arquivos.push_back(std::move(arquivo));
         }
         const std::string json = Manifesto::ParaJson(manifesto);
         c.servidor->Roteiro("manifesto.json", {ServidorDeTeste::Arquivo(json).Atrasar(250ms)});
         c.servidor->Roteiro("manifesto.json.sig", {ServidorDeTeste::Arquivo(Assinatura::Assinar(ChaveDeTeste(), json))});
         c.mensagem = "o servidor mandou um manifesto que este launcher não entende";
         c.depois = [&c] {
           for (const char* sobra : {"novo", "novo.novo", "Novo"}) EXPECT_FALSE(fs::exists(c.pasta / sobra)) << sobra;
         };
       }, false, true, {1, 5}, {}, Linhas::Manifesto},
      {"manifesto anunciando 2^62 bytes, instalado", [&](Cenario& c) {
         c.pasta = Instalada("manifesto-enorme", v1);
         servir(c, v2);
         c.servidor->Roteiro("manifesto.json",
                             {ServidorDeTeste::Com(200, {}, "{}").Repetir(uint64_t{1} << 62).Atrasar(250ms)});
         c.mensagem = "o servidor mandou manifesto.json com mais de " + std::to_string(Manifesto::kMaiorTexto) +
                      " bytes; o launcher não lê mais que isso";
       }, false, true, {1, 5}, {}, Linhas::Manifesto},
      {"assinatura sem fim, sem jogo", [&](Cenario& c) {
         c.pasta = SemJogo("assinatura-sem-fim");
         servir(c, v1);
         manifestoTardio(c, v1);
         c.servidor->Roteiro("manifesto.json.sig", {ServidorDeTeste::Com(200, {}, "A").Repetir()});
         c.mensagem = "o servidor mandou manifesto.json.sig com mais de 512 bytes; o launcher não lê mais que isso";
       }, false, false, {1, 6}, {}, Linhas::Manifesto},
      {"origem numa pasta, instalado", [&](Cenario& c) {
         c.pasta = Instalada("origem-pasta", v1);
         c.origem.emplace(v1.pasta.string());
         c.mensagem = "A atualização só vem por HTTPS.";
       }, false, true, {1, 7}, {1}, Linhas::Manifesto},
      {"endereço recusado, sem jogo", [&](Cenario& c) {
         c.pasta = SemJogo("recusado");
         c.origem.emplace("http://192.0.2.1/atualizacao/");
         try {
           FonteHttp fonte(c.origem->Url, 1);
           ADD_FAILURE() << "endereço aceito";
         } catch (const Falha& falha) {
           c.mensagem = falha.Mensagem();
         }
       }, false, false, {1, 8}, {1}, Linhas::Manifesto},
      {"manifesto 404, instalado", [&](Cenario& c) {
         c.pasta = Instalada("404-instalado", v1);
         servir(c, v1);
         c.servidor->Roteiro("manifesto.json", {ServidorDeTeste::Com(404).Atrasar(250ms)});
         c.mensagem = "o servidor não tem manifesto.json";
       }, false, true, {1, 9}, {}, Linhas::Manifesto},
      {"manifesto 404, sem jogo", [&](Cenario& c) {
         c.pasta = SemJogo("404-vazia");
         servir(c, v1);
         c.servidor->Roteiro("manifesto.json", {ServidorDeTeste::Com(404).Atrasar(250ms)});
         c.mensagem = "o servidor não tem manifesto.json";
       }, false, false, {1, 10}, {}, Linhas::Manifesto},
      {"em dia, verificando", [&](Cenario& c) {
         c.pasta = Instalada("em-dia-verificar", v1);
         servir(c, v1);
         manifestoTardio(c, v1);
       }, true, true, {1, 11, 12}},
      {"em dia", [&](Cenario& c) {
         c.pasta = Instalada("em-dia", v1);
         servir(c, v1);
         manifestoTardio(c, v1);
       }, false, true, {1, 11, 12}, {11}},
      {"jogo aberto", [&](Cenario& c) {
         c.pasta = Instalada("aberto", v1);
         EscreverArquivo(c.pasta / "jogo.txt", "pid=pid.txt\ndormir=30000\n");
         OpcoesDeProcesso opcoes;
         opcoes.Programa = (c.pasta / "Tessarine.exe").string();
         opcoes.PastaDeTrabalho = c.pasta.string();
         std::shared_ptr<Processo> jogo = Processo::Iniciar(opcoes);
         IdEscrito(c.pasta / "pid.txt");
         servir(c, v2);
         manifestoTardio(c, v2);
         c.depois = [&c, &v1, jogo, &trabalhoAtual] {
           EXPECT_GT(trabalhoAtual->BytesParaBaixar(), 200'000);
           jogo->MatarArvore();
           jogo->Esperar();
           for (const auto& pedido : c.servidor->Pedidos()) {
             EXPECT_TRUE(pedido.Caminho.starts_with("manifesto.json")) << pedido.Caminho;
           }
           EXPECT_EQ(LerArquivo(c.pasta / "dados" / "a.bin"), LerArquivo(v1.build / "dados" / "a.bin"));
         };
       }, false, true, {1, 11, 14}, {11}},
      {"pausa no download", [&](Cenario& c) {
         c.pasta = Instalada("pausa-download", v1);
         servir(c, v2);
         manifestoTardio(c, v2);
         pedacoTardio(c, v2, 10s);
         c.aoVer = cancelarEm(13, true);
       }, false, true, {1, 11, 13, 15}, {11}},
      {"pedaço 404, sem jogo", [&](Cenario& c) {
         c.pasta = SemJogo("pedaco-404");
         servir(c, v1);
         manifestoTardio(c, v1);
         c.servidor->Roteiro(v1.Pedaco("dados/a.bin"), {ServidorDeTeste::Com(404).Atrasar(250ms)});
       }, false, false, {1, 11, 13, 16}, {}, Linhas::Atualizacao},
      {"pedaço 404, instalado", [&](Cenario& c) {
         c.pasta = Instalada("pedaco-404-instalado", v1);
         servir(c, v2);
         manifestoTardio(c, v2);
         c.servidor->Roteiro(v2.Pedaco("dados/a.bin"), {ServidorDeTeste::Com(404).Atrasar(250ms)});
       }, false, true, {1, 11, 13, 16}, {11}, Linhas::Atualizacao},
      {"pedaço diferente do manifesto, instalado", [&](Cenario& c) {
         c.pasta = Instalada("pedaco-errado", v1);
         servir(c, v2);
         manifestoTardio(c, v2);
         c.servidor->Roteiro(v2.Pedaco("dados/a.bin"),
                             {ServidorDeTeste::Arquivo(Aleatorio(200'000, 5)).Atrasar(250ms)});
       }, false, true, {1, 11, 13, 17}, {11}, Linhas::Atualizacao},
  };

  std::set<int> alcancadas;
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    fs::remove(Log());
    Cenario cenario;
    caso.montar(cenario);
    Trabalho trabalho(cenario.pasta.string(), cenario.origem);
    trabalhoAtual = &trabalho;
    const Visto inicial = {EstadoDoLauncher::Conferindo, "Conferindo o jogo", "Um momento."};
    std::vector<Visto> vistos = Acompanhar(trabalho, caso.verificar, [&](const Trabalho::Leitura& l) {
      if (cenario.aoVer) cenario.aoVer(trabalho, l);
    });
    // Whatever the run shows, the screen has its translation.
    for (const Visto& visto : vistos) {
      EXPECT_TRUE(EhTextoDoTrabalho(visto.Titulo) && EhTextoDoTrabalho(visto.Detalhe)) << visto;
    }
    if (!vistos.empty() && vistos.front() == inicial) vistos.erase(vistos.begin());

    const std::string tamanho = Tamanho(trabalho.BytesParaBaixar());
    std::vector<Visto> esperados;
    size_t i = 0;
    for (int linha : caso.linhas) {
      Visto esperado = Linha(linha, caso.instalado, caso.verificar, tamanho);
      if (i < vistos.size() && vistos[i] == esperado) {
        ++i;
        alcancadas.insert(linha);
      } else if (!caso.fugazes.contains(linha)) {
        ADD_FAILURE() << "linha " << linha << " não apareceu; esperava " << esperado << ", veio "
                      << (i < vistos.size() ? ::testing::PrintToString(vistos[i]) : "nada");
      }
    }
    EXPECT_EQ(i, vistos.size()) << "mais estados que o esperado: " << ::testing::PrintToString(vistos);
    EXPECT_FALSE(trabalho.Ocupado());

    std::vector<std::string> log = Registrado();
    switch (caso.log) {
      case Linhas::Nenhum: EXPECT_THAT(log, ::testing::IsEmpty()); break;
      case Linhas::Manifesto: EXPECT_THAT(log, ::testing::ElementsAre("manifesto: " + cenario.mensagem)); break;
      case Linhas::Atualizacao:
        ASSERT_EQ(log.size(), 1u);
        EXPECT_THAT(log[0], ::testing::StartsWith("atualização: "));
        break;
    }
    if (cenario.depois) cenario.depois();
  }
  for (int linha = 1; linha <= 18; ++linha) EXPECT_TRUE(alcancadas.contains(linha)) << "linha " << linha;
}

// Waits for a run started without the recorder.
void Esperar(Trabalho& trabalho) {
  while (trabalho.Ocupado()) std::this_thread::sleep_for(5ms);
  // Waits for the task as well as for the flag. Comecar has to have been called before, since the
  // task is used without a test for null.
  trabalho.Tarefa()->Esperar();
}

// A download source without a server: it serves a publication's files from
// its folder and fails where a case tells it to.
class FonteQueFalha : public IFonte {
 public:
  // Either callback may be empty, which means that nothing happens at that point. One that throws
  // ends the read or the download with that failure.
  FonteQueFalha(fs::path publicacao, std::function<void()> aoLer, std::function<void()> aoBaixar)
      : publicacao_(std::move(publicacao)), aoLer_(std::move(aoLer)), aoBaixar_(std::move(aoBaixar)) {}
  std::string Ler(const std::string& caminho, int64_t, const Cancelamento&) override {
    if (aoLer_) aoLer_();
    // Reached when the callback returns or is empty: the manifest and signature are then the real
    // ones, and the run goes on to planning.
    return LerArquivo(publicacao_ / caminho);
  }
  void Baixar(const std::string& caminho, const std::string&, int64_t, const std::function<void(int64_t)>&,
              const Cancelamento&) override {
    if (aoBaixar_) aoBaixar_();
    // No download succeeds with this source. If the callback did not throw, the case was not meant
    // to get here, and the failure's kind and text show it.
    throw Falha(TipoDeFalha::Outra, "baixar " + caminho + " não era esperado");
  }

 private:
  fs::path publicacao_;
  std::function<void()> aoLer_, aoBaixar_;
};

// A `Cancelado` that the run did not ask for (a time-out of the transfer) is
// a failure to reach the server in the manifest stage and a pause in the
// apply stage; only the run's own token makes it a pause in the manifest stage.
TEST_F(TrabalhoRodar, CanceladoQueARodadaNaoPediu) {
  const Publicada v1 = Publicar("1", "1.0", 42, 1);
  const Publicada v2 = Publicar("2", "2.0", 43, 2);
  const std::string tempo = "o tempo de espera acabou";
  Trabalho* atual = nullptr;
  const std::function<void()> tempoEsgotado = [&] { throw Falha(TipoDeFalha::Cancelado, tempo); };
  // Throws the same kind of failure as the time-out above. The one thing that differs is that the
  // run's token was cancelled first, and that is what the manifest stage has to look at.
  const std::function<void()> pausa = [&] {
    atual->Cancelamento()->Cancelar();
    throw Falha(TipoDeFalha::Cancelado, "cancelado");
  };
  struct Caso {
    std::string nome;
    bool instalado;
    std::function<void()> aoLer, aoBaixar;
    int linha;
    bool registra;  // the log line "manifesto: " + the failure's message
  };
  const std::vector<Caso> casos = {
      {"tempo esgotado no manifesto, instalado", true, tempoEsgotado, {}, 9, true},
      {"tempo esgotado no manifesto, sem jogo", false, tempoEsgotado, {}, 10, true},
      {"pausa no manifesto, instalado", true, pausa, {}, 4, false},
      {"pausa no manifesto, sem jogo", false, pausa, {}, 4, false},
      {"tempo esgotado no download, instalado", true, {}, tempoEsgotado, 15, false},
      {"tempo esgotado no download, primeira instalação", false, {}, tempoEsgotado, 15, false},
  };
  int n = 0;
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    fs::remove(Log());
    // A number in the name gives each case a fresh folder, which Instalada needs.
    const std::string nome = "cancelado-" + std::to_string(++n);
    fs::path pasta = raiz / nome;
    if (caso.instalado) {
      pasta = Instalada(nome, v1);
    } else {
      fs::create_directories(pasta);
    }
    // There has to be something to fetch for aoBaixar to be reached: an installed v1 is offered
    // v2, and an empty folder is offered v1.
    const fs::path publicacao = caso.instalado ? v2.pasta : v1.pasta;
    // The factory ignores the origin it is given, so the address is not contacted and just has to
    // be one that Origem takes.
    Trabalho trabalho(pasta.string(), Origem("https://nenhum.example/"), [&](const Origem&) {
      return std::make_unique<FonteQueFalha>(publicacao, caso.aoLer, caso.aoBaixar);
    });
    // Set before Comecar, because the pause callback reads it while the run is working.
    atual = &trabalho;
    trabalho.Comecar(false);
    Esperar(trabalho);

    Trabalho::Leitura fim = trabalho.Ler();
    EXPECT_EQ((Visto{fim.Estado, fim.Titulo, fim.Detalhe}), Linha(caso.linha, caso.instalado, false));
    if (caso.registra) {
      EXPECT_THAT(Registrado(), ::testing::ElementsAre("manifesto: " + tempo));
    } else {
      EXPECT_THAT(Registrado(), ::testing::IsEmpty());
    }
  }
}

// A full disk in the apply stage is row 16, its state, title and log line,
// but the detail says what the player must do: free space, not check the
// network. The system's own answer comes from writing to a device that is
// always full.
TEST_F(TrabalhoRodar, DiscoCheioDizQueODiscoEstaCheio) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "sem /dev/full";
  const Publicada v1 = Publicar("1", "1.0", 42, 1);
  const Publicada v2 = Publicar("2", "2.0", 43, 2);
  const std::string cheio = "O disco está cheio. Libere espaço e tente de novo.";
  const std::function<void()> semEspaco = [] { Arquivos::GravarTudo("/dev/full", "um pedaço"); };
  const std::function<void()> semArquivo = [&] { Arquivos::LerTudo((raiz / "sumido").string()); };
  struct Caso {
    std::string nome;
    bool instalado;
    std::function<void()> aoBaixar;
    bool discoCheio;
  };
  const std::vector<Caso> casos = {
      {"disco cheio, instalado", true, semEspaco, true},
      {"disco cheio, primeira instalação", false, semEspaco, true},
      {"outra falha de arquivo, instalado", true, semArquivo, false},
  };
  int n = 0;
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    fs::remove(Log());
    const std::string nome = "cheio-" + std::to_string(++n);
    fs::path pasta = caso.instalado ? Instalada(nome, v1) : raiz / nome;
    fs::create_directories(pasta);
    const fs::path publicacao = caso.instalado ? v2.pasta : v1.pasta;
    Trabalho trabalho(pasta.string(), Origem("https://nenhum.example/"), [&](const Origem&) {
      return std::make_unique<FonteQueFalha>(publicacao, nullptr, caso.aoBaixar);
    });
    trabalho.Comecar(false);
    Esperar(trabalho);

    // Any other file failure of the disk is no dropped connection either.
    Visto esperado = Linha(caso.discoCheio ? 16 : 17, caso.instalado, false);
    if (caso.discoCheio) esperado.Detalhe = cheio;
    Trabalho::Leitura fim = trabalho.Ler();
    EXPECT_EQ((Visto{fim.Estado, fim.Titulo, fim.Detalhe}), esperado);
    EXPECT_TRUE(EhTextoDoTrabalho(fim.Detalhe));
    const std::vector<std::string> log = Registrado();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_THAT(log[0], ::testing::StartsWith("atualização: FalhaDeArquivo: "));
    EXPECT_EQ(log[0].find(std::generic_category().message(ENOSPC)) != std::string::npos, caso.discoCheio) << log[0];
  }
}

// A file failure in the apply stage says that the connection dropped only
// when it did: a chunk that the server's connection cuts short (every retry
// of the real source included) is row 16; a copy that cannot be written in
// the game folder is row 17, whatever the kind of failure they share.
TEST_F(TrabalhoRodar, FalhaDeArquivoSoEhQuedaQuandoAConexaoCai) {
  const Publicada v1 = Publicar("1", "1.0", 42, 1);
  const Publicada v2 = Publicar("2", "2.0", 43, 2);
  struct Caso {
    std::string nome;
    std::function<void(ServidorDeTeste&, const fs::path& pasta)> montar;
    int linha;
  };
  const std::vector<Caso> casos = {
      {"pedaço que a conexão corta",
       [&](ServidorDeTeste& servidor, const fs::path&) {
         const std::string pedaco = v2.Pedaco("dados/a.bin");
         servidor.Roteiro(pedaco, {ServidorDeTeste::Arquivo(v2.Bytes(pedaco)).CortarEm(1000)});
       },
       16},
      {"pasta no lugar da cópia nova",
       [](ServidorDeTeste&, const fs::path& pasta) {
         fs::create_directories(pasta / "dados" / "a.bin.novo");
         EscreverArquivo(pasta / "dados" / "a.bin.novo" / "do jogador.txt", "fica");
       },
       17},
  };
  int n = 0;
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    fs::remove(Log());
    const fs::path pasta = Instalada("arquivo-" + std::to_string(++n), v1);
    ServidorDeTeste servidor;
    servidor.Pasta(v2.pasta.string());
    caso.montar(servidor, pasta);
    FonteHttp::Tempos tempos;
    tempos.Espera = 1ms;
    Trabalho trabalho(pasta.string(), Origem(servidor.Endereco()), [&](const Origem& origem) {
      return std::make_unique<FonteHttp>(origem.Url, 5, tempos);
    });
    trabalho.Comecar(false);
    Esperar(trabalho);

    Trabalho::Leitura fim = trabalho.Ler();
    EXPECT_EQ((Visto{fim.Estado, fim.Titulo, fim.Detalhe}), Linha(caso.linha, true, false));
    const std::vector<std::string> log = Registrado();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_THAT(log[0], ::testing::StartsWith("atualização: FalhaDeArquivo: "));
  }
}

// No manifest gives an empty list, so a missing record fails a Contains check instead of reading
// an empty optional. An entry without a path becomes "".
std::vector<std::string> CaminhosDe(const std::optional<Manifesto>& manifesto) {
  std::vector<std::string> caminhos;
  if (manifesto) {
    for (const ArquivoDaVersao& arquivo : manifesto->Arquivos) caminhos.push_back(arquivo.Caminho.value_or(""));
  }
  return caminhos;
}

// The old launcher's executable is kept up to date only where it still is.
TEST_F(TrabalhoRodar, LauncherAntigoSoOndeAindaExiste) {
  struct Caso {
    std::string nome;
    std::string noManifesto;  // how the manifest spells it
    bool naPasta;
  };
  const std::vector<Caso> casos = {
      {"presente", "Vendrale Online.exe", true},
      {"ausente", "Vendrale Online.exe", false},
      {"ausente, outra caixa", "vendrale ONLINE.EXE", false},
  };
  int n = 0;
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    const std::string nome = "vendrale-" + std::to_string(++n);
    const Publicada p = Publicar(nome, "1.0", 1, 10, {{caso.noManifesto, "launcher novo"}});
    const fs::path pasta = SemJogo(nome);
    if (caso.naPasta) EscreverArquivo(pasta / caso.noManifesto, "launcher velho");
    ServidorDeTeste servidor;
    servidor.Pasta(p.pasta.string());
    Trabalho trabalho(pasta.string(), Origem(servidor.Endereco()));
    trabalho.Comecar(false);
    Esperar(trabalho);

    ASSERT_EQ(trabalho.Estado(), EstadoDoLauncher::Pronto) << trabalho.Titulo();
    auto instalado = CaminhosDe(Atualizador::LerInstalado(pasta.string()));
    EXPECT_THAT(instalado, ::testing::Contains("dados/a.bin"));
    if (caso.naPasta) {
      EXPECT_EQ(LerArquivo(pasta / caso.noManifesto), "launcher novo");
      EXPECT_THAT(instalado, ::testing::Contains(caso.noManifesto));
    } else {
      EXPECT_FALSE(fs::exists(pasta / caso.noManifesto));
      EXPECT_THAT(instalado, ::testing::Not(::testing::Contains(caso.noManifesto)));
      for (const auto& pedido : servidor.Pedidos()) EXPECT_NE(pedido.Caminho, p.Pedaco(caso.noManifesto));
    }
  }
}

// The restart flag: set by a completed update that rebuilt a root file named
// like the running executable (in any letter case), never by a failed one.
TEST_F(TrabalhoRodar, ReiniciarQuandoTrocouOProprioExecutavel) {
  const std::string proprio = Caminhos::Nome(Processos::CaminhoDoExecutavel());
  ASSERT_FALSE(proprio.empty());
  std::string outraCaixa = proprio;
  for (char& c : outraCaixa) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_NE(outraCaixa, proprio);

  struct Caso {
    std::string nome;
    std::string arquivo;  // the rebuilt file named like the executable
    bool falha;           // its chunk is missing on the server
    bool antes;           // the flag before the run
    bool depois;
  };
  const std::vector<Caso> casos = {
      {"na raiz, outra caixa", outraCaixa, false, false, true},
      {"numa subpasta", "sub/" + proprio, false, false, false},
      {"na raiz, mas a atualização falhou (estava ligado)", outraCaixa, true, true, true},
      {"na raiz, mas a atualização falhou (estava desligado)", outraCaixa, true, false, false},
  };
  int n = 0;
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    const std::string nome = "reiniciar-" + std::to_string(++n);
    const Publicada antes = Publicar(nome + "-a", "1.0", 1, 20, {{caso.arquivo, "executável 1"}});
    const Publicada nova = Publicar(nome + "-b", "2.0", 2, 20, {{caso.arquivo, "executável 2"}});
    // With the flag set before, a first update from a folder without the game sets it.
    const fs::path pasta = caso.antes ? SemJogo(nome) : Instalada(nome, antes);
    ServidorDeTeste servidor;
    servidor.Pasta(antes.pasta.string());
    Trabalho trabalho(pasta.string(), Origem(servidor.Endereco()));
    if (caso.antes) {
      trabalho.Comecar(false);
      Esperar(trabalho);
      ASSERT_TRUE(trabalho.ReiniciarLauncher());
    }
    servidor.Pasta(nova.pasta.string());
    if (caso.falha) servidor.Roteiro(nova.Pedaco(caso.arquivo), {ServidorDeTeste::Com(404)});
    trabalho.Comecar(false);
    Esperar(trabalho);
    EXPECT_EQ(trabalho.Estado(), caso.falha ? EstadoDoLauncher::AtualizacaoPendente : EstadoDoLauncher::Pronto)
        << trabalho.Titulo();
    EXPECT_EQ(trabalho.ReiniciarLauncher(), caso.depois);
  }
}

// A refused signature is fetched again, with the manifest, 1.5 s later.
TEST_F(TrabalhoRodar, AssinaturaQueFaltaBuscaDeNovo) {
  const Publicada p = Publicar("1", "1.0", 42, 1);
  ServidorDeTeste servidor;
  servidor.Pasta(p.pasta.string());
  // The 404 has to hold for the second fetch too; a good signature then would let the run go on
  // and the final refusal would not appear.
  servidor.Roteiro("manifesto.json.sig", {ServidorDeTeste::Com(404)});
  Trabalho trabalho((raiz / "jogo").string(), Origem(servidor.Endereco()));
  trabalho.Comecar(false);
  Esperar(trabalho);

  EXPECT_EQ(trabalho.Estado(), EstadoDoLauncher::Erro);
  EXPECT_EQ(trabalho.Titulo(), "Atualização recusada");
  // A signature that is missing is reported in the same words as one that does not match.
  EXPECT_THAT(Registrado(), ::testing::ElementsAre("manifesto: a assinatura do manifesto não confere"));
  auto pedidos = servidor.Pedidos();
  // Has to stop the test on a shorter list, because the pause below is taken from the requests at
  // index 1 and 2.
  ASSERT_EQ(pedidos.size(), 4u);
  std::vector<std::string> ordem;
  for (const auto& pedido : pedidos) ordem.push_back(pedido.Caminho);
  EXPECT_THAT(ordem, ::testing::ElementsAre("manifesto.json", "manifesto.json.sig", "manifesto.json",
                                            "manifesto.json.sig"));
  // Measured from the first signature request to the second manifest request, so it includes the
  // time of the 404 answer.
  auto pausa = pedidos[2].Quando - pedidos[1].Quando;
  EXPECT_GE(pausa, 1500ms);
  // Leaves a second of slack for a slow machine, yet would still catch a pause made twice, which
  // takes 3 s.
  EXPECT_LT(pausa, 2500ms);
}

// Without "instalado.json": no number check, no installed version while the
// run works, the leftovers of the remote manifest's files are cleaned, and
// the record is written.
TEST_F(TrabalhoRodar, SemInstaladoUsaOManifestoRemoto) {
  const Publicada p = Publicar("1", "1.0", 42, 1);
  fs::path pasta = raiz / "jogo";
  fs::copy(p.build, pasta, fs::copy_options::recursive);
  EscreverArquivo(pasta / "dados" / "a.bin.novo", "sobra");
  EscreverArquivo(pasta / "leia.txt.velho", "sobra");
  ServidorDeTeste servidor;
  servidor.Pasta(p.pasta.string());
  servidor.Roteiro("manifesto.json", {ServidorDeTeste::Arquivo(p.Bytes("manifesto.json")).Atrasar(250ms)});
  Trabalho trabalho(pasta.string(), Origem(servidor.Endereco()));
  std::set<std::string> versoesNaProcura;
  auto vistos = Acompanhar(trabalho, false, [&](const Trabalho::Leitura& l) {
    if (l.Titulo == TextosDoTrabalho::ProcurandoAtualizacoes) versoesNaProcura.insert(trabalho.VersaoInstalada());
  });
  EXPECT_EQ(vistos.back(), Linha(12, true, false));
  EXPECT_THAT(versoesNaProcura, ::testing::ElementsAre(""));
  EXPECT_FALSE(fs::exists(pasta / "dados" / "a.bin.novo"));
  EXPECT_FALSE(fs::exists(pasta / "leia.txt.velho"));
  EXPECT_EQ(Atualizador::LerInstalado(pasta.string())->Versao, "1.0");
  EXPECT_EQ(trabalho.VersaoInstalada(), "1.0");
  EXPECT_EQ(trabalho.VersaoDisponivel(), "1.0");
}

// Up to date: "estado.json" always records the version; "instalado.json" is
// rewritten only when its version text differs.
TEST_F(TrabalhoRodar, EmDiaSoReescreveOInstaladoSeAVersaoMudou) {
  const Publicada p = Publicar("1", "1.0", 42, 1);
  struct Caso {
    std::string nome;
    std::string versaoInstalada;
    bool reescreve;
  };
  const std::vector<Caso> casos = {{"mesma versão", "1.0", false}, {"outra versão", "1.0-local", true}};
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    fs::path pasta = Instalada("em-dia-" + caso.versaoInstalada, p);
    Manifesto instalado = p.manifesto;
    instalado.Versao = caso.versaoInstalada;
    Atualizador::GravarInstalado(pasta.string(), instalado);
    const fs::path arquivo = Atualizador::CaminhoDoInstalado(pasta.string());
    fs::last_write_time(arquivo, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
    // As the file keeps it: the C++ library for Windows sets whole seconds.
    const auto antigo = fs::last_write_time(arquivo);
    const std::string antes = LerArquivo(arquivo);

    ServidorDeTeste servidor;
    servidor.Pasta(p.pasta.string());
    Trabalho trabalho(pasta.string(), Origem(servidor.Endereco()));
    trabalho.Comecar(false);
    Esperar(trabalho);

    EXPECT_EQ(trabalho.Estado(), EstadoDoLauncher::Pronto);
    EXPECT_EQ(Atualizador::LerEstado(pasta.string()).Versao, "1.0");
    EXPECT_EQ(Atualizador::LerInstalado(pasta.string())->Versao, "1.0");
    if (caso.reescreve) {
      EXPECT_NE(LerArquivo(arquivo), antes);
    } else {
      EXPECT_EQ(fs::last_write_time(arquivo), antigo);
      EXPECT_EQ(LerArquivo(arquivo), antes);
    }
  }
}

// A pause at 40 % of the download keeps that report; a second Comecar while
// the run works changes nothing; the next run starts from the kept report
// with its samples cleared.
TEST_F(TrabalhoRodar, PausaGuardaOProgresso) {
  const Publicada v1 = Publicar("1", "1.0", 1, 1);
  const Publicada v2 = Publicar("2", "2.0", 2, 2);
  fs::path pasta = Instalada("jogo", v1);
  ServidorDeTeste servidor;
  servidor.Pasta(v2.pasta.string());
  const std::string pedaco = v2.Pedaco("dados/a.bin");
  // The chunk is 200,000 of the bytes to fetch; the rest is a few bytes.
  servidor.Roteiro(pedaco, {ServidorDeTeste::Arquivo(v2.Bytes(pedaco)).PararPor(20s, 80'100)});
  Trabalho trabalho(pasta.string(), Origem(servidor.Endereco()));
  trabalho.Comecar(false);

  auto ate = std::chrono::steady_clock::now() + 20s;
  auto quarenta = [&] {
    Trabalho::Leitura l = trabalho.Ler();
    return l.Progresso.Fase == Progresso::kBaixando && l.Percentual == 40;
  };
  while (!quarenta() && std::chrono::steady_clock::now() < ate) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(500ms);  // every report of the bytes sent so far applied
  ASSERT_TRUE(quarenta()) << trabalho.Progresso().Texto();
  const Progresso aos40 = trabalho.Progresso();

  auto cancelamento = trabalho.Cancelamento();
  auto tarefa = trabalho.Tarefa();
  auto amostras = trabalho.Amostras();
  EXPECT_FALSE(amostras.empty());
  trabalho.Comecar(true);
  EXPECT_EQ(trabalho.Cancelamento(), cancelamento);
  EXPECT_EQ(trabalho.Tarefa(), tarefa);
  EXPECT_EQ(trabalho.Amostras(), amostras);
  EXPECT_EQ(trabalho.Titulo(), TextosDoTrabalho::BaixandoAtualizacao);

  cancelamento->Cancelar();
  Esperar(trabalho);
  EXPECT_EQ(trabalho.Estado(), EstadoDoLauncher::AtualizacaoPendente);
  EXPECT_EQ(trabalho.Titulo(), TextosDoTrabalho::AtualizacaoPausada);
  EXPECT_EQ(trabalho.Progresso(), aos40);
  EXPECT_EQ(trabalho.Percentual(), 40);
  EXPECT_THAT(Registrado(), ::testing::IsEmpty());

  // The next run: row 1 still shows the kept report until planning reports.
  servidor.Roteiro("manifesto.json", {ServidorDeTeste::Arquivo(v2.Bytes("manifesto.json")).Atrasar(250ms)});
  servidor.Roteiro(pedaco, {ServidorDeTeste::Arquivo(v2.Bytes(pedaco))});
  std::vector<Progresso> naProcura;
  bool limpas = false;
  auto vistos = Acompanhar(trabalho, false, [&](const Trabalho::Leitura& l) {
    if (l.Titulo == TextosDoTrabalho::ProcurandoAtualizacoes) {
      naProcura.push_back(l.Progresso);
      if (naProcura.size() == 1) limpas = trabalho.Amostras().empty();
    }
  });
  ASSERT_FALSE(naProcura.empty());
  EXPECT_EQ(naProcura.front(), aos40);
  EXPECT_TRUE(limpas);
  EXPECT_EQ(vistos.back(), Linha(18, true, false));
  // The report is cleared at the end, but reports are applied asynchronously
  // and any late one of the update may land after that, so it is not checked.
  EXPECT_EQ(LerArquivo(pasta / "dados" / "a.bin"), LerArquivo(v2.build / "dados" / "a.bin"));
}

}  // namespace
