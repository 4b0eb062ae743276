#include "Nucleo/Program.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <exception>
#include <filesystem>
#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "apoio/RodarLauncher.hpp"
#include "Nucleo/Trabalho.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/TravaNomeada.hpp"
#include "apoio/PastaTemporaria.hpp"
#include "apoio/Publicacao.hpp"
#include "apoio/ServidorDeTeste.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Compared with the whole of standard error, so a refused launcher may print nothing else there.
const std::string kOcupada = "Outro launcher já está aberto nesta pasta.\n";
// Without a display the window cannot open: the window run fails.
const std::string kSemTela = "O launcher fechou com um erro. O registro está em {log}.\n";

// What a scan found, as one line that a table row can state.
std::string Descrever(const Program::Opcoes& o) {
  std::string texto;
  // Puts one space between parts and none before the first, so an empty result means that the scan
  // found nothing.
  auto por = [&texto](const std::string& parte) { texto += (texto.empty() ? "" : " ") + parte; };
  // Tests presence, not content: an option given with an empty value would still show, as
  // "pasta=".
  if (o.Pasta) por("pasta=" + *o.Pasta);
  if (o.Origem) por("origem=" + *o.Origem);
  if (o.Foto) por("foto=" + *o.Foto);
  if (o.Estado) por("estado=" + *o.Estado);
  if (o.Atualizar) por("atualizar");
  if (o.Verificar) por("verificar");
  if (o.Jogar) por("jogar");
  if (o.Reiniciar) por("reiniciar");
  // Zero prints nothing, so a limit never given and one set back to 0 look the same. That is why
  // the row with 7 followed by 0 expects an empty text.
  if (o.JogarLimite != 0) por("limite=" + std::to_string(o.JogarLimite));
  if (o.Producao) por("producao");
  using C = Program::Opcoes::Comando;
  // Indexed by the enumerator's value, so the names must keep the order of Comando. A new command
  // without a name here would read past the end of the array.
  const char* nomes[] = {"", "chave-publica", "assinar", "gerar-versao", "conferir-versao"};
  if (o.Editor != C::Nenhum) {
    std::string comando = nomes[static_cast<int>(o.Editor)];
    // Round brackets hold the arguments the command takes for itself, square ones what stands
    // behind it and was left for the command to read.
    for (const auto& v : o.Valores) comando += "(" + v + ")";
    for (const auto& r : o.Restantes) comando += " [" + r + "]";
    por(comando);
  }
  return texto;
}

// The scan goes from left to right. An option with a value takes the next argument whatever it
// looks like, is dropped when nothing follows, and the last repeat wins. A publisher command ends
// the scan and keeps the rest raw: "--pasta X --chave-publica K --atualizar" gives the folder X,
// the command with K, and an untouched "--atualizar" that does not set Atualizar.
TEST(Program, LerALinhaDeComando) {
  struct Caso {
    std::vector<std::string> argumentos;
    std::string achado;
  };
  // Two cases are easy to misread. --gerar-versao needs two arguments; with only one behind it the
  // name is skipped and the scan goes on, so "--gerar-versao --atualizar" still sets Atualizar.
  // --producao counts even behind a command, and also stays among what is left over.
  const std::vector<Caso> casos = {
      {{}, ""},
      {{"--pasta"}, ""},
      {{"--origem", "o", "--pasta"}, "origem=o"},
      {{"--pasta", "A", "--pasta", "B"}, "pasta=B"},
      {{"--pasta", "--atualizar"}, "pasta=--atualizar"},
      {{"--Pasta", "X", "--pasta=X", "-pasta", "X", "pasta"}, ""},
      {{"--atualizar", "--verificar", "--jogar", "--reiniciar", "--atualizar"}, "atualizar verificar jogar reiniciar"},
      {{"--foto", "f.png", "--estado", "pronto", "--estado"}, "foto=f.png estado=pronto"},
      {{"--jogar-limite", " \t+42 "}, "limite=42"},
      {{"--jogar-limite", "-2147483648"}, "limite=-2147483648"},
      {{"--jogar-limite", "7", "--jogar-limite", "0"}, ""},
      {{"--pasta", "X", "--chave-publica", "K", "--atualizar"}, "pasta=X chave-publica(K) [--atualizar]"},
      {{"--chave-publica", "K", "--pasta", "X"}, "chave-publica(K) [--pasta] [X]"},
      {{"--pasta", "X", "--chave-publica"}, "pasta=X"},
      {{"--chave", "k", "--assinar", "m"}, "assinar(m)"},
      {{"--assinar", "m", "x", "--chave", "k"}, "assinar(m) [x] [--chave] [k]"},
      {{"--producao", "--conferir-versao", "P"}, "producao conferir-versao(P)"},
      {{"--conferir-versao", "P", "--producao"}, "producao conferir-versao(P) [--producao]"},
      {{"--gerar-versao", "B"}, ""},
      {{"--gerar-versao", "--atualizar"}, "atualizar"},
      {{"--gerar-versao", "--pasta", "S", "--versao", "1"}, "gerar-versao(--pasta)(S) [--versao] [1]"},
      {{"--gerar-versao", "B", "S"}, "gerar-versao(B)(S)"},
      {{"--assinar", "m", "--chave-publica", "k"}, "assinar(m) [--chave-publica] [k]"},
  };
  for (const auto& caso : casos) {
    std::string linha;
    // The brackets show where each argument begins and ends, which matters for values made of
    // spaces.
    for (const auto& a : caso.argumentos) linha += "[" + a + "]";
    EXPECT_EQ(Descrever(Program::Ler(caso.argumentos)), caso.achado) << linha;
  }
}

