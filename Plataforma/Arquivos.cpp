#include "Plataforma/Arquivos.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Plataforma/Caminhos.hpp"
#include "Plataforma/ErroDoSistema.hpp"

namespace {

// Ticks from 0001-01-01 to 1970-01-01.
constexpr int64_t kTicksAte1970 = 621'355'968'000'000'000;

int Abrir(const std::string& caminho, int modos, mode_t permissoes = 0) {
  for (;;) {
    int fd = open(caminho.c_str(), modos | O_CLOEXEC, permissoes);
    if (fd >= 0) return fd;
    if (errno != EINTR) FalhaDoSistema("abrir " + caminho);
  }
}

// Closes a descriptor that is being given up because of an earlier failure.
void FecharEmSilencio(int fd) {
  int erro = errno;
  close(fd);
  errno = erro;
}

size_t LerAlgo(int fd, char* destino, size_t maximo, const std::string& caminho) {
  for (;;) {
    ssize_t lidos = read(fd, destino, maximo);
    if (lidos >= 0) return static_cast<size_t>(lidos);
    if (errno != EINTR) FalhaDoSistema("ler " + caminho);
  }
}

void GravarInteiro(int fd, const char* bytes, size_t n, const std::string& caminho) {
  while (n > 0) {
    ssize_t gravados = write(fd, bytes, n);
    if (gravados < 0) {
      if (errno == EINTR) continue;
      FalhaDoSistema("gravar " + caminho);
    }
    bytes += gravados;
    n -= static_cast<size_t>(gravados);
  }
}

void FecharComErro(int fd, const std::string& caminho) {
  // After close the descriptor is gone whatever it answers; EINTR is not retried.
  if (close(fd) != 0 && errno != EINTR) FalhaDoSistema("fechar " + caminho);
}

struct stat EstadoDe(int fd, const std::string& caminho) {
  struct stat estado;
  if (fstat(fd, &estado) != 0) FalhaDoSistema("ler os dados de " + caminho);
  return estado;
}

// Owns a DIR* for the walks below.
struct Pasta {
  DIR* dir = nullptr;
  ~Pasta() {
    if (dir) closedir(dir);
  }
};

// Opens `nome` inside the folder `base` (AT_FDCWD for a path) as a folder,
// following a link in its last component only when `seguir`.
DIR* AbrirPasta(int base, const char* nome, const std::string& caminho, bool seguir = false) {
  int fd;
  do {
    fd = openat(base, nome, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (seguir ? 0 : O_NOFOLLOW));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) FalhaDoSistema("abrir a pasta " + caminho);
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

bool Estado(const std::string& caminho, struct stat& estado) {
  if (stat(caminho.c_str(), &estado) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  FalhaDoSistema("ler os dados de " + caminho);
}

constexpr int kTentativasDeAbrir = 4;  // an entry that keeps changing under the opener fails

// Opens `caminho` for writing (`extra`: O_APPEND or nothing) without ever
// writing through what stands there: a link at the name is removed, as is the
// name of a file that has other names too, and a new file is made in its
// place; only the link or that one name goes, never what they lead to. A file
// with no other name, a device or a pipe is opened as it is (waiting for no
// reader). Never truncates: the caller empties the file once it may.
int AbrirParaGravar(const std::string& caminho, int extra, mode_t permissoes) {
  for (int tentativa = 1;; ++tentativa) {
    struct stat antes;
    bool existe = lstat(caminho.c_str(), &antes) == 0;
    if (!existe && errno != ENOENT) FalhaDoSistema("ler os dados de " + caminho);
    if (existe && (S_ISLNK(antes.st_mode) || (S_ISREG(antes.st_mode) && antes.st_nlink > 1))) {
      if (unlink(caminho.c_str()) != 0 && errno != ENOENT) FalhaDoSistema("apagar " + caminho);
      existe = false;
    }
    // O_EXCL where the name is free: a link planted meanwhile fails the open.
    int modos = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | extra | (existe ? 0 : O_EXCL);
    int fd = open(caminho.c_str(), modos, permissoes);
    if (fd < 0) {
      if (errno == EINTR) {
        --tentativa;
        continue;
      }
      // The entry changed between the look and the open: look again.
      if ((errno == EEXIST || errno == ELOOP) && tentativa < kTentativasDeAbrir) continue;
      FalhaDoSistema("abrir " + caminho);
    }
    struct stat depois;
    if (fstat(fd, &depois) != 0) {
      FecharEmSilencio(fd);
      FalhaDoSistema("ler os dados de " + caminho);
    }
    if (!S_ISREG(depois.st_mode) || depois.st_nlink == 1) {
      // Writes wait for room as usual; only the open did not wait.
      if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        FecharEmSilencio(fd);
        FalhaDoSistema("abrir " + caminho);
      }
      return fd;
    }
    close(fd);  // given another name meanwhile
    if (tentativa >= kTentativasDeAbrir) {
      throw Falha(TipoDeFalha::FalhaDeArquivo, "abrir " + caminho + ": o arquivo mudou enquanto era aberto");
    }
  }
}

// Empties a regular file; a device or a pipe has nothing to empty.
void EsvaziarArquivo(int fd, const std::string& caminho) {
  if (S_ISREG(EstadoDe(fd, caminho).st_mode) && ftruncate(fd, 0) != 0) FalhaDoSistema("esvaziar " + caminho);
}

bool DoUsuario(const struct stat& estado) {
  return S_ISREG(estado.st_mode) && estado.st_uid == geteuid() && estado.st_nlink == 1;
}

// Opens for appending only a regular file of the current user with no other
// name (creating it when nothing stands at the path), for a shared folder
// where anyone may have planted something at the name. A file that the user
// may not write is refused by the system first, as any other.
int AbrirDoUsuario(const std::string& caminho, mode_t permissoes) {
  auto recusar = [&] {
    throw Falha(TipoDeFalha::FalhaDeArquivo,
                "abrir " + caminho + ": não é um arquivo só do usuário; o launcher não grava nele");
  };
  struct stat antes;
  if (lstat(caminho.c_str(), &antes) == 0) {
    if (!S_ISREG(antes.st_mode) || antes.st_nlink != 1) recusar();
  } else if (errno != ENOENT) {
    FalhaDoSistema("ler os dados de " + caminho);
  }
  // A pipe swapped in meanwhile fails the open instead of holding it.
  int fd = Abrir(caminho, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK, permissoes);
  struct stat depois;
  if (fstat(fd, &depois) != 0 || !DoUsuario(depois)) {
    FecharEmSilencio(fd);
    recusar();
  }
  return fd;
}

InfoDeArquivo InfoDe(const struct stat& estado) {
  InfoDeArquivo info;
  info.Tamanho = estado.st_size;
  info.Ticks = static_cast<int64_t>(estado.st_mtim.tv_sec) * 10'000'000 +
               estado.st_mtim.tv_nsec / 100 + kTicksAte1970;
  return info;
}

// Writes all of `conteudo` into a freshly opened descriptor and closes it.
void GravarEFechar(int fd, std::string_view conteudo, const std::string& caminho) {
  try {
    GravarInteiro(fd, conteudo.data(), conteudo.size(), caminho);
  } catch (...) {
    FecharEmSilencio(fd);
    throw;
  }
  FecharComErro(fd, caminho);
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
  if (lstat(caminho.c_str(), &estado) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    FalhaDoSistema("ler os dados de " + caminho);
  }
  if (!S_ISREG(estado.st_mode) || estado.st_nlink != 1) return std::nullopt;
  return InfoDe(estado);
}

int64_t Tamanho(const std::string& caminho) {
  struct stat estado;
  if (!Estado(caminho, estado)) FalhaDoSistema(ENOENT, "ler os dados de " + caminho);
  if (S_ISDIR(estado.st_mode)) FalhaDoSistema(EISDIR, "ler os dados de " + caminho);
  return estado.st_size;
}

std::string LerTudo(const std::string& caminho) { return LerTudo(caminho, INT64_MAX); }

std::string LerTudo(const std::string& caminho, int64_t limite) {
  auto recusar = [&] {
    throw Falha(TipoDeFalha::DadosRecusados,
                caminho + " tem mais de " + std::to_string(limite) + " bytes; o launcher não lê mais que isso");
  };
  int fd = Abrir(caminho, O_RDONLY);
  std::string tudo;
  try {
    struct stat estado = EstadoDe(fd, caminho);
    if (estado.st_size > limite) recusar();
    // The size is a hint only: the file may grow or shrink while it is read,
    // and a pipe or a device says 0 however much it holds.
    const size_t maximo = static_cast<size_t>(std::min<int64_t>(limite, INT64_MAX - 1)) + 1;
    size_t lidos = 0;
    tudo.resize(std::min(maximo, estado.st_size > 0 ? static_cast<size_t>(estado.st_size) + 1 : 4096));
    for (;;) {
      if (lidos == tudo.size()) {
        if (lidos == maximo) recusar();
        tudo.resize(std::min(maximo, tudo.size() * 2));
      }
      size_t n = LerAlgo(fd, tudo.data() + lidos, tudo.size() - lidos, caminho);
      if (n == 0) break;
      lidos += n;
    }
    if (lidos > static_cast<size_t>(limite)) recusar();
    tudo.resize(lidos);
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
  if (lstat(caminho.c_str(), &estado) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return;
    FalhaDoSistema("apagar " + caminho);
  }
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
    constexpr size_t kBloco = 1 << 20;
    auto bloco = std::make_unique_for_overwrite<char[]>(kBloco);
    for (;;) {
      size_t n = LerAlgo(origem, bloco.get(), kBloco, de);
      if (n == 0) break;
      GravarInteiro(destino, bloco.get(), n, para);
    }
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
  int fd;
  do {
    fd = open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) FalhaDoSistema("abrir a pasta " + pasta);
  Pasta raiz{fdopendir(fd)};
  if (!raiz.dir) {
    FecharEmSilencio(fd);
    FalhaDoSistema("abrir a pasta " + pasta);
  }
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
  int fd;
  do {
    fd = open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT) return nomes;
    FalhaDoSistema("abrir a pasta " + pasta);
  }
  Pasta dir{fdopendir(fd)};
  if (!dir.dir) {
    FecharEmSilencio(fd);
    FalhaDoSistema("abrir a pasta " + pasta);
  }
  while (dirent* entrada = Proxima(dir.dir, pasta)) {
    if (TipoDe(dir.dir, entrada, true, pasta) == S_IFDIR) nomes.emplace_back(entrada->d_name);
  }
  return nomes;
}

}  // namespace Arquivos

// ---------------------------------------------------------------------------

Leitor::Leitor(const std::string& caminho, size_t buffer)
    : caminho_(caminho),
      buffer_(buffer > 0 ? std::make_unique_for_overwrite<char[]>(buffer) : nullptr),
      capacidade_(buffer) {
  fd_ = Abrir(caminho, O_RDONLY);
}

Leitor::~Leitor() {
  if (fd_ >= 0) close(fd_);
}

size_t Leitor::Ler(char* destino, size_t maximo) {
  if (maximo == 0) return 0;
  if (inicio_ == fim_) {
    // A large read skips the buffer instead of copying through it.
    if (maximo >= capacidade_) return LerAlgo(fd_, destino, maximo, caminho_);
    inicio_ = 0;
    fim_ = LerAlgo(fd_, buffer_.get(), capacidade_, caminho_);
    if (fim_ == 0) return 0;
  }
  size_t n = std::min(maximo, fim_ - inicio_);
  std::memcpy(destino, buffer_.get() + inicio_, n);
  inicio_ += n;
  return n;
}

void Leitor::LerExato(char* destino, size_t n) {
  while (n > 0) {
    size_t lidos = Ler(destino, n);
    if (lidos == 0) {
      throw Falha(TipoDeFalha::FalhaDeArquivo, "ler " + caminho_ + ": o arquivo acabou antes do esperado");
    }
    destino += lidos;
    n -= lidos;
  }
}

void Leitor::Posicionar(int64_t posicao) {
  if (lseek(fd_, posicao, SEEK_SET) < 0) FalhaDoSistema("posicionar em " + caminho_);
  inicio_ = fim_ = 0;
}

// ---------------------------------------------------------------------------

Escritor::Escritor(const std::string& caminho, Modo modo, bool exclusivo, size_t buffer)
    : caminho_(caminho),
      buffer_(buffer > 0 ? std::make_unique_for_overwrite<char[]>(buffer) : nullptr),
      capacidade_(buffer) {
  switch (modo) {
    // O_EXCL refuses whatever stands at the name, a link included.
    case Modo::CriarNovo: fd_ = Abrir(caminho, O_WRONLY | O_CREAT | O_EXCL, 0666); break;
    case Modo::CriarOuTruncar: fd_ = AbrirParaGravar(caminho, 0, 0666); break;
    case Modo::Acrescentar: fd_ = AbrirParaGravar(caminho, O_APPEND, 0666); break;
    case Modo::AcrescentarAoProprio: fd_ = AbrirDoUsuario(caminho, 0666); break;
  }
  try {
    // With the lock, emptying waits until it is held (below): a refused second
    // opener must leave the first one's bytes alone.
    if (modo == Modo::CriarOuTruncar && !exclusivo) EsvaziarArquivo(fd_, caminho);
    if (exclusivo) {
      int resposta;
      do {
        resposta = flock(fd_, LOCK_EX | LOCK_NB);
      } while (resposta != 0 && errno == EINTR);
      if (resposta != 0) {
        if (errno == EWOULDBLOCK) {
          throw Falha(TipoDeFalha::FalhaDeArquivo,
                      "abrir " + caminho + ": o arquivo já está aberto por outro escritor");
        }
        FalhaDoSistema("travar " + caminho);
      }
      if (modo == Modo::CriarOuTruncar) EsvaziarArquivo(fd_, caminho);
    }
  } catch (...) {
    FecharEmSilencio(fd_);
    fd_ = -1;
    throw;
  }
}

Escritor::~Escritor() {
  if (fd_ < 0) return;
  try {
    Esvaziar();
  } catch (...) {
    // Esvaziar closed the file when it failed.
  }
  if (fd_ >= 0) close(fd_);
}

void Escritor::Escrever(std::string_view bytes) {
  if (bytes.empty()) return;
  if (fd_ < 0) throw Falha(TipoDeFalha::FalhaDeArquivo, "gravar " + caminho_ + ": o arquivo está fechado");
  if (bytes.size() > capacidade_ - usado_) {
    Esvaziar();
    if (bytes.size() >= capacidade_) {
      try {
        GravarInteiro(fd_, bytes.data(), bytes.size(), caminho_);
      } catch (...) {
        FecharEmSilencio(fd_);
        fd_ = -1;
        throw;
      }
      return;
    }
  }
  std::memcpy(buffer_.get() + usado_, bytes.data(), bytes.size());
  usado_ += bytes.size();
}

void Escritor::Esvaziar() {
  if (usado_ == 0) return;
  size_t n = usado_;
  usado_ = 0;
  try {
    GravarInteiro(fd_, buffer_.get(), n, caminho_);
  } catch (...) {
    // Part of the buffer may be on disk already: writing on after a failure
    // would leave a hole, so the file closes and later writes fail.
    FecharEmSilencio(fd_);
    fd_ = -1;
    throw;
  }
}

void Escritor::Fechar() {
  if (fd_ < 0) return;
  Esvaziar();
  int fd = fd_;
  fd_ = -1;
  FecharComErro(fd, caminho_);
}
