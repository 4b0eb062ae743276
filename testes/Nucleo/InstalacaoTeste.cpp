#include "Nucleo/Instalacao.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Nucleo/Origem.hpp"
#include "Plataforma/Atalhos.hpp"
#include "Plataforma/Recursos.hpp"
#include "apoio/RodarLauncher.hpp"
#include "Plataforma/Texto.hpp"
#include "apoio/PastaTemporaria.hpp"

namespace {

namespace fs = std::filesystem;

// Without a display the window cannot open: the window run fails.
#ifdef _WIN32
constexpr bool kNomesComCaixa = false;
#else
constexpr bool kNomesComCaixa = true;
#endif

// Without a display the window cannot open: the window run fails.
const std::string kSemTela = "O launcher fechou com um erro. O registro está em {log}.\n";

// A shortcut's icon: the Icon line names the window's icon written beside
// the installed executable, never the executable (no image to a desktop).
void ConferirIcone(const std::string& entrada, const fs::path& pasta) {
  const fs::path icone = pasta / "Ember Loom.png";
  EXPECT_NE(entrada.find("\nIcon=" + icone.string() + "\n"), std::string::npos) << entrada;
  std::optional<std::string_view> arte = Recursos::Achar("arte/icone.png");
  ASSERT_TRUE(arte);
  ASSERT_TRUE(fs::is_regular_file(icone));
  EXPECT_TRUE(LerArquivo(icone) == *arte) << "o ícone difere da arte";
}

// The exact bytes expected in a newly marked folder, including the CRLF ending. The address comes
// from Origem::DoEditor(), so the expectation follows that value instead of repeating it.
std::string LauncherJson() { return "{\"atualizacao\": \"" + Origem::DoEditor() + "\"}\r\n"; }

// A former-name shortcut as another program left it: a desktop entry that
// starts `alvo`.
std::string EntradaAntiga(const std::string& alvo) {
  // The target goes inside the quotes unescaped, so callers must pass paths without a double
  // quote, backslash, dollar sign or backtick, which are special inside a quoted Exec value.
  return "[Desktop Entry]\nType=Application\nName=Vendrale Online\nExec=\"" + alvo + "\"\nIcon=vendrale\n";
}

TEST(Instalacao, MesmaPastaEPastaDeJogo) {
  PastaTemporaria raiz;
  const std::string r = raiz.Texto();
  struct Mesma {
    std::string a, b;
    bool igual;
  };
  const std::vector<Mesma> mesmas = {
      {r + "/Jogo", r + "/Jogo/", true},
      {r + "/Jogo//", r + "/jOGO", true},
      {r + "/Ação", r + "/AÇÃO", true},
      {r + "/x/../Jogo/.", r + "/Jogo", true},
      {r + "/Jogo", r + "/Jogo2", false},
#ifdef _WIN32
      {"C:\\", "c:/", true},  // "//" opens a network path here
#else
      {"/", "//", true},
#endif
  };
  for (const auto& caso : mesmas) EXPECT_EQ(Instalacao::MesmaPasta(caso.a, caso.b), caso.igual) << caso.a << " " << caso.b;

  struct DeJogo {
    const char* nome;
    std::function<void(const fs::path&)> fazer;
    bool eh;
  };
  const std::vector<DeJogo> pastas = {
      {"vazia", [](const fs::path&) {}, false},
      {"com o jogo", [](const fs::path& p) { EscreverArquivo(p / "Tessarine.exe", ""); }, true},
      {"com launcher.json", [](const fs::path& p) { EscreverArquivo(p / "launcher.json", ""); }, true},
      {"com atualizacao/", [](const fs::path& p) { fs::create_directory(p / "atualizacao"); }, true},
      {"atualizacao é arquivo", [](const fs::path& p) { EscreverArquivo(p / "atualizacao", ""); }, false},
      {"Tessarine.exe é pasta", [](const fs::path& p) { fs::create_directory(p / "Tessarine.exe"); }, false},
      // File names differ by case on Linux, not on Windows.
      {"outra caixa", [](const fs::path& p) { EscreverArquivo(p / "tessarine.exe", ""); }, !kNomesComCaixa},
  };
  for (const auto& caso : pastas) {
    PastaTemporaria pasta;
    caso.fazer(pasta.Caminho());
    EXPECT_EQ(Instalacao::EhPastaDeJogo(pasta.Texto()), caso.eh) << caso.nome;
  }
}

TEST(Instalacao, MarcarPasta) {
  AmbienteDoLauncher ambiente;
  PastaTemporaria pasta;
  Instalacao::MarcarPasta(pasta.Texto());
  EXPECT_EQ(pasta.Ler("launcher.json"), LauncherJson());

  // Deliberately not JSON: an existing file is kept whatever it holds, so marking a folder twice
  // cannot overwrite a user's own settings.
  pasta.Escrever("launcher.json", "não é JSON, e fica");
  Instalacao::MarcarPasta(pasta.Texto());
  EXPECT_EQ(pasta.Ler("launcher.json"), "não é JSON, e fica");

  // A folder that cannot hold it: logged, not raised.
  EXPECT_NO_THROW(Instalacao::MarcarPasta((pasta / "não existe").string()));
  EXPECT_NE(ambiente.Registro().find(" launcher.json: "), std::string::npos) << ambiente.Registro();
}

// The launcher started from a folder that is not a game folder installs
// itself; TESS_NAO_ABRIR keeps it from starting the copy unless a row clears it.
TEST(Instalacao, InstalarPeloLauncher) {
  struct Caso {
    const char* nome;
    std::function<void(AmbienteDoLauncher&)> preparar;
    std::string alvo;  // relative to the test folder; "" when nothing is installed
    int codigo;
    std::string erros;
    std::vector<std::string> noRegistro;  // contained, with {alvo} {atalhos}
    int atalhos;                          // current-name shortcuts made
  };
  const std::vector<Caso> casos = {
      {"instala, marca e faz os dois atalhos", [](AmbienteDoLauncher&) {}, "instalar", 0, "", {" instalado em {alvo}\r\n"}, 2},
      {"launcher.json que existe fica",
       [](AmbienteDoLauncher& a) { EscreverArquivo(a.Raiz() / "instalar/launcher.json", "{\"atualizacao\": \"https://meu/\"}"); },
       "instalar", 0, "", {" instalado em "}, 2},
      {"pasta do nome antigo ao lado é tomada",
       [](AmbienteDoLauncher& a) {
         a.Por("TESS_INSTALAR_EM", (a.Raiz().Caminho() / fs::path("progs/Ember Loom").make_preferred()).string());
         a.Raiz().Escrever("progs/Vendrale Online/Tessarine.exe", "jogo");
       },
       "progs/Vendrale Online", 0, "", {" instalado em {alvo}\r\n"}, 2},
      {"pasta do nome antigo que não é de jogo fica",
       [](AmbienteDoLauncher& a) {
         a.Por("TESS_INSTALAR_EM", (a.Raiz().Caminho() / fs::path("progs/Ember Loom").make_preferred()).string());
         fs::create_directories(a.Raiz() / "progs/Vendrale Online");
       },
       "progs/Ember Loom", 0, "", {" instalado em {alvo}\r\n"}, 2},
      {"pasta de atalhos que falta", [](AmbienteDoLauncher& a) { fs::remove(a.Atalhos("Programs")); }, "instalar", 0, "",
       {" atalho não ficou: {programas} \r\n", " instalado em "}, 1},
      {"TESS_SEM_ATALHOS=1", [](AmbienteDoLauncher& a) { a.Por("TESS_SEM_ATALHOS", "1"); }, "instalar", 0, "", {" instalado em "}, 0},
      {"TESS_SEM_ATALHOS=true ainda faz", [](AmbienteDoLauncher& a) { a.Por("TESS_SEM_ATALHOS", "true"); }, "instalar", 0, "", {}, 2},
#ifndef _WIN32  // Windows' local application data is a known folder that no variable moves: it would install for the user
      {"TESS_INSTALAR_EM vazio vale o padrão", [](AmbienteDoLauncher& a) { a.Por("TESS_INSTALAR_EM", ""); },
       "dados/Programs/Ember Loom", 0, "", {" instalado em {alvo}\r\n"}, 2},
#endif
      {"da pasta de jogo não instala", [](AmbienteDoLauncher& a) { a.Raiz().Escrever("bin/Tessarine.exe", ""); }, "", 2,
       kSemTela, {}, 0},
      // The copy, started, finds its folder marked and opens its window there.
      {"sem TESS_NAO_ABRIR abre a cópia", [](AmbienteDoLauncher& a) { a.Por("TESS_NAO_ABRIR", "1 "); }, "instalar", 0, kSemTela,
       {" instalado em "}, 2},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    AmbienteDoLauncher ambiente;
    const std::string launcher = ambiente.Copia();
    caso.preparar(ambiente);
    std::string antes;
    if (!caso.alvo.empty() && fs::exists(ambiente.Raiz() / caso.alvo / "launcher.json"))
      antes = LerArquivo(ambiente.Raiz() / caso.alvo / "launcher.json");

    Rodada rodada = Rodar(launcher, {}, ambiente.Raiz().Texto());

    EXPECT_EQ(rodada.Codigo, caso.codigo);
    const std::string log = (ambiente.Raiz() / "tmp" / "Ember Loom Launcher.log").string();
    EXPECT_EQ(rodada.Erros, Trocar(caso.erros, {{"{log}", log}}));
    EXPECT_EQ(rodada.Saida, "");
    const std::string registro = ambiente.Registro();
    const fs::path alvo = ambiente.Raiz().Caminho() / fs::path(caso.alvo).make_preferred();
    for (std::string linha : caso.noRegistro) {
      linha = Trocar(linha, {{"{alvo}", alvo.string()},
                             {"{programas}", (fs::path(ambiente.Atalhos("Programs")) / Instalacao::kAtalho).string()}});
      EXPECT_NE(registro.find(linha), std::string::npos) << linha << "\n" << registro;
    }
    int atalhos = 0;
    for (const char* qual : {"Desktop", "Programs"}) {
      const fs::path atalho = fs::path(ambiente.Atalhos(qual)) / Instalacao::kAtalho;
#ifdef _WIN32
      // A shortcut is a ".lnk" that PowerShell makes, which only the shell
      // reads; where PowerShell makes none (Wine's does nothing), the log
      // names the one that is missing in a folder that exists.
      if (fs::exists(atalho) || (fs::is_directory(atalho.parent_path()) &&
                                 registro.find(" atalho não ficou: " + atalho.string() + " ") != std::string::npos))
        ++atalhos;
      continue;
#endif
      if (!fs::exists(atalho)) continue;
      ++atalhos;
      const std::string entrada = LerArquivo(atalho);
      EXPECT_EQ(Atalhos::Alvo(entrada), (alvo / "Ember Loom.exe").string());
      EXPECT_NE(entrada.find("\nPath=" + alvo.string() + "\n"), std::string::npos) << entrada;
      ConferirIcone(entrada, alvo);
    }
    EXPECT_EQ(atalhos, caso.atalhos);
    if (caso.alvo.empty()) {
      EXPECT_EQ(registro.find("instalado em"), std::string::npos);
      EXPECT_FALSE(fs::exists(ambiente.Raiz() / "instalar/Ember Loom.exe"));
      continue;
    }
    const fs::path copia = alvo / "Ember Loom.exe";
    ASSERT_TRUE(fs::exists(copia));
    EXPECT_TRUE(LerArquivo(copia) == LerArquivo(launcher)) << "a cópia difere do launcher";
    EXPECT_TRUE(Executavel(copia));
    EXPECT_EQ(LerArquivo(alvo / "launcher.json"), antes.empty() ? LauncherJson() : antes);
  }
}

// A copy cut short (by a file-size limit here, as by a full disk) or refused
// at its start never stands at the installed name: an installed launcher
// stays byte for byte as it was and the installation goes on with it; with
// none there, nothing is installed and the run fails.
TEST(Instalacao, CopiaQueFalhaNaoFicaNoLugarDoInstalado) {
  struct Caso {
    const char* nome;
    bool limitado;  // files may not grow beyond 2 MiB, far below the launcher
    bool jaInstalado;
  };
  const std::vector<Caso> casos = {
#ifndef _WIN32  // the file-size limit comes from the shell's ulimit, which Windows has not
      {"cortada no meio, com um instalado", true, true},
      {"cortada no meio, sem instalado", true, false},
#endif
      {"recusada no começo, com um instalado", false, true},
      {"recusada no começo, sem instalado", false, false},
  };
  const std::string kAntigo = "o launcher que já estava instalado";
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    AmbienteDoLauncher ambiente;
    const std::string launcher = ambiente.Copia();
    const fs::path instalado = fs::path(ambiente.Instalar()) / "Ember Loom.exe";
    const fs::path temporario = fs::path(ambiente.Instalar()) / "Ember Loom.exe.tmp";
    if (caso.jaInstalado) EscreverArquivo(instalado, kAntigo);
    if (!caso.limitado) fs::create_directories(temporario / "no caminho");

    // The shell ignores the signal that the limit raises, and so does the
    // launcher it becomes: the write fails instead.
    Rodada rodada = caso.limitado
                        ? Rodar("/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 4096; exec \"$0\"", launcher},
                                ambiente.Raiz().Texto())
                        : Rodar(launcher, {}, ambiente.Raiz().Texto());