TEST(Program, JogarLimiteQueNaoEhNumeroDe32BitsFalhaAoLer) {
  // The last two values lie one step outside the 32-bit range. Its lower end, -2147483648, is
  // accepted in the table above.
  for (std::string valor : {"abc", "", " ", "+", "1 2", "0x10", "1.0", "2147483648", "-2147483649"}) {
    EXPECT_THROW(Program::Ler({"--jogar-limite", valor}), Falha) << "[" << valor << "]";
    // Converted while scanning, also before a publisher command.
    EXPECT_THROW(Program::Ler({"--jogar-limite", valor, "--chave-publica", "k"}), Falha) << "[" << valor << "]";
  }
}

TEST(Program, Inteiro) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min(), kMax = std::numeric_limits<int64_t>::max();
  struct Caso {
    std::string texto;
    std::optional<int64_t> valor;
  };
  // White space around the number, one sign and leading zeros are accepted; a second sign, a
  // separator or a digit beyond ASCII is not. A number out of range gives no value instead of
  // wrapping or stopping at the limit: 9223372036854775808 is one above kMax, while the same
  // digits with a minus are exactly kMin.
  const std::vector<Caso> casos = {
      {"0", 0},
      {"-0", 0},
      {"  +17\r\n", 17},
      {"007", 7},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"--1", std::nullopt},
      {"1-", std::nullopt},
      {"\xD9\xA1", std::nullopt},  // ARABIC-INDIC DIGIT ONE
      {"1_000", std::nullopt},
  };
  for (const auto& caso : casos) EXPECT_EQ(Program::Inteiro(caso.texto, kMin, kMax), caso.valor) << caso.texto;
  // The limits come from the caller and are inclusive: the upper one itself is returned, and one
  // more gives nothing.
  EXPECT_EQ(Program::Inteiro("2147483647", INT32_MIN, INT32_MAX), int64_t{INT32_MAX});
  EXPECT_EQ(Program::Inteiro("2147483648", INT32_MIN, INT32_MAX), std::nullopt);
}

// The name is what keeps two launchers off one folder, so spellings of the same folder must give
// the same name. Trailing separators of both kinds and letter case therefore have no effect.
TEST(Program, NomeDaTravaIgualParaGrafiasDaMesmaPasta) {
  const std::string prefixo = "Local\\VendraleOnlineLauncher-";
  // Only 16 hex digits follow the prefix, a quarter of the 64 in a full SHA-256.
  const std::string exemplo = prefixo + "a3bc93ce992d76f4";  // SHA-256 of "/jogos/exemplo"
  struct Caso {
    std::string pasta;
    std::string nome;
  };
  const std::vector<Caso> casos = {
      {"/jogos/exemplo", exemplo},
      {"/jogos/exemplo/", exemplo},
      {"/jogos/exemplo//\\", exemplo},
      {"/JOGOS/Exemplo", exemplo},
      {"/jogos/ação", prefixo + "9af9090cc9c98003"},
      {"/jogos/AÇÃO/", prefixo + "9af9090cc9c98003"},  // lower-cased beyond ASCII
  };
  for (const auto& caso : casos) EXPECT_EQ(Program::NomeDaTrava(caso.pasta), caso.nome) << caso.pasta;
  // Guards against a name that ignores the folder, which would satisfy all the rows above.
  EXPECT_NE(Program::NomeDaTrava("/jogos/exemplo2"), exemplo);
}

