#include "Plataforma/DescritoresLinux.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Plataforma/Falha.hpp"
#include "Plataforma/FalhaDoSistema.hpp"

namespace {

constexpr int kTentativasDeAbrir = 4;  // an entry that keeps changing under the opener fails

}  // namespace

namespace Descritores {

int Abrir(const std::string& caminho, int modos, mode_t permissoes) {
  for (;;) {
    int fd = open(caminho.c_str(), modos | O_CLOEXEC, permissoes);
    if (fd >= 0) return fd;
    if (errno != EINTR) FalhaDoSistema("abrir " + caminho);
  }
}

void FecharEmSilencio(Descritor fd) {
  int erro = errno;
  close(static_cast<int>(fd));
  errno = erro;
}

// read() is retried on EINTR.
size_t LerAlgo(Descritor fd, char* destino, size_t maximo, const std::string& caminho) {
  for (;;) {
    ssize_t lidos = read(static_cast<int>(fd), destino, maximo);
    if (lidos >= 0) return static_cast<size_t>(lidos);
    if (errno != EINTR) FalhaDoSistema("ler " + caminho);
  }
}

void GravarInteiro(Descritor fd, const char* bytes, size_t n, const std::string& caminho) {
  while (n > 0) {
    ssize_t gravados = write(static_cast<int>(fd), bytes, n);
    if (gravados < 0) {
      if (errno == EINTR) continue;
      FalhaDoSistema("gravar " + caminho);
    }
    bytes += gravados;
    n -= static_cast<size_t>(gravados);
  }
}

void FecharComErro(Descritor fd, const std::string& caminho) {
  // After close the descriptor is gone whatever it answers; EINTR is not retried.
  if (close(static_cast<int>(fd)) != 0 && errno != EINTR) FalhaDoSistema("fechar " + caminho);
}

struct stat EstadoDe(int fd, const std::string& caminho) {
  struct stat estado;
  if (fstat(fd, &estado) != 0) FalhaDoSistema("ler os dados de " + caminho);
  return estado;
}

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

// A file that is empty already (a new one) is left alone: some file systems
// take a truncation to zero for a rewrite in place and write the file out to
// disk as soon as it is closed, which would cost every new file a trip to disk.
void EsvaziarArquivo(int fd, const std::string& caminho) {
  const struct stat estado = EstadoDe(fd, caminho);
  if (S_ISREG(estado.st_mode) && estado.st_size > 0 && ftruncate(fd, 0) != 0) FalhaDoSistema("esvaziar " + caminho);
}

bool DoUsuario(const struct stat& estado) {
  return S_ISREG(estado.st_mode) && estado.st_uid == geteuid() && estado.st_nlink == 1;
}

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

}  // namespace Descritores
