#include "Plataforma/Pastas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Falha.hpp"
#include "apoio/Falhas.hpp"
#include "apoio/VariavelDeAmbiente.hpp"
#include "apoio/PastaTemporaria.hpp"

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// The shell's known folders: full paths without a trailing separator, of
// folders that exist and are not one another.
TEST(Pastas, ConhecidasDoSistema) {
  const std::vector<std::string> pastas = {Pastas::DadosLocais(), Pastas::DadosDoUsuario(), Pastas::AreaDeTrabalho(),
                                           Pastas::ProgramasDoMenu(), Pastas::Temporaria(), Pastas::Fontes().front()};
  for (const auto& pasta : pastas) {
    SCOPED_TRACE(pasta);
    EXPECT_TRUE(Arquivos::ExistePasta(pasta));
    ASSERT_GT(pasta.size(), 3u);
    EXPECT_EQ(pasta.substr(1, 2), ":\\");
    EXPECT_NE(pasta.back(), '\\');
    EXPECT_EQ(std::count(pastas.begin(), pastas.end(), pasta), 1);
  }
  EXPECT_EQ(Pastas::FonteDaInterface(), Pastas::Fontes().front() + "\\segoeuib.ttf");
}

// The temporary folder is the user's TMP, without the separator that the
// system puts at its end.
TEST(Pastas, TemporariaSegueTmp) {
  PastaTemporaria pasta;
  VariavelDeAmbiente tmp("TMP", pasta.Texto() + "\\");
  EXPECT_EQ(Pastas::Temporaria(), pasta.Texto());
}
#else
// Every variable the known folders look at, set for one test.
struct AmbienteDeTeste {
  VariavelDeAmbiente home, dados, config, tmp, execucao;
  AmbienteDeTeste(std::optional<std::string> h, std::optional<std::string> d, std::optional<std::string> c,
           std::optional<std::string> t, std::optional<std::string> e)
      : home("HOME", h), dados("XDG_DATA_HOME", d), config("XDG_CONFIG_HOME", c), tmp("TMPDIR", t),
        execucao("XDG_RUNTIME_DIR", e) {}
};

TEST(Pastas, DoAmbienteOuDaPastaPessoal) {
  PastaTemporaria pasta;
  const std::string p = pasta.Texto();
  {
    AmbienteDeTeste ambiente(p + "/casa", p + "/dados", p + "/config", p + "/tmp", p + "/exec");
    EXPECT_EQ(Pastas::DadosLocais(), p + "/dados");
    EXPECT_EQ(Pastas::DadosDoUsuario(), p + "/config");
    EXPECT_EQ(Pastas::ProgramasDoMenu(), p + "/dados/applications");
    EXPECT_EQ(Pastas::Temporaria(), p + "/tmp");
    EXPECT_EQ(Pastas::DeExecucao(), p + "/exec");
    EXPECT_EQ(Pastas::AreaDeTrabalho(), p + "/casa/Desktop");
    // The comparison covers the order too: system folders first, then those of the user.
    EXPECT_EQ(Pastas::Fontes(), (std::vector<std::string>{"/usr/share/fonts", "/usr/local/share/fonts",
                                                          p + "/dados/fonts", p + "/casa/.fonts"}));
  }
  {
    // Empty and relative values count as not set.
    AmbienteDeTeste ambiente(p + "/casa", "", "relativa/config", "", std::nullopt);
    // Without a usable variable the folders fall back to fixed places below HOME; the temporary
    // one falls back to /tmp.
    EXPECT_EQ(Pastas::DadosLocais(), p + "/casa/.local/share");
    EXPECT_EQ(Pastas::DadosDoUsuario(), p + "/casa/.config");
    EXPECT_EQ(Pastas::ProgramasDoMenu(), p + "/casa/.local/share/applications");
    EXPECT_EQ(Pastas::Temporaria(), "/tmp");
  }
}

// A value counts when it is quoted and, once $HOME is replaced, absolute; otherwise the answer is
// Desktop in the home folder. Backslash escapes are undone, and of two lines for the desktop the
// later one wins: A then B gives /casa/B.
TEST(Pastas, AreaDeTrabalhoDoArquivoDePastasDoUsuario) {
  const struct {
    const char* nome;
    std::string conteudo;
    std::string esperado;  // relative to the home folder, or absolute
  } casos[] = {
      {"com $HOME", "XDG_DESKTOP_DIR=\"$HOME/Mesa\"\n", "/casa/Mesa"},
      {"absoluta", "# comentário\nXDG_DOWNLOAD_DIR=\"$HOME/Baixados\"\nXDG_DESKTOP_DIR=\"/outra/Área de trabalho\"\n",
       "/outra/Área de trabalho"},
      {"com escape", "XDG_DESKTOP_DIR=\"$HOME/Mesa \\\"nova\\\"\"\n", "/casa/Mesa \"nova\""},
      {"a última vale", "XDG_DESKTOP_DIR=\"$HOME/A\"\nXDG_DESKTOP_DIR=\"$HOME/B\"\n", "/casa/B"},
      {"relativa não conta", "XDG_DESKTOP_DIR=\"Mesa\"\n", "/casa/Desktop"},
      {"sem aspas não conta", "XDG_DESKTOP_DIR=$HOME/Mesa\n", "/casa/Desktop"},
      {"sem a linha", "XDG_MUSIC_DIR=\"$HOME/Música\"\n", "/casa/Desktop"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    PastaTemporaria pasta;
    const std::string p = pasta.Texto();
    pasta.Escrever("config/user-dirs.dirs", caso.conteudo);
    AmbienteDeTeste ambiente(p + "/casa", std::nullopt, p + "/config", std::nullopt, std::nullopt);
    // Expected paths below /casa get the temporary folder in front, so /casa/Mesa becomes p +
    // "/casa/Mesa"; /outra is compared as it stands.
    std::string esperado = caso.esperado.starts_with("/casa") ? p + caso.esperado : caso.esperado;
    EXPECT_EQ(Pastas::AreaDeTrabalho(), esperado);
  }
}

TEST(Pastas, DeExecucaoSemXdgEhUmaPastaSoDoUsuario) {
  PastaTemporaria pasta;
  AmbienteDeTeste ambiente(std::nullopt, std::nullopt, std::nullopt, pasta.Texto(), std::nullopt);
  std::string execucao = Pastas::DeExecucao();
  EXPECT_EQ(fs::path(execucao).parent_path(), pasta.Caminho());
  EXPECT_TRUE(fs::path(execucao).filename().string().starts_with("ember-loom-"));
  EXPECT_TRUE(fs::is_directory(execucao));
  EXPECT_EQ(fs::status(execucao).permissions() & fs::perms::mask, fs::perms::owner_all);

  // Loosened bits are tightened again; a link planted in its place is refused.
  fs::permissions(execucao, fs::perms(0777));
  EXPECT_EQ(Pastas::DeExecucao(), execucao);
  EXPECT_EQ(fs::status(execucao).permissions() & fs::perms::mask, fs::perms::owner_all);
  fs::remove(execucao);
  fs::create_directory(pasta / "outra");
  fs::create_directory_symlink(pasta / "outra", execucao);
  EXPECT_THROW(Pastas::DeExecucao(), Falha);
}

#endif

}  // namespace