// The whole scan through the built launcher: what runs, whether it installs,
// which folder it locks.
TEST(Program, LinhaDeComandoNoLauncher) {
  struct Caso {
    const char* nome;
    std::vector<std::string> argumentos;  // {A} {B} {K} {T} {P} {M}: paths of the test
    std::string travada;                  // a folder whose lock the test holds ("" none)
    int codigo;
    std::string erros;  // exact
    std::string saida;  // contained
    bool instala;
  };
  const std::vector<Caso> casos = {
      {"sem nada instala", {}, "", 0, "", "", true},
      {"--pasta no fim é ignorada", {"--pasta"}, "", 0, "", "", true},
      {"de dois --pasta vale o último", {"--pasta", "{A}", "--pasta", "{B}"}, "{B}", 3, kOcupada, "", false},
      {"e não o primeiro", {"--pasta", "{A}", "--pasta", "{B}"}, "{A}", 2, kSemTela, "", false},
      {"--pasta engole --atualizar e abre a janela", {"--pasta", "--atualizar"}, "", 2, kSemTela, "", false},
      {"desconhecidas e com maiúscula são ignoradas", {"--Pasta", "{A}", "--pasta={A}", "--nada"}, "", 0, "", "", true},
      {"--estado, --verificar e --jogar sozinhas não mudam nada", {"--estado", "pronto", "--verificar", "--jogar"}, "", 0, "", "", true},
      {"--gerar-versao com um só argumento é ignorado", {"--gerar-versao", "{A}"}, "", 0, "", "", true},
      {"--gerar-versao toma dois argumentos, sejam quais forem", {"--gerar-versao", "--pasta", "{A}"}, "", 2, "falta --versao\n", "", false},
      {"comando depois de --pasta: sem instalar nem travar", {"--pasta", "{A}", "--chave-publica", "{K}"}, "{A}", 0, "", "chave pública: ", false},
      {"comando antes de --pasta", {"--chave-publica", "{K}", "--pasta", "{A}"}, "{A}", 0, "", "chave pública: ", false},
      {"opções do editor antes do comando não chegam a ele", {"--chave", "{T}", "--assinar", "{M}"}, "", 2, "falta --chave <pem que existe>\n", "", false},
      {"--producao antes do comando", {"--producao", "--conferir-versao", "{P}"}, "", 1, "a assinatura não confere com as chaves de produção\n", "", false},
      {"--producao depois do comando", {"--conferir-versao", "{P}", "--pasta", "{A}", "--producao"}, "", 1, "a assinatura não confere com as chaves de produção\n", "", false},
      {"--jogar-limite com sinal e espaços", {"--jogar-limite", " -5 ", "--chave-publica", "{K}"}, "", 0, "", "chave pública: ", false},
      {"--foto não instala nem trava", {"--foto", "{A}/foto.png"}, "{bin}", 4,
       "não há uma tela onde abrir a janela do launcher\n", "", false},
  };

  PastaTemporaria fixtures;
  fixtures.Escrever("build/dados.txt", "dados");
  Publicar((fixtures / "build").string(), (fixtures / "pub").string(), "1", 1);
  fixtures.Escrever("m.json", "{}");

  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    AmbienteDoLauncher ambiente;
    const std::string launcher = ambiente.Copia();
    auto trocar = [&](const std::string& texto) {
      return Trocar(texto, {
          {"{A}", (ambiente.Raiz() / "A").string()},   {"{B}", (ambiente.Raiz() / "B").string()},
          {"{K}", (ambiente.Raiz() / "k.pem").string()}, {"{T}", CaminhoDaChaveDeTeste()},
          {"{P}", (fixtures / "pub").string()},        {"{M}", (fixtures / "m.json").string()},
          {"{bin}", (ambiente.Raiz() / "bin").string()},
          {"{log}", (ambiente.Raiz() / "tmp" / "Ember Loom Launcher.log").string()},
      });
    };
    std::vector<std::string> argumentos;
    for (const auto& a : caso.argumentos) argumentos.push_back(trocar(a));
    std::optional<TravaNomeada> trava;
    if (!caso.travada.empty()) {
      trava.emplace(Program::NomeDaTrava(Caminhos::Completo(trocar(caso.travada))));
      ASSERT_TRUE(trava->Tentar(0ms));
    }

    Rodada rodada = Rodar(launcher, argumentos, ambiente.Raiz().Texto());

    EXPECT_EQ(rodada.Codigo, caso.codigo);
    EXPECT_EQ(rodada.Erros, trocar(caso.erros));
    EXPECT_NE(rodada.Saida.find(caso.saida), std::string::npos) << rodada.Saida;
    const bool instalou = fs::exists(fs::path(ambiente.Instalar()) / "Ember Loom.exe");
    EXPECT_EQ(instalou, caso.instala);
    EXPECT_EQ(ambiente.Registro().find("instalado em ") != std::string::npos, caso.instala) << ambiente.Registro();
  }
}

