#include "Plataforma/Arquivos.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Plataforma/Caminhos.hpp"
#include "Plataforma/DescritoresLinux.hpp"
#include "Plataforma/FalhaDoSistema.hpp"

using namespace Descritores;

namespace {

// Ticks from 0001-01-01 to 1970-01-01.
constexpr int64_t kTicksAte1970 = 621'355'968'000'000'000;

// Owns a DIR* for the walks below.
struct Pasta {
  DIR* dir = nullptr;
  ~Pasta() {
    if (dir) closedir(dir);
  }
};

// Opens `nome` inside the folder `base` (AT_FDCWD for a path) as a folder,
// following a link in its last component only when `seguir`. With
// `talvez`, nothing at the path gives nullptr instead of a failure.
DIR* AbrirPasta(int base, const char* nome, const std::string& caminho, bool seguir = false, bool talvez = false) {
  int fd;
  do {
    fd = openat(base, nome, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (seguir ? 0 : O_NOFOLLOW));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (talvez && errno == ENOENT) return nullptr;
    FalhaDoSistema("abrir a pasta " + caminho);
  }
  DIR* dir = fdopendir(fd);
  if (!dir) {
    FecharEmSilencio(fd);
    FalhaDoSistema("abrir a pasta " + caminho);
  }
  return dir;
}

// The next entry other than "." and ".."; nullptr at the end.
dirent* Proxima(DIR* dir, const std::string& caminho) {
  for (;;) {
    errno = 0;
    dirent* entrada = readdir(dir);
    if (!entrada) {
      if (errno != 0) FalhaDoSistema("listar " + caminho);
      return nullptr;
    }
    if (std::strcmp(entrada->d_name, ".") == 0 || std::strcmp(entrada->d_name, "..") == 0) continue;
    return entrada;
  }
}

// The kind of an entry (S_IFDIR, S_IFREG, ...), following a link when `seguir`;
// 0 when it vanished meanwhile.
mode_t TipoDe(DIR* dir, const dirent* entrada, bool seguir, const std::string& caminho) {
  switch (entrada->d_type) {
    case DT_DIR: return S_IFDIR;
    case DT_REG: return S_IFREG;
    case DT_UNKNOWN: break;
    case DT_LNK:
      if (seguir) break;
      return S_IFLNK;
    default: return S_IFIFO;  // devices, pipes, sockets: neither file nor folder here
  }
  struct stat estado;
  if (fstatat(dirfd(dir), entrada->d_name, &estado, seguir ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return 0;
    // A dangling link is neither a file nor a folder.
    if (seguir && errno == ELOOP) return S_IFLNK;
    FalhaDoSistema("ler os dados de " + Caminhos::Juntar(caminho, entrada->d_name));
  }
  return estado.st_mode & S_IFMT;
}

// Deletes everything in the folder, links alone (never what they lead to);
// without `arquivos`, a file met fails the deletion instead.
void ApagarConteudo(DIR* dir, const std::string& caminho, bool arquivos = true) {
  while (dirent* entrada = Proxima(dir, caminho)) {
    std::string dele = Caminhos::Juntar(caminho, entrada->d_name);
    mode_t tipo = TipoDe(dir, entrada, false, caminho);
    if (tipo == 0) continue;
    if (tipo == S_IFREG && !arquivos) {
      throw Falha(TipoDeFalha::FalhaDeArquivo, "apagar " + caminho + ": ainda guarda o arquivo " + dele);
    }
    if (tipo == S_IFDIR) {
      Pasta dentro{AbrirPasta(dirfd(dir), entrada->d_name, dele)};
      ApagarConteudo(dentro.dir, dele, arquivos);
    }
    if (unlinkat(dirfd(dir), entrada->d_name, tipo == S_IFDIR ? AT_REMOVEDIR : 0) != 0 &&
        errno != ENOENT) {
      FalhaDoSistema("apagar " + dele);
    }
  }
}

// The kind of what an entry leads to, links followed (S_IFDIR, S_IFREG, ...);
// 0 when the entry vanished meanwhile. A link that leads nowhere, or round in
// a circle of links, fails with its path.
mode_t TipoDoAlvo(DIR* dir, const dirent* entrada, const std::string& dele) {
  if (entrada->d_type == DT_DIR) return S_IFDIR;
  if (entrada->d_type == DT_REG) return S_IFREG;
  if (entrada->d_type != DT_LNK && entrada->d_type != DT_UNKNOWN) return S_IFIFO;
  struct stat estado;
  if (fstatat(dirfd(dir), entrada->d_name, &estado, 0) == 0) return estado.st_mode & S_IFMT;
  const int erro = errno;
  if (erro == ENOENT || erro == ENOTDIR || erro == ELOOP) {
    if (fstatat(dirfd(dir), entrada->d_name, &estado, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return 0;
      FalhaDoSistema("ler os dados de " + dele);
    }
    if (S_ISLNK(estado.st_mode)) FalhaDoSistema(erro, "seguir a ligação " + dele);
  }
  FalhaDoSistema(erro, "ler os dados de " + dele);
}

// The files below `dir` under `prefixo`, links neither listed nor entered.
void ListarSemSeguir(DIR* dir, const std::string& caminho, const std::string& prefixo,
                     std::vector<std::string>& arquivos) {
  while (dirent* entrada = Proxima(dir, caminho)) {
    const mode_t tipo = TipoDe(dir, entrada, false, caminho);
    if (tipo == S_IFREG) {
      arquivos.push_back(prefixo + entrada->d_name);
    } else if (tipo == S_IFDIR) {
      const std::string dele = Caminhos::Juntar(caminho, entrada->d_name);
      Pasta dentro{AbrirPasta(dirfd(dir), entrada->d_name, dele)};
      ListarSemSeguir(dentro.dir, dele, prefixo + entrada->d_name + '/', arquivos);
    }
  }
}

// A folder by device and inode, whatever the path that reached it.
struct Identidade {
  dev_t Dispositivo;
  ino_t Inode;
  bool operator==(const Identidade&) const = default;
};

Identidade IdentidadeDe(DIR* dir, const std::string& caminho) {
  struct stat estado = EstadoDe(dirfd(dir), caminho);
  return {estado.st_dev, estado.st_ino};
}

// `acima` holds the folders from the enumerated one down to `dir`: a link to
// any of them would make the walk endless.
void Listar(DIR* dir, const std::string& caminho, const std::string& prefixo, std::vector<Identidade>& acima,
            std::vector<std::string>& arquivos) {
  while (dirent* entrada = Proxima(dir, caminho)) {
    const std::string dele = Caminhos::Juntar(caminho, entrada->d_name);
    const mode_t tipo = TipoDoAlvo(dir, entrada, dele);
    if (tipo == S_IFREG) {
      arquivos.push_back(prefixo + entrada->d_name);
    } else if (tipo == S_IFDIR) {
      Pasta dentro{AbrirPasta(dirfd(dir), entrada->d_name, dele, true)};
      const Identidade identidade = IdentidadeDe(dentro.dir, dele);
      if (std::find(acima.begin(), acima.end(), identidade) != acima.end()) {
        throw Falha(TipoDeFalha::FalhaDeArquivo,
                    "seguir a ligação " + dele + ": leva de volta a uma pasta que a contém");
      }
      acima.push_back(identidade);
      Listar(dentro.dir, dele, prefixo + entrada->d_name + '/', acima, arquivos);
      acima.pop_back();
    }
  }
}

// The entry's data, false when nothing is there; `seguir` false looks at a
// link itself. Any other failure is raised as `fazendo` + the path.
bool Estado(const std::string& caminho, struct stat& estado, bool seguir = true,
            std::string_view fazendo = "ler os dados de ") {
  if ((seguir ? stat(caminho.c_str(), &estado) : lstat(caminho.c_str(), &estado)) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  FalhaDoSistema(std::string(fazendo) + caminho);
}

InfoDeArquivo InfoDe(const struct stat& estado) {
  InfoDeArquivo info;
  info.Tamanho = estado.st_size;
  info.Ticks = static_cast<int64_t>(estado.st_mtim.tv_sec) * 10'000'000 +
               estado.st_mtim.tv_nsec / 100 + kTicksAte1970;
  return info;
}


}  // namespace

namespace Arquivos {

bool ExisteArquivo(const std::string& caminho) {
  struct stat estado;
  return stat(caminho.c_str(), &estado) == 0 && S_ISREG(estado.st_mode);
}

bool ExistePasta(const std::string& caminho) {
  struct stat estado;
  return stat(caminho.c_str(), &estado) == 0 && S_ISDIR(estado.st_mode);
}

bool ExisteAlgo(const std::string& caminho) {
  struct stat estado;
  return lstat(caminho.c_str(), &estado) == 0;
}

bool EhLigacao(const std::string& caminho) {
  struct stat estado;
  return lstat(caminho.c_str(), &estado) == 0 && S_ISLNK(estado.st_mode);
}

bool EhDoUsuario(const std::string& caminho) {
  struct stat estado;
  return lstat(caminho.c_str(), &estado) == 0 && DoUsuario(estado);
}

std::optional<InfoDeArquivo> Info(const std::string& caminho) {
  struct stat estado;
  if (!Estado(caminho, estado) || !S_ISREG(estado.st_mode)) return std::nullopt;
  return InfoDe(estado);
}

std::optional<InfoDeArquivo> InfoSemLigacao(const std::string& caminho) {
  struct stat estado;
  if (!Estado(caminho, estado, false)) return std::nullopt;
  if (!S_ISREG(estado.st_mode) || estado.st_nlink != 1) return std::nullopt;
  return InfoDe(estado);
}

int64_t Tamanho(const std::string& caminho) {
  struct stat estado;
  if (!Estado(caminho, estado)) FalhaDoSistema(ENOENT, "ler os dados de " + caminho);
  if (S_ISDIR(estado.st_mode)) FalhaDoSistema(EISDIR, "ler os dados de " + caminho);
  return estado.st_size;
}

std::string LerTudo(const std::string& caminho, int64_t limite) {
  int fd = Abrir(caminho, O_RDONLY);
  std::string tudo;
  try {
    tudo = LerAteOLimite(fd, EstadoDe(fd, caminho).st_size, limite, caminho);
  } catch (...) {
    FecharEmSilencio(fd);
    throw;
  }
  close(fd);
  return tudo;
}

void GravarTudo(const std::string& caminho, std::string_view conteudo) {
  int fd = AbrirParaGravar(caminho, 0, 0666);
  try {
    EsvaziarArquivo(fd, caminho);
  } catch (...) {
    FecharEmSilencio(fd);
    throw;
  }
  GravarEFechar(fd, conteudo, caminho);
}

void CriarPrivado(const std::string& caminho, std::string_view conteudo) {
  // O_EXCL with O_CREAT refuses links too, so nobody can redirect the secret.
  int fd = Abrir(caminho, O_WRONLY | O_CREAT | O_EXCL, 0600);
  try {
    GravarEFechar(fd, conteudo, caminho);
  } catch (...) {
    // A half-written key must not stand in the way of the next attempt.
    unlink(caminho.c_str());
    throw;
  }
}

void CriarPasta(const std::string& caminho) {
  std::string pasta = Caminhos::SemSeparadorNoFim(caminho);
  if (pasta.empty()) FalhaDoSistema(ENOENT, "criar a pasta " + caminho);
  if (mkdir(pasta.c_str(), 0777) == 0) return;
  if (errno == ENOENT) {
    std::string pai = Caminhos::Pai(pasta);
    if (!pai.empty() && pai != pasta) CriarPasta(pai);
    if (mkdir(pasta.c_str(), 0777) == 0) return;
  }
  int erro = errno;
  if (erro == EEXIST) {
    if (ExistePasta(pasta)) return;
    erro = ENOTDIR;
  }
  FalhaDoSistema(erro, "criar a pasta " + caminho);
}

void Apagar(const std::string& caminho) {
  if (unlink(caminho.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR) return;
  FalhaDoSistema("apagar " + caminho);
}

void ApagarPasta(const std::string& caminho) {
  struct stat estado;
  if (lstat(caminho.c_str(), &estado) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return;
    FalhaDoSistema("apagar " + caminho);
  }
  // A link to a folder goes alone: what it points to is not ours to delete.
  if (S_ISLNK(estado.st_mode)) {
    struct stat alvo;
    if (stat(caminho.c_str(), &alvo) == 0 && S_ISDIR(alvo.st_mode)) return Apagar(caminho);
  }
  if (!S_ISDIR(estado.st_mode)) FalhaDoSistema(ENOTDIR, "apagar a pasta " + caminho);
  {
    Pasta pasta{AbrirPasta(AT_FDCWD, caminho.c_str(), caminho)};
    ApagarConteudo(pasta.dir, caminho);
  }
  ApagarPastaVazia(caminho);
}

void ApagarPastaSemArquivos(const std::string& caminho) {
  struct stat estado;
  if (!Estado(caminho, estado, false, "apagar ")) return;
  if (S_ISLNK(estado.st_mode)) return Apagar(caminho);
  if (!S_ISDIR(estado.st_mode)) FalhaDoSistema(ENOTDIR, "apagar a pasta " + caminho);
  {
    Pasta pasta{AbrirPasta(AT_FDCWD, caminho.c_str(), caminho)};
    ApagarConteudo(pasta.dir, caminho, /*arquivos=*/false);
  }
  ApagarPastaVazia(caminho);
}

void ApagarPastaVazia(const std::string& caminho) {
  if (rmdir(caminho.c_str()) == 0 || errno == ENOENT) return;
  FalhaDoSistema("apagar a pasta " + caminho);
}

void Mover(const std::string& de, const std::string& para, bool substituir) {
  std::string contexto = "mover " + de + " para " + para;
  if (substituir) {
    if (rename(de.c_str(), para.c_str()) != 0) FalhaDoSistema(contexto);
    return;
  }
  if (renameat2(AT_FDCWD, de.c_str(), AT_FDCWD, para.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno != EINVAL && errno != ENOSYS) FalhaDoSistema(contexto);
  // A file system without RENAME_NOREPLACE: a hard link refuses an existing
  // target just as atomically, then the old name goes.
  if (link(de.c_str(), para.c_str()) != 0) FalhaDoSistema(contexto);
  if (unlink(de.c_str()) != 0) {
    int erro = errno;
    unlink(para.c_str());
    FalhaDoSistema(erro, contexto);
  }
}

bool Permutar(const std::string& a, const std::string& b) {
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS) return false;
  FalhaDoSistema("trocar " + a + " com " + b);
}

void Copiar(const std::string& de, const std::string& para) {
  std::string contexto = "copiar " + de + " para " + para;
  int origem = Abrir(de, O_RDONLY);
  int destino = -1;
  try {
    struct stat daOrigem = EstadoDe(origem, de);
    // Not truncated on opening: the target may be the source under another
    // name, and truncating it would destroy the very bytes to copy.
    // Never through a link at the target's name (the open refuses it).
    destino = Abrir(para, O_WRONLY | O_CREAT | O_NOFOLLOW, daOrigem.st_mode & 07777);
    struct stat doDestino = EstadoDe(destino, para);
    if (doDestino.st_dev == daOrigem.st_dev && doDestino.st_ino == daOrigem.st_ino) {
      throw Falha(TipoDeFalha::FalhaDeArquivo, contexto + ": é o mesmo arquivo");
    }
    // Nor into a file that other names share: they would all change.
    if (doDestino.st_nlink > 1) {
      throw Falha(TipoDeFalha::FalhaDeArquivo, contexto + ": o destino tem outros nomes");
    }
    // The mode first: when it cannot be set, the target is still untouched.
    if (fchmod(destino, daOrigem.st_mode & 07777) != 0) FalhaDoSistema(contexto);
    if (ftruncate(destino, 0) != 0) FalhaDoSistema(contexto);
    CopiarConteudo(origem, de, destino, para);
  } catch (...) {
    if (destino >= 0) FecharEmSilencio(destino);
    FecharEmSilencio(origem);
    throw;
  }
  close(origem);
  FecharComErro(destino, para);
}

void TornarExecutavel(const std::string& caminho) {
  struct stat estado;
  if (stat(caminho.c_str(), &estado) != 0) FalhaDoSistema("ler os dados de " + caminho);
  mode_t modo = estado.st_mode & 07777;
  modo |= (modo & 0444) >> 2;
  if (chmod(caminho.c_str(), modo) != 0) FalhaDoSistema("tornar executável " + caminho);
}

std::vector<std::string> Enumerar(const std::string& pasta) {
  std::vector<std::string> arquivos;
  Pasta raiz{AbrirPasta(AT_FDCWD, pasta.c_str(), pasta, true)};
  std::vector<Identidade> acima = {IdentidadeDe(raiz.dir, pasta)};
  Listar(raiz.dir, pasta, "", acima, arquivos);
  return arquivos;
}

std::vector<std::string> ArquivosDentro(const std::string& pasta) {
  std::vector<std::string> arquivos;
  struct stat estado;
  if (lstat(pasta.c_str(), &estado) != 0 && (errno == ENOENT || errno == ENOTDIR)) return arquivos;
  Pasta raiz{AbrirPasta(AT_FDCWD, pasta.c_str(), pasta)};
  ListarSemSeguir(raiz.dir, pasta, "", arquivos);
  return arquivos;
}

std::vector<std::string> Subpastas(const std::string& pasta) {
  std::vector<std::string> nomes;
  Pasta dir{AbrirPasta(AT_FDCWD, pasta.c_str(), pasta, true, true)};
  if (!dir.dir) return nomes;
  while (dirent* entrada = Proxima(dir.dir, pasta)) {
    if (TipoDe(dir.dir, entrada, true, pasta) == S_IFDIR) nomes.emplace_back(entrada->d_name);
  }
  return nomes;
}

}  // namespace Arquivos
