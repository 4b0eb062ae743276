// The headless mode, run in a process of its own (a driver that only calls
// it), so that its standard output is read exactly as a script sees it, the
// game's echoed lines included.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <system_error>
#include <thread>

#include "Nucleo/ApoioDoTrabalho.hpp"
#include "Plataforma/Processo.hpp"
#include "apoio/DiscoPequeno.hpp"
#include "apoio/Publicacao.hpp"
#include "apoio/ServidorDeTeste.hpp"
#include "apoio/VariavelDeAmbiente.hpp"

namespace {

using namespace std::chrono_literals;

struct Saida {
  int codigo = -1;
  std::vector<std::string> linhas;  // standard output, line by line
  std::string erros;
  std::chrono::steady_clock::duration tempo{};
};

std::string LerTudo(FluxoDeLeitura& fluxo) {
  std::string texto;
  char bloco[4096];
  while (size_t n = fluxo.Ler(bloco, sizeof bloco)) texto.append(bloco, n);
  return texto;
}

Saida SemJanelaEmOutroProcesso(const fs::path& pasta, const std::string& origem, bool verificar, bool jogar,
                               int limite, const fs::path& tmp) {
  OpcoesDeProcesso opcoes;
  opcoes.Programa = SEM_JANELA_DE_TESTE;
  opcoes.Argumentos = {pasta.string(), origem, verificar ? "1" : "0", jogar ? "1" : "0", std::to_string(limite)};
  opcoes.Tubos = true;
  // The log goes to the test's own temporary folder.
  auto inicio = std::chrono::steady_clock::now();
  std::unique_ptr<Processo> processo;
  {
    VariavelDeAmbiente tmpdir(kVariavelDaPastaTemporaria, tmp.string());
    processo = Processo::Iniciar(opcoes);
  }
  processo->FecharEntrada();
  Saida saida;
  std::thread erros([&] { saida.erros = LerTudo(processo->Erros()); });
  std::string texto = LerTudo(processo->Saida());
  erros.join();
  processo->Esperar();
  saida.tempo = std::chrono::steady_clock::now() - inicio;
  saida.codigo = processo->CodigoDeSaida();
  std::istringstream linhas(texto);
  for (std::string linha; std::getline(linhas, linha);) saida.linhas.push_back(linha);
  return saida;
}

class ModoSemJanela : public ::testing::Test {
 protected:
  Saida Rodar(const fs::path& pasta, const std::string& origem, bool verificar, bool jogar, int limite) {
    fs::create_directories(raiz / "tmp");
    return SemJanelaEmOutroProcesso(pasta, origem, verificar, jogar, limite, raiz / "tmp");
  }
  // Builds and publishes the stand-in game with one data file.
  Publicada Publicar(const std::string& versao) {
    const fs::path build = raiz / ("build-" + versao);
    PorBuildDoJogo(build, 1);
    return PublicarBuild(build, raiz / ("pub-" + versao), versao);
  }
  PastaTemporaria raiz;
};

// The last line is the summary; every line before it is a progress line,
// never the same twice in a row.
void ConferirProgresso(const Saida& saida) {
  const std::regex progresso(R"([^:]+(: (conferindo|baixando|montando|trocando|pronto) (0|[1-9]0|100)%)?)");
  for (size_t i = 0; i + 1 < saida.linhas.size(); ++i) {
    EXPECT_TRUE(std::regex_match(saida.linhas[i], progresso)) << saida.linhas[i];
    if (i > 0) {
      EXPECT_NE(saida.linhas[i], saida.linhas[i - 1]);
    }
  }
}

TEST_F(ModoSemJanela, LinhaDeResumoECodigo) {
  const Publicada publicada = Publicar("1.0");
  ServidorDeTeste servidor;
  servidor.Pasta(publicada.pasta.string());
  const std::string pedaco = publicada.Pedaco("dados/a.bin");

  struct Caso {
    std::string nome;
    std::function<fs::path()> pasta;
    std::string origem;
    std::string resumo;  // regex of the last line
    int codigo;
  };
  const std::vector<Caso> casos = {
      {"baixa e fica pronto",
       [&] {
         // The chunk comes late, so the download shows in progress lines.
         servidor.Roteiro(pedaco, {ServidorDeTeste::Arquivo(publicada.Bytes(pedaco)).Atrasar(700ms)});
         fs::create_directories(raiz / "nova");
         return raiz / "nova";
       },
       servidor.Endereco(), R"(Pronto: Pronto para jogar\.  \(versão 1\.0, \d+\.\d s\))", 0},
      {"em dia", [&] { return raiz / "nova"; }, servidor.Endereco(),
       R"(Pronto: Pronto para jogar\.  \(versão 1\.0, \d+\.\d s\))", 0},
      {"sem origem, instalado",
       [&] {
         PorJogo(raiz / "so-jogo", "");
         return raiz / "so-jogo";
       },
       "", R"(SemConexao: Pronto para jogar\. Sem servidor de atualização configurado\. \(versão , \d+\.\d s\))", 1},
      {"sem origem, sem jogo",
       [&] {
         fs::create_directories(raiz / "vazia");
         return raiz / "vazia";
       },
       "",
       R"(Erro: Sem servidor de atualização\. O launcher\.json da pasta do jogo não diz de onde baixar\. )"
       R"(\(versão , \d+\.\d s\))",
       1},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    Saida saida = Rodar(caso.pasta(), caso.origem, false, false, 0);
    EXPECT_EQ(saida.codigo, caso.codigo) << saida.erros;
    ASSERT_FALSE(saida.linhas.empty());
    EXPECT_TRUE(std::regex_match(saida.linhas.back(), std::regex(caso.resumo))) << saida.linhas.back();
    ConferirProgresso(saida);
    if (caso.nome == "baixa e fica pronto") {
      EXPECT_THAT(saida.linhas, ::testing::Contains(::testing::StartsWith("Baixando atualização")));
    }
  }
}

// With --jogar the game starts even without an update server (SemConexao);
// its output comes through and its end is reported.
TEST_F(ModoSemJanela, Jogar) {
  struct Caso {
    std::string nome;
    std::optional<std::string> roteiro;  // the game's script; absent: no game
    int limite;
    std::vector<std::string> depoisDeAberto;  // lines after "jogar: aberto", in any order
    int codigo;
  };
  const std::vector<Caso> casos = {
      {"sai sozinho com 3", "saida=olá\nerros=ruim\ncru=sem fim de linha\ncodigo=3\n", 5,
       {"[jogo] olá", "[jogo] ruim", "[jogo] sem fim de linha", "jogar: o processo saiu com 3"}, 0},
      {"fechado no limite com o que abriu", "saida=dormindo\npid=pid.txt\nfilho=filho.txt\ndormir=60000\n", 2,
       {"[jogo] dormindo", "jogar: fechei o jogo depois de 2 s (o limite do teste)"}, 0},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    fs::path pasta = raiz / caso.nome;
    PorJogo(pasta, *caso.roteiro);
    Saida saida = Rodar(pasta, "", false, true, caso.limite);
    EXPECT_EQ(saida.codigo, caso.codigo) << saida.erros;
    // The game's echoed lines may come before or after "jogar: aberto": they
    // arrive on threads of their own. What follows the summary is the
    // "aberto" line and the rest, in any order.
    auto resumo = std::find_if(saida.linhas.begin(), saida.linhas.end(),
                               [](const std::string& l) { return l.starts_with("SemConexao: "); });
    ASSERT_NE(resumo, saida.linhas.end()) << ::testing::PrintToString(saida.linhas);
    auto aberto = std::find_if(resumo, saida.linhas.end(),
                               [](const std::string& l) { return l.starts_with("jogar: aberto, processo "); });
    ASSERT_NE(aberto, saida.linhas.end()) << ::testing::PrintToString(saida.linhas);
    EXPECT_TRUE(std::regex_match(*aberto, std::regex(R"(jogar: aberto, processo \d+)")));
    std::vector<std::string> depois(resumo + 1, saida.linhas.end());
    depois.erase(depois.begin() + (aberto - resumo - 1));
    EXPECT_THAT(depois, ::testing::UnorderedElementsAreArray(caso.depoisDeAberto));
    if (fs::exists(pasta / "filho.txt")) {
      int jogo = IdEscrito(pasta / "pid.txt"), filho = IdEscrito(pasta / "filho.txt");
      EXPECT_EQ(*aberto, "jogar: aberto, processo " + std::to_string(jogo));
      EXPECT_TRUE(Acabou(jogo));
      EXPECT_TRUE(Acabou(filho));
      EXPECT_LT(saida.tempo, 10s);
    }
  }
}

TEST_F(ModoSemJanela, JogarSemOJogo) {
  fs::create_directories(raiz / "vazia");
  Saida saida = Rodar(raiz / "vazia", "", false, true, 5);
  EXPECT_EQ(saida.codigo, 1);
  ASSERT_FALSE(saida.linhas.empty());
  EXPECT_EQ(saida.linhas.back(), "jogar: não abriu");
}

// Without a limit the launcher waits 10 s and leaves a running game running,
// and the game goes on when it writes after the launcher has gone.
TEST_F(ModoSemJanela, JogarSemLimiteDeixaOJogoAberto) {
  fs::path pasta = raiz / "jogo";
  PorJogo(pasta, "pid=pid.txt\ndormir=13000\nsaida=depois\nerros=depois\npid=marca.txt\ndormir=60000\n");
  Saida saida = Rodar(pasta, "", false, true, 0);
  int jogo = IdEscrito(pasta / "pid.txt");
  EXPECT_EQ(saida.codigo, 0) << saida.erros;
  ASSERT_FALSE(saida.linhas.empty());
  EXPECT_EQ(saida.linhas.back(), "jogar: aberto, processo " + std::to_string(jogo));
  EXPECT_GE(saida.tempo, 10s);
  // Written once nobody reads the game's output any more.
  EXPECT_THAT(saida.linhas, ::testing::Not(::testing::Contains("[jogo] depois")));
  EXPECT_EQ(IdEscrito(pasta / "marca.txt", 20s), jogo);
  EXPECT_TRUE(Vivo(jogo));
  OpcoesDeProcesso matar;
#ifdef _WIN32
  matar.Programa = *LerVariavel("SystemRoot") + "\\System32\\taskkill.exe";
  matar.Argumentos = {"/F", "/PID", std::to_string(jogo)};
#else
  matar.Programa = "/bin/kill";
  matar.Argumentos = {"-9", std::to_string(jogo)};
#endif
  Processo::Iniciar(matar)->Esperar();
  EXPECT_TRUE(Acabou(jogo));
}

// A disk that fills up during the update, on a real small disk where this
// machine lets a test mount one: the summary says that the disk is full, not
// that the connection dropped, and the log keeps the system's own words.
TEST_F(ModoSemJanela, DiscoCheioDeVerdade) {
  const Publicada publicada = Publicar("1.0");
  const fs::path pasta = raiz / "pequena";
  fs::create_directories(pasta);
  fs::create_directories(raiz / "tmp");
  // The server starts in the child: a child forked while the server's threads
  // run could find a lock of theirs held and wait for it forever.
  DiscoPequeno(pasta.string(), 64 << 10, [&] {
    ServidorDeTeste servidor;
    servidor.Pasta(publicada.pasta.string());
    const Saida saida = SemJanelaEmOutroProcesso(pasta, servidor.Endereco(), false, false, 0, raiz / "tmp");
    EXPECT_EQ(saida.codigo, 1);
    ASSERT_FALSE(saida.linhas.empty()) << saida.erros;
    EXPECT_THAT(saida.linhas.back(),
                ::testing::StartsWith(
                    "Erro: A atualização não terminou. O disco está cheio. Libere espaço e tente de novo. (versão "));
  });
  if (IsSkipped()) return;
  const std::string log = LerArquivo(raiz / "tmp" / "Ember Loom Launcher.log");
  EXPECT_THAT(log, ::testing::HasSubstr(" atualização: FalhaDeArquivo: "));
  EXPECT_THAT(log, ::testing::HasSubstr(std::generic_category().message(ENOSPC)));
}

}  // namespace