TEST(Program, FalhaForaDaJanelaSaiCom4EDizPorque) {
  struct Caso {
    const char* nome;
    std::vector<std::string> argumentos;
    const char* variavel;  // set to a path below a file, when not null
    std::string erro;      // contained in standard error
  };
  const std::vector<Caso> casos = {
      {"limite que não é número", {"--jogar-limite", "muito", "--chave-publica", "{k}"}, nullptr, "--jogar-limite: \"muito\""},
      {"limite fora dos 32 bits", {"--jogar-limite", "4294967296", "--atualizar", "--pasta", "{p}"}, nullptr, "--jogar-limite"},
      {"pasta de instalação impossível", {}, "TESS_INSTALAR_EM", (fs::path("arquivo") / "abaixo").string()},
#ifndef _WIN32  // on Windows the lock is a named mutex: no folder holds it
      {"trava impossível", {"--atualizar", "--pasta", "{p}"}, "XDG_RUNTIME_DIR", "arquivo/abaixo"},
#endif
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    AmbienteDoLauncher ambiente;
    PastaTemporaria pasta;
    EscreverArquivo(pasta / "arquivo", "não é pasta");
    if (caso.variavel) ambiente.Por(caso.variavel, (pasta / "arquivo" / "abaixo").string());
    std::vector<std::string> argumentos;
    for (std::string a : caso.argumentos) {
      if (a == "{k}") a = (pasta / "k.pem").string();
      if (a == "{p}") a = pasta.Texto();
      argumentos.push_back(a);
    }
    Rodada rodada = Rodar(ambiente.Copia(), argumentos);
    EXPECT_EQ(rodada.Codigo, 4) << rodada.Erros;
    EXPECT_NE(rodada.Erros.find(caso.erro), std::string::npos) << rodada.Erros;
    EXPECT_FALSE(fs::exists(pasta / "k.pem"));
  }
}

// Standard error as text while the object lives.
class ErrosCapturados {
 public:
  // Setting the new buffer returns the old one, which is kept for the destructor. Only text
  // written through std::cerr in this process is caught, not that of a child process.
  ErrosCapturados() : antes_(std::cerr.rdbuf(texto_.rdbuf())) {}
  // Must run before texto_ goes away, or std::cerr would be left writing to a destroyed buffer.
  // The body of a destructor runs before its members are destroyed, so this order holds.
  ~ErrosCapturados() { std::cerr.rdbuf(antes_); }
  std::string Texto() const { return texto_.str(); }

 private:
  // Has to stay declared before antes_: members are initialised in this order, and the initialiser
  // of antes_ already uses this stream's buffer.
  std::ostringstream texto_;
  std::streambuf* antes_;
};