    const std::string registro = ambiente.Registro();
    if (caso.jaInstalado) {
      EXPECT_EQ(rodada.Codigo, 0) << rodada.Erros;
      EXPECT_TRUE(LerArquivo(instalado) == kAntigo) << "o launcher instalado mudou";
      EXPECT_NE(registro.find(" instalar: "), std::string::npos) << registro;
      EXPECT_NE(registro.find(" instalado em "), std::string::npos) << registro;
    } else {
      EXPECT_EQ(rodada.Codigo, 4) << rodada.Erros;
      EXPECT_FALSE(fs::exists(instalado));
      EXPECT_EQ(registro.find(" instalado em "), std::string::npos) << registro;
    }
    // Nor does the cut copy stay behind under its temporary name.
    EXPECT_FALSE(fs::is_regular_file(temporario));
  }
}

TEST(Instalacao, MarcarAPastaDeInstalacaoQuandoRodaDela) {
  AmbienteDoLauncher ambiente;
  // Makes the folder that the launcher runs from the installation folder as well. It must then
  // only mark that folder and go on to its window, which fails with code 2, and must not copy
  // itself under the installed name.
  ambiente.Por("TESS_INSTALAR_EM", (ambiente.Raiz() / "bin").string());
  Rodada rodada = Rodar(ambiente.Copia(), {});
  EXPECT_EQ(rodada.Codigo, 2);
  EXPECT_EQ(LerArquivo(ambiente.Raiz() / "bin/launcher.json"), LauncherJson());
  EXPECT_FALSE(fs::exists(ambiente.Raiz() / "bin/Ember Loom.exe"));
}

