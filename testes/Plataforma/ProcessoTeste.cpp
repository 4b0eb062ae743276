#include "Plataforma/Processo.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "apoio/Falhas.hpp"
#include "apoio/FimDoProcesso.hpp"
#include "apoio/VariavelDeAmbiente.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Falha.hpp"
#include "apoio/PastaTemporaria.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Ler returns 0 at the end of the stream, which comes once no process holds the writing end any
// more; until then this blocks.
std::string LerAteOFim(FluxoDeLeitura& fluxo) {
  std::string tudo;
  char bloco[256];
  while (size_t n = fluxo.Ler(bloco, sizeof bloco)) tudo.append(bloco, n);
  return tudo;
}

// The test child, the same program on every system.
OpcoesDeProcesso Filho(std::vector<std::string> argumentos) {
  OpcoesDeProcesso opcoes;
  opcoes.Programa = FILHO_DE_TESTE;
  opcoes.Argumentos = std::move(argumentos);
  return opcoes;
}

// A console program's text output ends its lines with CR LF on Windows (no
// argument below holds a CR of its own).
std::string SemCR(std::string texto) {
  std::erase(texto, '\r');
  return texto;
}

TEST(Processo, CodigoDoFilho) {
  for (int codigo : {0, 3, 255}) {
    auto processo = Processo::Iniciar(Filho({"sair", std::to_string(codigo)}));
    processo->Esperar();
    EXPECT_TRUE(processo->Terminou());
    EXPECT_EQ(processo->CodigoDeSaida(), codigo);
  }
}

// Each argument arrives whole, however the system passes a command line on:
// none splits, merges with the next or is read as more than text.
TEST(Processo, ArgumentosDificeisChegamInteiros) {
  const std::vector<std::string> argumentos = {
      "com espaço", "", "aspas \"duplas\"", "\"", "barra\\", "duas barras\\\\", "\\\"", "a\\\\\"b c",
      "tab\tulação", "linha\nnova", "'simples'", "ไทย", "日本語", "🎉", "%PATH%", "$HOME", "a;b|c&d^<e>", "*",
      "--pasta", "-",
  };
  auto opcoes = Filho({"argumentos"});
  opcoes.Argumentos.insert(opcoes.Argumentos.end(), argumentos.begin(), argumentos.end());
  opcoes.Tubos = true;
  auto processo = Processo::Iniciar(opcoes);
  processo->FecharEntrada();
  std::string esperado;
  for (const auto& argumento : argumentos) esperado += "[" + argumento + "]";
  EXPECT_EQ(SemCR(LerAteOFim(processo->Saida())), esperado);
  processo->Esperar();
  EXPECT_EQ(processo->CodigoDeSaida(), 0);
}

TEST(Processo, PastaDeTrabalhoETubosDoFilho) {
  PastaTemporaria pasta;
  // Not the launcher's own folder, and a name that no single-byte code page spells.
  const std::string trabalho = Caminhos::Juntar(pasta.Texto(), "pasta ไทย");
  Arquivos::CriarPasta(trabalho);
  // A relative program is found from the launcher's folder, not the child's.
  for (const std::string& programa : {std::string(FILHO_DE_TESTE), fs::relative(FILHO_DE_TESTE).string()}) {
    SCOPED_TRACE(programa);
    auto opcoes = Filho({"pasta"});
    opcoes.Programa = programa;
    opcoes.PastaDeTrabalho = trabalho;
    opcoes.Tubos = true;
    auto processo = Processo::Iniciar(opcoes);
    EXPECT_EQ(SemCR(LerAteOFim(processo->Saida())), trabalho + "\n");
    processo->Esperar();
    EXPECT_EQ(processo->CodigoDeSaida(), 0);
  }

  // The child ends only when its input is closed.
  auto ecoar = Filho({"ecoar"});
  ecoar.Tubos = true;
  auto processo = Processo::Iniciar(ecoar);
  processo->FecharEntrada();
  ASSERT_TRUE(processo->Esperar(30s)) << "a entrada não fechou";
  EXPECT_EQ(SemCR(LerAteOFim(processo->Saida())), "saída\nfim\n");
  EXPECT_EQ(SemCR(LerAteOFim(processo->Erros())), "erro\n");
  EXPECT_EQ(processo->CodigoDeSaida(), 0);
}

