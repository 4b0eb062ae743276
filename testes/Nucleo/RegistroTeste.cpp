#include "Nucleo/Registro.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Escritor.hpp"
#include "Plataforma/Falha.hpp"
#include "apoio/ArquivosEspeciais.hpp"
#include "apoio/NoFilho.hpp"
#include "apoio/PastaTemporaria.hpp"
#include "apoio/SemRoot.hpp"
#include "apoio/VariavelDeAmbiente.hpp"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class RegistroTeste : public ::testing::Test {
 protected:
  std::string Log() const { return LerArquivo(pasta / "Ember Loom Launcher.log"); }
  PastaTemporaria pasta;
  VariavelDeAmbiente tmpdir{kVariavelDaPastaTemporaria, pasta.Texto()};
};

// The stamp is 20 characters long: 10 for the date, a space, 8 for the time and another space. The
// tests below skip it by that number.
const std::regex kCarimbo(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} )");

TEST_F(RegistroTeste, CaminhoFicaNaPastaTemporaria) {
  EXPECT_EQ(Registro::Caminho(), (pasta / "Ember Loom Launcher.log").string());
}

TEST_F(RegistroTeste, LinhasTemCarimboTextoECrLf) {
  struct Caso {
    std::string texto;
    std::string esperado;  // what follows the time stamp
  };
  const std::vector<Caso> casos = {
      {"manifesto: a assinatura do manifesto não confere", "manifesto: a assinatura do manifesto não confere\r\n"},
      {"", "\r\n"},
      {"erro: Falha\r\n   em X.cpp:1", "erro: Falha\r\n   em X.cpp:1\r\n"},
  };
  std::string esperado;
  for (const auto& caso : casos) Registro::Escrever(caso.texto);
  std::string log = Log();
  ASSERT_FALSE(log.starts_with("\xEF\xBB\xBF"));
  size_t pos = 0;
  for (const auto& caso : casos) {
    std::string resto = log.substr(pos);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(resto, m, kCarimbo)) << resto;
    ASSERT_EQ(m.position(0), 0);
    EXPECT_EQ(resto.substr(20, caso.esperado.size()), caso.esperado);
    pos += 20 + caso.esperado.size();
  }
  EXPECT_EQ(pos, log.size());
  // Only the first physical line of a multi-line text carries a stamp.
  EXPECT_EQ(LinhasCrLf(log)[3], "   em X.cpp:1");
}

TEST_F(RegistroTeste, AcrescentaSemApagar) {
  pasta.Escrever("Ember Loom Launcher.log", "antes\r\n");
  Registro::Escrever("depois");
  auto linhas = LinhasCrLf(Log());
  ASSERT_EQ(linhas.size(), 2u);
  EXPECT_EQ(linhas[0], "antes");
  EXPECT_TRUE(linhas[1].ends_with(" depois"));
}

TEST_F(RegistroTeste, PastaTemporariaAusenteNaoFalha) {
  DefinirVariavel(kVariavelDaPastaTemporaria, (pasta / "nao-existe").string());
  EXPECT_NO_THROW(Registro::Escrever("perdida"));
  EXPECT_FALSE(Arquivos::ExisteArquivo((pasta / "nao-existe" / "Ember Loom Launcher.log").string()));
}

TEST_F(RegistroTeste, OutroEscritorSegurandoOArquivoDerrubaALinha) {
  Registro::Escrever("primeira");
  {
    Escritor outro(Registro::Caminho(), Escritor::Modo::Acrescentar, /*exclusivo=*/true);
    EXPECT_NO_THROW(Registro::Escrever("perdida"));
  }
  Registro::Escrever("terceira");
  auto linhas = LinhasCrLf(Log());
  ASSERT_EQ(linhas.size(), 2u);
  EXPECT_TRUE(linhas[1].ends_with(" terceira"));
}