// Whatever leaves the window run is logged whole and announced, the run ends
// with code 2, and the folder's lock, held meanwhile, is let go.
TEST(Program, FalhaNaJanelaSaiCom2) {
  // The int shows that the outer handler cannot rely on std::exception, and the Falha carries a
  // cause that must reach the log as well.
  const std::vector<std::pair<const char*, std::exception_ptr>> casos = {
      {"falha com causa",
       std::make_exception_ptr(Falha(TipoDeFalha::FalhaDeArquivo, "sem a biblioteca gráfica",
                                     {std::make_exception_ptr(Falha(TipoDeFalha::AcessoNegado, "abrir raylib"))}))},
      {"exceção da biblioteca padrão", std::make_exception_ptr(std::runtime_error("quebrou"))},
      {"qualquer coisa", std::make_exception_ptr(42)},
  };
  for (const auto& [nome, erro] : casos) {
    SCOPED_TRACE(nome);
    AmbienteDoLauncher ambiente;
    const std::string pasta = (ambiente.Raiz() / "Jogo").string();
    fs::create_directories(pasta);
    bool travadaNaJanela = false;
    // Set up before Principal runs and alive until the end of the row, so that the announcement
    // can still be read below.
    ErrosCapturados erros;
    const int codigo = Program::Principal(
        {"--pasta", pasta, "--origem", "/nenhuma"},
        [&](Trabalho&) -> int {
          // This function plays the window and runs inside Principal, at a time when the folder
          // must be locked. A second lock object with the same name, tried without waiting,
          // therefore has to be refused, even within one process.
          TravaNomeada outra(Program::NomeDaTrava(pasta));
          travadaNaJanela = !outra.Tentar(0ms);
          // Never returns, which is why a function declared to give an int needs no return
          // statement.
          std::rethrow_exception(erro);
        },
        [](const std::string&, const std::string&) { return 1; });
    EXPECT_EQ(codigo, 2);
    EXPECT_TRUE(travadaNaJanela);
    const std::string registro = (ambiente.Raiz() / "tmp" / "Ember Loom Launcher.log").string();
    EXPECT_EQ(erros.Texto(), "O launcher fechou com um erro. O registro está em " + registro + ".\n");
    // The expected entry is the complete text of the exception up to the line end, so a log with
    // only the outer message would not match.
    EXPECT_NE(ambiente.Registro().find(" erro: " + TextoCompletoDe(erro) + "\r\n"), std::string::npos)
        << ambiente.Registro();
    TravaNomeada depois(Program::NomeDaTrava(pasta));
    // Principal has returned, so the lock must be free although the window ended with an
    // exception.
    EXPECT_TRUE(depois.Tentar(0ms));
  }
}

// A launcher holding the folder's lock: the test's own hold of the same name.
TEST(Program, SegundoLauncherNaMesmaPastaSaiCom3) {
  AmbienteDoLauncher ambiente;
  const std::string pasta = (ambiente.Raiz() / "Jogo").string();
  fs::create_directories(pasta);
  TravaNomeada trava(Program::NomeDaTrava(pasta));
  ASSERT_TRUE(trava.Tentar(0ms));
  std::string maiusculas = pasta;
  // The cast is needed because toupper is undefined for negative values, and the bytes of
  // non-ASCII letters are negative where char is signed.
  for (char& c : maiusculas) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& grafia : {pasta, pasta + "/", pasta + "//", maiusculas}) {
    auto inicio = std::chrono::steady_clock::now();
    Rodada rodada = Rodar(ambiente.Copia(), {"--atualizar", "--pasta", grafia, "--origem", "/nenhuma"});
    EXPECT_EQ(rodada.Codigo, 3) << grafia;
    EXPECT_EQ(rodada.Erros, kOcupada) << grafia;
    EXPECT_EQ(rodada.Saida, "") << grafia;
    // Without --reiniciar it does not wait for the lock.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 5s) << grafia;
  }
  trava.Soltar();
  // The same command with the lock free. The origin "/nenhuma" is not meant to provide an update,
  // so the test asks only that the code is no longer 3.
  Rodada livre = Rodar(ambiente.Copia(), {"--atualizar", "--pasta", pasta, "--origem", "/nenhuma"});
  EXPECT_NE(livre.Codigo, 3) << livre.Erros;
}