TEST(Processo, MatarArvoreMataOFilhoEONetoQueEleIniciou) {
  auto opcoes = Filho({"neto"});
  opcoes.Tubos = true;
  opcoes.GrupoProprio = true;
  auto processo = Processo::Iniciar(opcoes);
  processo->FecharEntrada();
  std::string linha;
  char c;
  while (processo->Saida().Ler(&c, 1) == 1 && c != '\n') linha += c;
  const int neto = std::stoi(linha);
  const std::string nome = Caminhos::Nome(FILHO_DE_TESTE);
  auto vivo = [&](int id) {
    for (const auto& achado : Processos::ListarPorNome(nome.substr(0, nome.rfind('.')))) {
      if (achado.Id == id) return true;
    }
    return false;
  };
  EXPECT_TRUE(vivo(neto));
  EXPECT_FALSE(processo->Esperar(20ms));

  processo->MatarArvore();
  ASSERT_TRUE(processo->Esperar(30s));
  EXPECT_EQ(processo->CodigoDeSaida(), 128 + 9);
  EXPECT_TRUE(Acabou(neto, 10s, nome.substr(0, nome.rfind('.')))) << "o neto " << neto << " continua vivo";
  processo->MatarArvore();  // nothing left: no failure
}

TEST(Processo, ProgramaOuPastaQueFaltaFalha) {
  PastaTemporaria pasta;
  const struct {
    const char* nome;
    std::string programa;
    std::string pasta;
  } casos[] = {
      {"programa que falta", pasta.Texto() + "/falta.exe", ""},
      {"pasta de trabalho que falta", FILHO_DE_TESTE, pasta.Texto() + "/falta"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    OpcoesDeProcesso opcoes;
    opcoes.Programa = caso.programa;
    opcoes.PastaDeTrabalho = caso.pasta;
    opcoes.Tubos = true;
    try {
      Processo::Iniciar(opcoes);
      ADD_FAILURE() << "iniciou";
    } catch (const Falha& falha) {
      EXPECT_EQ(falha.Tipo(), TipoDeFalha::FalhaDeArquivo);
      EXPECT_NE(falha.Mensagem().find(caso.programa), std::string::npos) << falha.Mensagem();
    }
  }
}

#ifndef _WIN32
// Through the system's shell and tools, with signals and /proc: Linux only.
OpcoesDeProcesso Shell(std::string script, std::vector<std::string> mais = {}) {
  OpcoesDeProcesso opcoes;
  opcoes.Programa = "/bin/sh";
  opcoes.Argumentos = {"-c", std::move(script)};
  opcoes.Argumentos.insert(opcoes.Argumentos.end(), mais.begin(), mais.end());
  return opcoes;
}

// A child killed by a signal reports 128 plus its number, as shells do: signal 9 gives 137 and
// signal 15 gives 143.
TEST(Processo, CodigoDeSaida) {
  const struct {
    const char* script;
    int codigo;
  } casos[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"exit 255", 255},
      {"kill -9 $$", 128 + 9},
      {"kill -15 $$", 128 + 15},
  };
  for (const auto& caso : casos) {
    auto processo = Processo::Iniciar(Shell(caso.script));
    processo->Esperar();
    EXPECT_TRUE(processo->Terminou());
    EXPECT_EQ(processo->CodigoDeSaida(), caso.codigo) << caso.script;
  }
}

TEST(Processo, ArgumentosChegamIntactos) {
  const std::vector<std::string> argumentos = {
      "com espaço", "aspas \"duplas\"", "'simples'", "", "barra\\", "$HOME", "*", "a;b|c&d", "`date`",
  };
  // The extra "sh" fills $0, so "$@" holds just the arguments under test. Printf repeats its
  // format for each of them, and the brackets show where one ends: an empty argument comes out as
  // [].
  auto opcoes = Shell("printf '[%s]' \"$@\"", {"sh"});
  opcoes.Argumentos.insert(opcoes.Argumentos.end(), argumentos.begin(), argumentos.end());
  opcoes.Tubos = true;
  auto processo = Processo::Iniciar(opcoes);
  processo->FecharEntrada();
  std::string esperado;
  for (const auto& argumento : argumentos) esperado += "[" + argumento + "]";
  // Reading to the end before waiting keeps the child from blocking on a full pipe.
  EXPECT_EQ(LerAteOFim(processo->Saida()), esperado);
  processo->Esperar();
  EXPECT_EQ(processo->CodigoDeSaida(), 0);
}