TEST_F(RegistroTeste, AcessoRecusadoChegaAoChamador) {
  pasta.Escrever("Ember Loom Launcher.log", "");
  // The folder is opened to everyone so that only the read-only file can be the cause of the
  // refusal.
  std::filesystem::permissions(pasta.Caminho(), std::filesystem::perms::all);
  std::filesystem::permissions(pasta / "Ember Loom Launcher.log", std::filesystem::perms::owner_read |
                                                                      std::filesystem::perms::group_read |
                                                                      std::filesystem::perms::others_read);
  // Root is not bound by permission bits and could write to the file, so the check has to run
  // without those rights.
  SemRoot([] {
    try {
      Registro::Escrever("recusada");
      ADD_FAILURE() << "escreveu num arquivo só de leitura";
    } catch (const Falha& falha) {
      EXPECT_EQ(falha.Tipo(), TipoDeFalha::AcessoNegado);
    }
  });
}

// The temporary folder is shared: the log is written only when it is the
// user's own regular file. Whatever else stands at its name (planted by
// someone else) drops the line without a failure and is left as it was.
TEST_F(RegistroTeste, SoGravaNoArquivoDoProprioUsuario) {
  const struct {
    const char* nome;
    std::function<bool(const fs::path& alvo, const fs::path& log)> plantar;  // false: not possible here
  } casos[] = {
#ifndef _WIN32  // the C++ library makes no symbolic links on Windows
      {"ligação para um arquivo do usuário",
       [](const fs::path& alvo, const fs::path& log) {
         fs::create_symlink(alvo, log);
         return true;
       }},
      {"ligação para o que não existe",
       [](const fs::path& alvo, const fs::path& log) {
         fs::create_symlink(alvo.parent_path() / "sumido", log);
         return true;
       }},
#endif
      {"outro nome de um arquivo do usuário",
       [](const fs::path& alvo, const fs::path& log) {
         fs::create_hard_link(alvo, log);
         return true;
       }},
      {"arquivo de outro usuário que todos podem gravar",
       [](const fs::path&, const fs::path& log) {
         EscreverArquivo(log, "dele\r\n");
         fs::permissions(log, fs::perms(0666));
#ifdef _WIN32
         return false;  // no file owners under Wine
#else
         return DarAoNinguem(log.string());
#endif
       }},
#ifndef _WIN32
      {"tubo sem leitor", [](const fs::path&, const fs::path& log) { return CriarTubo(log.string()); }},
#endif
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    PastaTemporaria fora;
    const fs::path alvo = fora.Escrever("alvo", "do usuário\r\n");
    const fs::path log = pasta / "Ember Loom Launcher.log";
    fs::remove(log);
    if (!caso.plantar(alvo, log)) continue;
    const auto antes = fs::symlink_status(log);
    EXPECT_NO_THROW(Registro::Escrever("perdida"));
    EXPECT_EQ(LerArquivo(alvo), "do usuário\r\n");
    EXPECT_FALSE(fs::exists(fora / "sumido"));
    EXPECT_EQ(fs::symlink_status(log).type(), antes.type());
    // Not another name of the user's file (the C++ library for Windows
    // counts one link for every file).
    if (fs::is_regular_file(fs::symlink_status(log)) && !fs::equivalent(log, alvo)) {
      EXPECT_EQ(LerArquivo(log), "dele\r\n");
    }
  }
}

TEST_F(RegistroTeste, LinhasDeMuitasThreadsEProcessosNaoSeMisturam) {
#ifdef _WIN32
  GTEST_SKIP() << "só no Linux: os outros processos que gravam são criados por fork";
#else
  constexpr int kProcessos = 4, kThreads = 4, kPorThread = 50;
  std::string longa(300, 'x');
  auto escrever = [&](int processo) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < kPorThread; ++i)
          Registro::Escrever("p" + std::to_string(processo) + " t" + std::to_string(t) + " " + longa);
      });
    for (auto& t : threads) t.join();
  };
  EmVariosProcessos(kProcessos, escrever);
  auto linhas = LinhasCrLf(Log());
  EXPECT_GT(linhas.size(), static_cast<size_t>(kThreads * kPorThread));
  const std::regex inteira(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} p\d t\d x{300}$)");
  for (const auto& linha : linhas) ASSERT_TRUE(std::regex_match(linha, inteira)) << linha;
#endif
}

}  // namespace
