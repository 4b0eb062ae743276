#include "Plataforma/TravaNomeada.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "Plataforma/Processo.hpp"
#include "apoio/Falhas.hpp"
#include "apoio/VariavelDeAmbiente.hpp"
#include "apoio/PastaTemporaria.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

#ifdef _WIN32
// The system's mutexes are one name space for the whole logon: each test
// process has names of its own.
const std::string kNome = "Local\\EmberLoomTeste/" + std::to_string(Processos::IdDoProcesso());
#else
constexpr const char* kNome = "Local\\EmberLoomTeste/0123456789abcdef";
constexpr const char* kArquivo = "Local-EmberLoomTeste-0123456789abcdef";
#endif

// The lock as another process sees it: on Linux the system's own flock tool
// on the lock file, on Windows the test child trying the mutex.
class TravaNomeadaTeste : public testing::Test {
 protected:
#ifdef _WIN32
  static OpcoesDeProcesso Filho(std::vector<std::string> argumentos) {
    OpcoesDeProcesso opcoes;
    opcoes.Programa = FILHO_DE_TESTE;
    opcoes.Argumentos = std::move(argumentos);
    return opcoes;
  }
  // Takes the lock in another process, which says "pronto" and holds it.
  static OpcoesDeProcesso Dono() { return Filho({"travar", kNome}); }
  static OpcoesDeProcesso Dorminhoco() { return Filho({"dormir"}); }
  int OutroTenta() const {
    auto processo = Processo::Iniciar(Filho({"tentar", kNome}));
    processo->Esperar();
    return processo->CodigoDeSaida();
  }
#else
  void SetUp() override {
    if (!fs::exists("/usr/bin/flock")) GTEST_SKIP() << "sem /usr/bin/flock";
  }
  std::string Arquivo() const { return pasta_.Texto() + "/" + kArquivo; }

  OpcoesDeProcesso Dono() const {
    OpcoesDeProcesso opcoes;
    opcoes.Programa = "/usr/bin/flock";
    opcoes.Argumentos = {"-x", "-n", Arquivo(), "/bin/sh", "-c", "echo pronto; sleep 100"};
    return opcoes;
  }
  static OpcoesDeProcesso Dorminhoco() {
    OpcoesDeProcesso opcoes;
    opcoes.Programa = "/bin/sleep";
    opcoes.Argumentos = {"100"};
    return opcoes;
  }
  // Exit code of a bare try of the other process (0 took it, 1 refused).
  int OutroTenta() const {
    OpcoesDeProcesso opcoes;
    opcoes.Programa = "/usr/bin/flock";
    opcoes.Argumentos = {"-x", "-n", Arquivo(), "true"};
    auto processo = Processo::Iniciar(opcoes);
    processo->Esperar();
    return processo->CodigoDeSaida();
  }

  PastaTemporaria pasta_;
  VariavelDeAmbiente execucao_{"XDG_RUNTIME_DIR", pasta_.Texto()};
#endif
};

TEST_F(TravaNomeadaTeste, OutroProcessoSeguraEAoMorrerSolta) {
  TravaNomeada trava(kNome);
#ifndef _WIN32
  ASSERT_TRUE(fs::exists(Arquivo()));
#endif

  OpcoesDeProcesso opcoes = Dono();
  opcoes.Tubos = true;
  opcoes.GrupoProprio = true;
  auto dono = Processo::Iniciar(opcoes);
  char c = 0;
  ASSERT_EQ(dono->Saida().Ler(&c, 1), 1u);
  ASSERT_EQ(c, 'p');

  EXPECT_FALSE(trava.Tentar(0ms));
  EXPECT_FALSE(trava.Tentar(120ms));

  // A holder that dies without letting go leaves the lock to the next one.
  dono->MatarArvore();
  dono->Esperar();
  EXPECT_TRUE(trava.Tentar(30s));
  EXPECT_EQ(OutroTenta(), 1);
}

TEST_F(TravaNomeadaTeste, QuemSeguraRecusaOsOutros) {
  {
    TravaNomeada trava(kNome);
    ASSERT_TRUE(trava.Tentar(0ms));
    EXPECT_TRUE(trava.Tentar(0ms));  // held already
    EXPECT_EQ(OutroTenta(), 1);
    // A second object excludes the first even within one process.
    TravaNomeada outra(kNome);
    EXPECT_FALSE(outra.Tentar(60ms));

    trava.Soltar();
    EXPECT_EQ(OutroTenta(), 0);
    EXPECT_TRUE(outra.Tentar(0ms));
    EXPECT_FALSE(trava.Tentar(0ms));
  }
  // Leaving the block destroyed outra while it held the lock, and that released it.
  EXPECT_EQ(OutroTenta(), 0);
}

TEST_F(TravaNomeadaTeste, ProgramasIniciadosNaoHerdamATrava) {
  std::unique_ptr<Processo> filho;
  {
    TravaNomeada trava(kNome);
    ASSERT_TRUE(trava.Tentar(0ms));
    filho = Processo::Iniciar(Dorminhoco());
  }
  EXPECT_EQ(OutroTenta(), 0);
  filho->MatarArvore();
  filho->Esperar();
}

}  // namespace