TEST(Processo, PastaDeTrabalho) {
  PastaTemporaria pasta;
  // A relative program is found from the launcher's folder, not the child's.
  const std::string pwd = fs::canonical("/bin/pwd").string();
  for (const std::string& programa : {pwd, fs::relative(pwd).string()}) {
    SCOPED_TRACE(programa);
    OpcoesDeProcesso opcoes;
    opcoes.Programa = programa;
    opcoes.PastaDeTrabalho = pasta.Texto();
    opcoes.Tubos = true;
    auto processo = Processo::Iniciar(opcoes);
    EXPECT_EQ(LerAteOFim(processo->Saida()), pasta.Texto() + "\n");
    processo->Esperar();
    EXPECT_EQ(processo->CodigoDeSaida(), 0);
  }
}

TEST(Processo, TubosDeSaidaErrosEEntrada) {
  // `cat` ends only when its input is closed.
  auto opcoes = Shell("echo saída; echo erro >&2; cat; echo fim");
  opcoes.Tubos = true;
  auto processo = Processo::Iniciar(opcoes);
  processo->FecharEntrada();
  // The limit turns an input left open, on which cat would wait forever, into a failure. Waiting
  // before reading works here because the few bytes written fit in the pipes.
  ASSERT_TRUE(processo->Esperar(30s)) << "a entrada não fechou";
  EXPECT_EQ(LerAteOFim(processo->Saida()), "saída\nfim\n");
  EXPECT_EQ(LerAteOFim(processo->Erros()), "erro\n");
  EXPECT_EQ(processo->CodigoDeSaida(), 0);

  auto semTubos = Processo::Iniciar(Shell("exit 0"));
  // Without Tubos there is no stream to return, so asking for one throws.
  EXPECT_THROW(semTubos->Saida(), Falha);
  semTubos->Esperar();
}

// The signals that a process ignores, from the system's view of it.
uint64_t Ignorados(int id) {
  std::string estado = Arquivos::LerTudo("/proc/" + std::to_string(id) + "/status");
  size_t linha = estado.find("SigIgn:");
  EXPECT_NE(linha, std::string::npos);
  // Skips the 7 characters of "SigIgn:"; stoull passes over the blank that follows and reads the
  // mask as hexadecimal.
  return std::stoull(estado.substr(linha + 7), nullptr, 16);
}

TEST(Processo, ComTubosOFilhoIgnoraTuboQuebrado) {
  // In the mask, signal n is bit n - 1, so SIGPIPE, number 13, is bit 12, or 0x1000.
  constexpr uint64_t kSigPipe = uint64_t{1} << (13 - 1);
  // With pipes first: from then on this process ignores SIGPIPE itself, and
  // a child without pipes still starts with it at its default.
  for (bool tubos : {true, false}) {
    SCOPED_TRACE(tubos ? "com tubos" : "sem tubos");
    OpcoesDeProcesso opcoes;
    opcoes.Programa = fs::canonical("/bin/sleep").string();
    opcoes.Argumentos = {"100"};
    opcoes.Tubos = tubos;
    auto processo = Processo::Iniciar(opcoes);
    EXPECT_EQ(Ignorados(processo->Id()) & kSigPipe, tubos ? kSigPipe : 0);
    EXPECT_EQ(Ignorados(Processos::IdDoProcesso()) & kSigPipe, kSigPipe);
    processo->MatarArvore();
    processo->Esperar();
  }
}