// Waits until `servidor` has been asked for the manifest `vezes` times.
void EsperarPedidos(const ServidorDeTeste& servidor, size_t vezes) {
  // Gives up after 300 pauses of 50 ms, about 15 seconds, so a launcher that never asks cannot
  // hang the test.
  for (int i = 0; i < 300 && servidor.Contagem("manifesto.json") < vezes; ++i) std::this_thread::sleep_for(50ms);
  // A failed ASSERT leaves only this function; the calling test goes on.
  ASSERT_GE(servidor.Contagem("manifesto.json"), vezes);
}

// Two real launchers on one folder: the first holds the lock while its origin
// is slow to answer.
TEST(Program, TravaEntreDoisLaunchers) {
  AmbienteDoLauncher ambiente;
  const std::string pasta = (ambiente.Raiz() / "Jogo").string();
  fs::create_directories(pasta);
  ServidorDeTeste servidor;
  // The answers are used in order. The first keeps the first launcher busy for 4 seconds, time for
  // the second to be refused and the third to start waiting. The third then gets its answer
  // without delay.
  servidor.Roteiro("manifesto.json", {ServidorDeTeste::Com(404).Atrasar(4s), ServidorDeTeste::Com(404)});
  const std::string launcher = ambiente.Copia();
  auto argumentos = [&](std::string grafia, bool reiniciar) {
    std::vector<std::string> a = {"--atualizar", "--pasta", grafia, "--origem", servidor.Endereco()};
    if (reiniciar) a.push_back("--reiniciar");
    return a;
  };

  Filho primeiro(launcher, argumentos(pasta, false));
  EsperarPedidos(servidor, 1);  // the lock is taken before the manifest is asked for

  // The extra slash makes this a different spelling of the folder, so the refusal also depends on
  // the lock name being normalised.
  Rodada segundo = Rodar(launcher, argumentos(pasta + "/", false));
  EXPECT_EQ(segundo.Codigo, 3);
  EXPECT_EQ(segundo.Erros, kOcupada);

  // With --reiniciar it waits for the first one to end, then goes on.
  Filho terceiro(launcher, argumentos(pasta, true));
  Rodada doPrimeiro = primeiro.Fim();
  Rodada doTerceiro = terceiro.Fim();
  // Code 1 is the result of the 404. It shows that both launchers got past the lock and failed
  // only at the update.
  EXPECT_EQ(doPrimeiro.Codigo, 1) << doPrimeiro.Erros;
  EXPECT_EQ(doTerceiro.Codigo, 1) << doTerceiro.Erros;
  EXPECT_EQ(doTerceiro.Erros.find(kOcupada), std::string::npos);
  EXPECT_NE(doTerceiro.Saida.find(" s)\n"), std::string::npos) << doTerceiro.Saida;
  // One request from the first launcher and one from the third: the refused one must not have
  // contacted the origin.
  EXPECT_EQ(servidor.Contagem("manifesto.json"), 2u);
}

TEST(Program, LauncherMortoNaoPrendeAPasta) {
  AmbienteDoLauncher ambiente;
  const std::string pasta = (ambiente.Raiz() / "Jogo").string();
  fs::create_directories(pasta);
  ServidorDeTeste servidor;
  // The first answer is held back for 60 seconds so that the launcher is surely still waiting,
  // with the lock in hand, when it is killed. The next launcher gets its 404 at once.
  servidor.Roteiro("manifesto.json", {ServidorDeTeste::Com(404).Atrasar(60s), ServidorDeTeste::Com(404)});
  const std::vector<std::string> argumentos = {"--atualizar", "--pasta", pasta, "--origem", servidor.Endereco()};

  Filho morto(ambiente.Copia(), argumentos);
  EsperarPedidos(servidor, 1);
  morto.Proc().MatarArvore();  // SIGKILL: no chance to let the lock go
  // A process ended by a signal is reported as 128 plus the signal's number, here 137 for SIGKILL.
  EXPECT_EQ(morto.Fim().Codigo, 128 + 9);

  Rodada seguinte = Rodar(ambiente.Copia(), argumentos);
  // Code 1 comes from the 404; a lock that outlived its owner would have given 3.
  EXPECT_EQ(seguinte.Codigo, 1) << seguinte.Erros;
  EXPECT_EQ(seguinte.Erros.find(kOcupada), std::string::npos);
}

}  // namespace
