#include "Plataforma/Pastas.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>

#include "Plataforma/Ambiente.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/FalhaDoSistema.hpp"

namespace Pastas {
namespace {

std::string Pessoal() {
  if (auto home = Ambiente::Valor("HOME")) return Caminhos::SemSeparadorNoFim(*home);
  long sugerido = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> espaco(sugerido > 0 ? static_cast<size_t>(sugerido) : 16384);
  passwd registro;
  passwd* achado = nullptr;
  while (getpwuid_r(getuid(), &registro, espaco.data(), espaco.size(), &achado) == ERANGE) {
    espaco.resize(espaco.size() * 2);
  }
  if (!achado || !achado->pw_dir || !*achado->pw_dir) {
    throw Falha(TipoDeFalha::FalhaDeArquivo, "o usuário não tem pasta pessoal");
  }
  return achado->pw_dir;
}

// A folder variable of the desktop conventions: only an absolute path counts,
// a relative one is ignored as those conventions say.
std::optional<std::string> PastaDa(const char* variavel) {
  auto valor = Ambiente::Valor(variavel);
  if (!valor || valor->front() != '/') return std::nullopt;
  return Caminhos::SemSeparadorNoFim(*valor);
}

// XDG_DESKTOP_DIR from user-dirs.dirs: lines of NAME="value" where the value
// may begin with $HOME and may hold backslash escapes; the last one wins.
std::optional<std::string> DesktopDoArquivo() {
  std::string texto;
  try {
    texto = Arquivos::LerTudo(Caminhos::Juntar(DadosDoUsuario(), "user-dirs.dirs"));
  } catch (const Falha&) {
    return std::nullopt;
  }
  std::optional<std::string> achado;
  size_t inicio = 0;
  while (inicio < texto.size()) {
    size_t fim = texto.find('\n', inicio);
    if (fim == std::string::npos) fim = texto.size();
    std::string_view linha(texto.data() + inicio, fim - inicio);
    inicio = fim + 1;
    while (!linha.empty() && (linha.front() == ' ' || linha.front() == '\t')) linha.remove_prefix(1);
    constexpr std::string_view kNome = "XDG_DESKTOP_DIR=\"";
    if (!linha.starts_with(kNome)) continue;
    linha.remove_prefix(kNome.size());
    std::string valor;
    bool fechado = false;
    for (size_t i = 0; i < linha.size(); ++i) {
      if (linha[i] == '\\' && i + 1 < linha.size()) {
        valor += linha[++i];
      } else if (linha[i] == '"') {
        fechado = true;
        break;
      } else {
        valor += linha[i];
      }
    }
    if (!fechado) continue;
    if (valor == "$HOME" || valor.starts_with("$HOME/")) {
      valor = Pessoal() + valor.substr(5);
    }
    if (valor.empty() || valor.front() != '/') continue;
    achado = Caminhos::SemSeparadorNoFim(valor);
  }
  return achado;
}

}  // namespace

std::string DadosLocais() {
  if (auto pasta = PastaDa("XDG_DATA_HOME")) return *pasta;
  return Pessoal() + "/.local/share";
}

std::string DadosDoUsuario() {
  if (auto pasta = PastaDa("XDG_CONFIG_HOME")) return *pasta;
  return Pessoal() + "/.config";
}

std::string AreaDeTrabalho() {
  if (auto pasta = DesktopDoArquivo()) return *pasta;
  return Pessoal() + "/Desktop";
}

std::string ProgramasDoMenu() { return Caminhos::Juntar(DadosLocais(), "applications"); }

std::string Temporaria() {
  if (auto pasta = Ambiente::Valor("TMPDIR")) return Caminhos::SemSeparadorNoFim(*pasta);
  return "/tmp";
}

std::vector<std::string> Fontes() {
  return {"/usr/share/fonts", "/usr/local/share/fonts", Caminhos::Juntar(DadosLocais(), "fonts"),
          Pessoal() + "/.fonts"};
}

std::string FonteDaInterface() {
  // DejaVu Sans Bold, where Debian's fonts-dejavu-core puts it.
  constexpr const char* kArquivo = "truetype/dejavu/DejaVuSans-Bold.ttf";
  const std::vector<std::string> pastas = Fontes();
  for (const auto& pasta : pastas) {
    std::string caminho = Caminhos::Juntar(pasta, kArquivo);
    struct stat estado;
    if (stat(caminho.c_str(), &estado) == 0 && S_ISREG(estado.st_mode)) return caminho;
  }
  return Caminhos::Juntar(pastas.front(), kArquivo);
}

std::string DeExecucao() {
  if (auto pasta = PastaDa("XDG_RUNTIME_DIR")) return *pasta;
  // A shared temporary folder: anyone could have made this name first, so it
  // counts only as a real folder of ours that nobody else may enter.
  uid_t eu = geteuid();
  std::string pasta = Caminhos::Juntar(Temporaria(), "ember-loom-" + std::to_string(eu));
  if (mkdir(pasta.c_str(), 0700) != 0 && errno != EEXIST) FalhaDoSistema("criar a pasta " + pasta);
  struct stat estado;
  if (lstat(pasta.c_str(), &estado) != 0) FalhaDoSistema("ler os dados de " + pasta);
  if (!S_ISDIR(estado.st_mode) || estado.st_uid != eu) {
    throw Falha(TipoDeFalha::AcessoNegado, pasta + ": a pasta não pertence a este usuário");
  }
  if ((estado.st_mode & 077) != 0 && chmod(pasta.c_str(), 0700) != 0) {
    FalhaDoSistema("proteger a pasta " + pasta);
  }
  return pasta;
}

}  // namespace Pastas