TEST(Processo, ProgramaQueNaoIniciaFalha) {
  PastaTemporaria pasta;
  auto semExecucao = pasta.Escrever("sem-execucao", "#!/bin/sh\n");
  // No execute bit for anyone, which refuses even root.
  fs::permissions(semExecucao, fs::perms(0644));
  const struct {
    const char* nome;
    std::string programa;
    std::string pasta;
    TipoDeFalha tipo;
  } casos[] = {
      {"programa que falta", pasta.Texto() + "/falta", "", TipoDeFalha::FalhaDeArquivo},
      {"arquivo sem execução", semExecucao.string(), "", TipoDeFalha::AcessoNegado},
      {"uma pasta", pasta.Texto(), "", TipoDeFalha::AcessoNegado},
      {"pasta de trabalho que falta", "/bin/sh", pasta.Texto() + "/falta", TipoDeFalha::FalhaDeArquivo},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    OpcoesDeProcesso opcoes;
    opcoes.Programa = caso.programa;
    opcoes.PastaDeTrabalho = caso.pasta;
    opcoes.Tubos = true;
    try {
      Processo::Iniciar(opcoes);
      ADD_FAILURE() << "iniciou";
    } catch (const Falha& falha) {
      EXPECT_EQ(falha.Tipo(), caso.tipo);
      // The message names the program even when the working folder is what is missing: the last
      // case looks for /bin/sh.
      EXPECT_NE(falha.Mensagem().find(caso.programa), std::string::npos) << falha.Mensagem();
    }
  }
}

TEST(Processo, MatarArvoreMataOFilhoEONeto) {
  auto opcoes = Shell("sleep 100 & echo $!; sleep 100");
  opcoes.Tubos = true;
  opcoes.GrupoProprio = true;
  auto processo = Processo::Iniciar(opcoes);
  processo->FecharEntrada();
  std::string linha;
  char c;
  while (processo->Saida().Ler(&c, 1) == 1 && c != '\n') linha += c;
  int neto = std::stoi(linha);
  EXPECT_FALSE(processo->Esperar(20ms));
  EXPECT_FALSE(processo->Terminou());
  EXPECT_THROW(processo->CodigoDeSaida(), Falha);

  processo->MatarArvore();
  ASSERT_TRUE(processo->Esperar(30s));
  EXPECT_EQ(processo->CodigoDeSaida(), 128 + 9);
  EXPECT_TRUE(Acabou(neto)) << "o neto " << neto << " continua vivo";
  processo->MatarArvore();  // nothing left: no failure
}

#endif

TEST(Processo, ListarPorNomeAchaOJogoPeloNomeSemExtensao) {
  PastaTemporaria pasta;
  auto jogo = Caminhos::Juntar(pasta.Texto(), "Tessarine.exe");
  Arquivos::Copiar(FILHO_DE_TESTE, jogo);
  OpcoesDeProcesso opcoes;
  opcoes.Programa = jogo;
  opcoes.Argumentos = {"dormir"};
  opcoes.PastaDeTrabalho = pasta.Texto();
  opcoes.GrupoProprio = true;
  auto processo = Processo::Iniciar(opcoes);

  auto acha = [&](const char* nome) {
    for (const auto& achado : Processos::ListarPorNome(nome)) {
      if (achado.Id == processo->Id()) return achado.Caminho;
    }
    return std::string();
  };
  // The name is known only once exec has happened in the child.
  for (int i = 0; i < 1000 && acha("Tessarine").empty(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(acha("Tessarine"), jogo);
  // File names differ by case on Linux, not on Windows.
#ifdef _WIN32
  EXPECT_EQ(acha("tessarine"), jogo);
#else
  EXPECT_EQ(acha("tessarine"), "");
#endif
  for (const char* outro : {"Tessarine.exe", "Tessarin", "filho_de_teste", ""}) {
    EXPECT_EQ(acha(outro), "") << outro;
  }

  processo->MatarArvore();
  processo->Esperar();

  // The running test itself, under its own name.
  auto proprio = Processos::CaminhoDoExecutavel();
  ASSERT_TRUE(Arquivos::ExisteArquivo(proprio)) << proprio;
  bool achei = false;
  for (const auto& achado : Processos::ListarPorNome(fs::path(proprio).stem().string())) {
    achei |= achado.Id == Processos::IdDoProcesso() && achado.Caminho == proprio;
  }
  EXPECT_TRUE(achei);
}

}  // namespace
