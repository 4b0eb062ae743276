// The workflow's object: its derived values, the still picture, the process
// scan and starting the game. The run itself is in TrabalhoRodarTeste.cpp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>

#include "Nucleo/ApoioDoTrabalho.hpp"
#include "Plataforma/Processo.hpp"
#include "apoio/SoNoLinux.hpp"
#include "apoio/VariavelDeAmbiente.hpp"

namespace {

using namespace std::chrono_literals;

// The numbers are fixed along with the names, so reordering the enumerators fails here even when
// every name still matches.
TEST(EstadoDoLauncher, ValoresENomes) {
  struct Caso {
    EstadoDoLauncher estado;
    int32_t valor;
    std::string_view nome;
  };
  const Caso casos[] = {
      {EstadoDoLauncher::Conferindo, 0, "Conferindo"},
      {EstadoDoLauncher::Baixando, 1, "Baixando"},
      {EstadoDoLauncher::Pronto, 2, "Pronto"},
      {EstadoDoLauncher::AtualizacaoPendente, 3, "AtualizacaoPendente"},
      {EstadoDoLauncher::SemConexao, 4, "SemConexao"},
      {EstadoDoLauncher::Erro, 5, "Erro"},
  };
  for (const Caso& caso : casos) {
    EXPECT_EQ(static_cast<int32_t>(caso.estado), caso.valor);
    EXPECT_EQ(NomeDoEstado(caso.estado), caso.nome);
  }
}

TEST(Trabalho, ComecaParadoEConferindo) {
  PastaTemporaria pasta;
  Trabalho trabalho(pasta.Texto(), std::nullopt);
  Trabalho::Leitura l = trabalho.Ler();
  EXPECT_EQ(l.Estado, EstadoDoLauncher::Conferindo);
  EXPECT_EQ(l.Titulo, "Conferindo o jogo");
  EXPECT_EQ(l.Detalhe, "Um momento.");
  EXPECT_EQ(l.Progresso, Progresso{});
  EXPECT_FALSE(trabalho.Ocupado());
  EXPECT_FALSE(trabalho.PodeJogar());
  EXPECT_EQ(trabalho.VersaoInstalada(), "");
  EXPECT_EQ(trabalho.VersaoDisponivel(), "");
  EXPECT_EQ(trabalho.BytesParaBaixar(), 0);
  EXPECT_FALSE(trabalho.ReiniciarLauncher());
  EXPECT_EQ(trabalho.Tarefa(), nullptr);
  EXPECT_EQ(trabalho.Cancelamento(), nullptr);
}

TEST(Trabalho, Percentual) {
  struct Caso {
    int64_t feito, total;
    int32_t esperado;
  };
  const Caso casos[] = {{5, 0, 0}, {1, 3, 33}, {7, 5, 100}, {-1, 3, 0}, {3, 3, 100}, {0, -4, 0}};
  PastaTemporaria pasta;
  Trabalho trabalho(pasta.Texto(), std::nullopt);
  for (const Caso& caso : casos) {
    trabalho.AoProgredir(Progresso{Progresso::kMontando, caso.feito, caso.total, std::nullopt});
    EXPECT_EQ(trabalho.Percentual(), caso.esperado) << caso.feito << "/" << caso.total;
    EXPECT_EQ(trabalho.Ler().Percentual, caso.esperado);
  }
}

Progresso Baixando(int64_t feito) { return Progresso{Progresso::kBaixando, feito, 10'000'000, std::nullopt}; }

TEST(Trabalho, BytesPorSegundoDasAmostras) {
  struct Caso {
    std::string nome;
    std::vector<std::pair<double, int64_t>> amostras;
    double esperado;
  };
  const std::vector<Caso> casos = {
      {"nenhuma", {}, 0},
      {"uma", {{1.0, 500}}, 0},
      {"mesmo instante", {{3.0, 100}, {3.0, 900}}, 0},
      {"1,5 s", {{10.0, 1'000'000}, {11.5, 4'000'000}}, 2'000'000},
      {"um segundo", {{4.0, 0}, {5.0, 250'000}}, 250'000},
      // A transfer's first blocks come at once: no rate from them alone.
      {"menos de um segundo", {{0.0, 0}, {0.004, 114'688}, {0.999, 400'000}}, 0},
      {"menos bytes na mais nova", {{1.0, 4'000}, {2.0, 1'000}}, 0},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    PastaTemporaria pasta;
    Trabalho trabalho(pasta.Texto(), std::nullopt);
    for (const auto& [segundos, feito] : caso.amostras) trabalho.AoProgredir(Baixando(feito), segundos);
    EXPECT_DOUBLE_EQ(trabalho.BytesPorSegundo(), caso.esperado);
  }
}

TEST(Trabalho, AmostrasDosUltimosSegundos) {
  using Amostras = std::vector<Trabalho::Amostra>;
  struct Caso {
    std::string nome;
    std::vector<std::pair<double, Progresso>> relatos;
    Amostras ficam;
    Progresso mostrado;  // the newest report made, whatever the order applied
  };
  const std::vector<Caso> casos = {
      // The last sample at or before the window's start stays: the rate counts from it.
      {"janela de 1,5 s e a amostra de antes dela",
       {{0.0, Baixando(0)}, {1.0, Baixando(10)}, {2.0, Baixando(20)}, {2.4, Baixando(24)}},
       {{0.0, 0}, {1.0, 10}, {2.0, 20}, {2.4, 24}},
       Baixando(24)},
      {"a de antes muda com a janela",
       {{0.0, Baixando(0)}, {1.0, Baixando(10)}, {2.0, Baixando(20)}, {2.4, Baixando(24)}, {2.5, Baixando(25)}},
       {{1.0, 10}, {2.0, 20}, {2.4, 24}, {2.5, 25}},
       Baixando(25)},
      // Reports applied out of order: each sample in its place by the time it was made.
      {"fora de ordem",
       {{1.0, Baixando(10)}, {0.2, Baixando(2)}, {2.0, Baixando(20)}, {1.8, Baixando(18)}},
       {{0.2, 2}, {1.0, 10}, {1.8, 18}, {2.0, 20}},
       Baixando(20)},
      {"atrasada e velha demais",
       {{0.0, Baixando(0)}, {1.0, Baixando(10)}, {2.0, Baixando(20)}, {3.0, Baixando(30)}, {0.5, Baixando(5)}},
       {{1.0, 10}, {2.0, 20}, {3.0, 30}},
       Baixando(30)},
      {"nunca menos de duas", {{0.0, Baixando(0)}, {10.0, Baixando(100)}}, {{0.0, 0}, {10.0, 100}}, Baixando(100)},
      {"outras fases não mexem",
       {{0.0, Baixando(0)},
        {1.0, Baixando(10)},
        {5.0, Progresso{Progresso::kMontando, 1, 2, "a"}},
        {6.0, Progresso{Progresso::kTrocando, 1, 1, "a"}},
        {7.0, Progresso{Progresso::kPronto, 1, 1, std::nullopt}},
        {8.0, Progresso{"Baixando", 50, 100, std::nullopt}}},
       {{0.0, 0}, {1.0, 10}},
       Progresso{"Baixando", 50, 100, std::nullopt}},
      // A report made at the same instant as the one kept replaces it.
      {"mesmo instante", {{1.0, Baixando(10)}, {1.0, Baixando(11)}}, {{1.0, 10}, {1.0, 11}}, Baixando(11)},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    PastaTemporaria pasta;
    Trabalho trabalho(pasta.Texto(), std::nullopt);
    for (const auto& [segundos, relato] : caso.relatos) trabalho.AoProgredir(relato, segundos);
    EXPECT_EQ(trabalho.Amostras(), caso.ficam);
    EXPECT_EQ(trabalho.Progresso(), caso.mostrado);
  }
}

// A report of the previous run applied after `Comecar` (they are applied
// asynchronously) adds no sample: the new run's rate counts from its own.
TEST(Trabalho, ComecarRecomecaAsAmostras) {
  PastaTemporaria pasta;
  Trabalho trabalho(pasta.Texto(), std::nullopt);
  const double antes = trabalho.Relogio().Segundos();
  trabalho.AoProgredir(Baixando(100), antes);
  trabalho.Comecar(false);
  trabalho.Tarefa()->Esperar();
  EXPECT_THAT(trabalho.Amostras(), ::testing::IsEmpty());
  trabalho.AoProgredir(Baixando(200), antes);
  EXPECT_THAT(trabalho.Amostras(), ::testing::IsEmpty());
  EXPECT_EQ(trabalho.Progresso(), Baixando(200));  // the report itself is kept
  const double depois = trabalho.Relogio().Segundos();
  trabalho.AoProgredir(Baixando(300), depois);
  EXPECT_EQ(trabalho.Amostras(), (std::vector<Trabalho::Amostra>{{depois, 300}}));
}

TEST(Trabalho, AmostraTomaOTempoDoRelogio) {
  PastaTemporaria pasta;
  Trabalho trabalho(pasta.Texto(), std::nullopt);
  // With no time passed in, AoProgredir stamps the sample from the object's own clock, so the
  // stamp has to fall between a reading taken before the call and one taken after it.
  double antes = trabalho.Relogio().Segundos();
  trabalho.AoProgredir(Baixando(5));
  double depois = trabalho.Relogio().Segundos();
  auto amostras = trabalho.Amostras();
  ASSERT_EQ(amostras.size(), 1u);
  EXPECT_GE(amostras[0].first, antes);
  EXPECT_LE(amostras[0].first, depois);
}

TEST(Trabalho, Simular) {
  struct Caso {
    EstadoDoLauncher estado;
    int64_t taxa;
    bool ocupado;
    bool podeJogar;
  };
  const Caso casos[] = {
      {EstadoDoLauncher::Conferindo, 0, true, false},
      {EstadoDoLauncher::Baixando, 6'500'000, true, false},
      {EstadoDoLauncher::Pronto, 0, false, true},
      {EstadoDoLauncher::AtualizacaoPendente, 0, false, false},
      {EstadoDoLauncher::SemConexao, 0, false, false},
      {EstadoDoLauncher::Erro, 0, false, false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(NomeDoEstado(caso.estado));
    PastaTemporaria pasta;  // no game in it
    Trabalho trabalho(pasta.Texto(), std::nullopt);
    trabalho.AoProgredir(Baixando(1), 0.5);
    const Progresso relato{Progresso::kBaixando, 40'000'000, 100'000'000, std::nullopt};
    trabalho.Simular(caso.estado, "Baixando atualização", "95,4 MB para baixar.", relato, "1.4.2", caso.taxa);
    EXPECT_TRUE(trabalho.Simulado());
    Trabalho::Leitura l = trabalho.Ler();
    EXPECT_EQ(l.Estado, caso.estado);
    EXPECT_EQ(l.Titulo, "Baixando atualização");
    EXPECT_EQ(l.Detalhe, "95,4 MB para baixar.");
    EXPECT_EQ(l.Progresso, relato);
    EXPECT_EQ(l.Percentual, 40);
    EXPECT_EQ(trabalho.VersaoInstalada(), "1.4.2");
    EXPECT_EQ(trabalho.VersaoDisponivel(), "1.4.2");
    EXPECT_DOUBLE_EQ(trabalho.BytesPorSegundo(), static_cast<double>(caso.taxa));
    EXPECT_EQ(trabalho.Ocupado(), caso.ocupado);
    EXPECT_EQ(trabalho.PodeJogar(), caso.podeJogar);
    EXPECT_EQ(trabalho.Tarefa(), nullptr);
    EXPECT_EQ(trabalho.BytesParaBaixar(), 0);
  }
}

// A game process started for the tests, killed with its group at the end.
class JogoRodando {
 public:
  // Returns only once the process list shows the new game, so a scan made right after construction
  // can find it. After 10 s without it the test is marked as failed, but the object still exists
  // and its destructor still ends the process.
  explicit JogoRodando(const fs::path& pasta) {
    PorJogo(pasta, "dormir=30000\n");
    OpcoesDeProcesso opcoes;
    opcoes.Programa = (pasta / "Tessarine.exe").string();
    opcoes.PastaDeTrabalho = pasta.string();
    opcoes.GrupoProprio = true;
    processo_ = Processo::Iniciar(opcoes);
    // The scan sees the process only once it runs the game's executable.
    auto ate = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < ate) {
      // Another game of the same name may be running, as in ProcuraOJogoDaPasta, so the process id
      // decides and not the name alone.
      for (const auto& p : Processos::ListarPorNome("Tessarine")) {
        if (p.Id == processo_->Id()) return;
      }
      std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "o jogo não apareceu";
  }
  ~JogoRodando() {
    // Kill first, then wait: waiting alone would last as long as the game sleeps. Tests declare
    // this object after their temporary folder, so the process has ended before the folder is
    // destroyed.
    processo_->MatarArvore();
    processo_->Esperar();
  }

 private:
  std::unique_ptr<Processo> processo_;
};

TEST(Trabalho, ProcuraOJogoDaPasta) {
  SO_NO_LINUX(kSemLigacoes);
  PastaTemporaria raiz;
  PorJogo(raiz / "este", "");
  fs::create_directory_symlink(raiz / "este", raiz / "atalho");
  fs::create_directory_symlink(raiz.Caminho(), raiz / "acima");
  JogoRodando outro(raiz / "outro");
  {
    // A game of another folder does not count.
    Trabalho trabalho((raiz / "este").string(), std::nullopt);
    EXPECT_FALSE(trabalho.ProcuraJogo());
  }
  JogoRodando jogo(raiz / "este");
  struct Caso {
    std::string nome;
    fs::path pasta;
  };
  const std::vector<Caso> casos = {
      {"a mesma pasta", raiz / "este"},
      {"com separador no fim", fs::path((raiz / "este").string() + "/")},
      {"por uma ligação", raiz / "atalho"},
      {"por uma ligação mais acima", raiz / "acima" / "este"},
      // A folder that exists only in other letter case here, as a path given
      // in other case names the folder on Windows: the text is compared
      // without regard to letter case.
      {"outra caixa", raiz / "ESTE"},
  };
  for (const Caso& caso : casos) {
    Trabalho trabalho(caso.pasta.string(), std::nullopt);
    EXPECT_TRUE(trabalho.ProcuraJogo()) << caso.nome;
  }
}

TEST(Trabalho, JogoAbertoProcuraUmaVezPorSegundo) {
  PastaTemporaria raiz;
  PorJogo(raiz / "jogo", "");
  Trabalho trabalho((raiz / "jogo").string(), std::nullopt);
  // Read before the first scan, so both waits below count from a moment no later than that scan;
  // the extra 0.05 s in the second covers the small gap between the two.
  const double primeira = trabalho.Relogio().Segundos();
  EXPECT_FALSE(trabalho.JogoAberto());  // the first call scans at once
  // Started after the first scan, so at 0.5 s a false answer can only be the remembered one, as
  // the game is already running by then.
  JogoRodando jogo(raiz / "jogo");
  while (trabalho.Relogio().Segundos() < primeira + 0.5) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(trabalho.JogoAberto());  // the cached result
  while (trabalho.Relogio().Segundos() < primeira + 1.05) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(trabalho.JogoAberto());  // a new scan
  EXPECT_FALSE(trabalho.PodeJogar());  // playing needs the game closed (and a state to play from)
}

TEST(Trabalho, PodeJogar) {
  PastaTemporaria raiz;
  struct Caso {
    std::string nome;
    bool jogo;
    EstadoDoLauncher estado;
    bool pode;
  };
  // Playing needs both an installed game and a state that permits it. SemConexao permits it, so an
  // installed game can still be opened offline, while AtualizacaoPendente blocks it even with the
  // game in place.
  const std::vector<Caso> casos = {
      {"pronto", true, EstadoDoLauncher::Pronto, true},
      {"sem conexão", true, EstadoDoLauncher::SemConexao, true},
      {"sem o jogo", false, EstadoDoLauncher::Pronto, false},
      {"atualização pendente", true, EstadoDoLauncher::AtualizacaoPendente, false},
      {"erro", true, EstadoDoLauncher::Erro, false},
      {"conferindo", true, EstadoDoLauncher::Conferindo, false},
  };
  int n = 0;
  for (const Caso& caso : casos) {
    // A new numbered folder for each case, so a game placed by one case is not found by the next.
    fs::path pasta = raiz / std::to_string(++n);
    fs::create_directories(pasta);
    if (caso.jogo) PorJogo(pasta, "");
    Trabalho trabalho(pasta.string(), std::nullopt);
    trabalho.Por(caso.estado, "t", "d");
    EXPECT_EQ(trabalho.JogoInstalado(), caso.jogo) << caso.nome;
    EXPECT_EQ(trabalho.PodeJogar(), caso.pode) << caso.nome;
  }
  // A folder named like the game's executable is no game.
  fs::create_directories(raiz / "pasta" / "Tessarine.exe");
  EXPECT_FALSE(Trabalho((raiz / "pasta").string(), std::nullopt).JogoInstalado());
}

class TrabalhoJogar : public ::testing::Test {
 protected:
  // A log that was never created reads as empty text, so tests can compare the result without
  // first looking for the file.
  std::string Log() const {
    fs::path arquivo = log_ / "Ember Loom Launcher.log";
    return fs::exists(arquivo) ? LerArquivo(arquivo) : "";
  }
  PastaTemporaria raiz;

 private:
  PastaTemporaria log_;
  VariavelDeAmbiente tmp_{kVariavelDaPastaTemporaria, log_.Texto()};
};

TEST_F(TrabalhoJogar, SemOExecutavelNadaMuda) {
  Trabalho trabalho(raiz.Texto(), std::nullopt);
  trabalho.Por(EstadoDoLauncher::SemConexao, "Pronto para jogar", "x");
  // A missing executable is not treated as a failed start: the state and title set above stay, and
  // nothing is logged. The next test has the file present, and there the state does change to
  // Erro.
  EXPECT_EQ(trabalho.Jogar(false), nullptr);
  EXPECT_EQ(trabalho.Estado(), EstadoDoLauncher::SemConexao);
  EXPECT_EQ(trabalho.Titulo(), "Pronto para jogar");
  EXPECT_EQ(Log(), "");
}

TEST_F(TrabalhoJogar, ExecutavelQueNaoAbre) {
  // Present, but no program the system can start.
  EscreverArquivo(raiz / "Tessarine.exe", "isto não é um programa");
  fs::permissions(raiz / "Tessarine.exe", fs::perms::owner_all | fs::perms::group_read);
  Trabalho trabalho(raiz.Texto(), std::nullopt);
  trabalho.Por(EstadoDoLauncher::Pronto, "Pronto para jogar", "");
  EXPECT_EQ(trabalho.Jogar(true), nullptr);
  Trabalho::Leitura l = trabalho.Ler();
  EXPECT_EQ(l.Estado, EstadoDoLauncher::Erro);
  EXPECT_EQ(l.Titulo, "O jogo não abriu");
  EXPECT_EQ(l.Detalhe, "Use Verificar arquivos.");
  EXPECT_TRUE(EhTextoDoTrabalho(l.Titulo) && EhTextoDoTrabalho(l.Detalhe));
  const std::string log = Log();
  EXPECT_TRUE(std::regex_match(log, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d jogar: .+\r\n)"))) << log;
}

TEST_F(TrabalhoJogar, AbreNaPastaSemArgumentosNumGrupoProprio) {
  // The game writes where it runs and what it was given.
  PorJogo(raiz.Caminho(), "argumentos=argumentos.txt\npid=pid.txt\ndormir=30000\n");
  Trabalho trabalho(raiz.Texto(), std::nullopt);
  trabalho.Por(EstadoDoLauncher::Pronto, "Pronto para jogar", "");
  std::shared_ptr<Processo> jogo = trabalho.Jogar(false);
  ASSERT_NE(jogo, nullptr);
  EXPECT_EQ(IdEscrito(raiz / "pid.txt"), jogo->Id());  // "pid.txt" is relative: the folder is its working folder
  EXPECT_EQ(LerArquivo(raiz / "argumentos.txt"), "");  // as the game itself was handed them
#ifndef _WIN32  // the command line and the process group as /proc shows them
  std::ifstream cmdline("/proc/" + std::to_string(jogo->Id()) + "/cmdline");
  std::string linha((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  EXPECT_EQ(linha, (raiz / "Tessarine.exe").string() + '\0');
  std::ifstream stat("/proc/" + std::to_string(jogo->Id()) + "/stat");
  std::string texto;
  std::getline(stat, texto);
  std::istringstream campos(texto.substr(texto.rfind(')') + 2));
  std::string estado;
  int pai = 0, grupo = 0;
  campos >> estado >> pai >> grupo;
  EXPECT_EQ(grupo, jogo->Id());
#endif
  jogo->MatarArvore();
  EXPECT_TRUE(jogo->Esperar(10s));
  EXPECT_EQ(trabalho.Estado(), EstadoDoLauncher::Pronto);
}

}  // namespace