TEST(Instalacao, MigrarTrocaSoOQueApontaParaAPasta) {
  struct Caso {
    const char* nome;
    std::function<void(AmbienteDoLauncher&, const fs::path& jogo)> preparar;
    std::string registro;  // the start of the line logged, or "" for none
    bool copiou;           // the running executable was copied into the game folder
  };
  // Folders are {D}, {P} and the game folder with its separator {J/} in the expected lines.
  const std::vector<Caso> casos = {
#ifndef _WIN32  // on Windows PowerShell reads and swaps the ".lnk" shortcuts (ScriptDoPowerShell checks its script); Wine's does nothing
      {"aponta para a pasta do jogo: trocado",
       [](AmbienteDoLauncher& a, const fs::path& jogo) {
         EscreverArquivo(fs::path(a.Atalhos("Desktop")) / "Vendrale Online.desktop", EntradaAntiga((jogo / "Tessarine.exe").string()));
       },
       "atalhos trocados: {D}: Ember Loom sim, Vendrale Online não; {P}: Ember Loom não, Vendrale Online não\r\n", true},
      {"outra caixa ainda é a pasta",
       [](AmbienteDoLauncher& a, const fs::path& jogo) {
         EscreverArquivo(fs::path(a.Atalhos("Programs")) / "Vendrale Online.desktop",
                         EntradaAntiga(Texto::Maiusculas(jogo.string()) + "/VENDRALE.EXE"));
       },
       "atalhos trocados: {D}: Ember Loom não, Vendrale Online não; {P}: Ember Loom sim, Vendrale Online não\r\n", true},
      {"um para o jogo e outro para fora",
       [](AmbienteDoLauncher& a, const fs::path& jogo) {
         EscreverArquivo(fs::path(a.Atalhos("Desktop")) / "Vendrale Online.desktop", EntradaAntiga((jogo / "Tessarine.exe").string()));
         EscreverArquivo(fs::path(a.Atalhos("Programs")) / "Vendrale Online.desktop",
                         EntradaAntiga((jogo.parent_path() / "Outro Jogo/Tessarine.exe").string()));
       },
       "atalhos trocados: {D}: Ember Loom sim, Vendrale Online não; {P}: Ember Loom não, Vendrale Online sim\r\n", true},
      {"uma subpasta do jogo não é a pasta",
       [](AmbienteDoLauncher& a, const fs::path& jogo) {
         EscreverArquivo(fs::path(a.Atalhos("Desktop")) / "Vendrale Online.desktop", EntradaAntiga((jogo / "bin/Tessarine.exe").string()));
       },
       "atalhos trocados: {D}: Ember Loom não, Vendrale Online sim; {P}: Ember Loom não, Vendrale Online não\r\n", true},
      {"sem o substituto o antigo fica",
       [](AmbienteDoLauncher& a, const fs::path& jogo) {
         EscreverArquivo(fs::path(a.Atalhos("Desktop")) / "Vendrale Online.desktop", EntradaAntiga((jogo / "Tessarine.exe").string()));
         fs::create_directory(fs::path(a.Atalhos("Desktop")) / "Ember Loom.desktop");  // in the way
       },
       "atalhos trocados: {D}: Ember Loom não, Vendrale Online sim; {P}: Ember Loom não, Vendrale Online não\r\n", true},
#endif
      // The copy goes through a temporary file beside it, which cannot be made here.
      {"cópia que falha não fica no lugar",
       [](AmbienteDoLauncher& a, const fs::path& jogo) {
         EscreverArquivo(fs::path(a.Atalhos("Desktop")) / Instalacao::kAtalhoAntigo, EntradaAntiga((jogo / "Tessarine.exe").string()));
         fs::create_directories(jogo / "Ember Loom.exe.tmp/no caminho");
       },
       "migrar os atalhos: apagar {J/}Ember Loom.exe.tmp: ", false},
      {"sem atalho antigo não faz nada", [](AmbienteDoLauncher&, const fs::path&) {}, "", false},
      {"TESS_SEM_ATALHOS=1 não faz nada",
       [](AmbienteDoLauncher& a, const fs::path& jogo) {
         a.Por("TESS_SEM_ATALHOS", "1");
         EscreverArquivo(fs::path(a.Atalhos("Desktop")) / Instalacao::kAtalhoAntigo, EntradaAntiga((jogo / "Tessarine.exe").string()));
       },
       "", false},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    AmbienteDoLauncher ambiente;
    const fs::path jogo = ambiente.Raiz().Caminho() / fs::path(u8"Jogos d\u2019Agua d'Ouro");
    fs::create_directories(jogo);
    EscreverArquivo(jogo / "Tessarine.exe", "jogo");
    caso.preparar(ambiente, jogo);

    Instalacao::Migrar(TextoUtf8(jogo) + "/");

    const std::string esperado = Trocar(caso.registro, {{"{D}", ambiente.Atalhos("Desktop")},
                                                        {"{P}", ambiente.Atalhos("Programs")},
                                                        {"{J/}", TextoUtf8(jogo / "")}});
    const std::string registro = ambiente.Registro();
    if (esperado.empty()) {
      EXPECT_EQ(registro, "");
    } else {
      EXPECT_NE(registro.find(" " + esperado), std::string::npos) << registro;
    }
    EXPECT_EQ(fs::exists(jogo / "Ember Loom.exe"), caso.copiou);
    for (const char* qual : {"Desktop", "Programs"}) {
      const fs::path atalho = fs::path(ambiente.Atalhos(qual)) / "Ember Loom.desktop";
      if (!fs::is_regular_file(atalho)) continue;
      EXPECT_EQ(Atalhos::Alvo(LerArquivo(atalho)), (jogo / "Ember Loom.exe").string());
      EXPECT_NE(LerArquivo(atalho).find("\nPath=" + jogo.string() + "\n"), std::string::npos);
      ConferirIcone(LerArquivo(atalho), jogo);
    }
  }
}

}  // namespace
