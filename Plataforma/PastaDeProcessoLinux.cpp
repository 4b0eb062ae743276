#include "Plataforma/PastaDeProcesso.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/FalhaDoSistema.hpp"

namespace {

// The folder itself, never a link standing in its place; -1 when missing.
int AbrirPasta(const std::string& caminho) {
  for (;;) {
    int fd = open(caminho.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno == ENOENT) return -1;
    if (errno != EINTR) FalhaDoSistema("abrir a pasta " + caminho);
  }
}

// True when the lock was taken, false when another holder has it.
bool Travar(int fd, const std::string& caminho) {
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) FalhaDoSistema("travar a pasta " + caminho);
  }
}

// True when the path still names the folder open at `fd`: a holder that won
// the lock of a folder deleted meanwhile holds nothing.
bool AindaEla(int fd, const std::string& caminho) {
  struct stat aberta, agora;
  if (fstat(fd, &aberta) != 0) FalhaDoSistema("ler os dados de " + caminho);
  if (lstat(caminho.c_str(), &agora) != 0) {
    if (errno == ENOENT) return false;
    FalhaDoSistema("ler os dados de " + caminho);
  }
  return aberta.st_dev == agora.st_dev && aberta.st_ino == agora.st_ino;
}

// Why the folder described by `estado` is not this user's alone; empty when it is.
std::string NaoEhPrivada(const struct stat& estado) {
  if (S_ISLNK(estado.st_mode)) return "é uma ligação";
  if (!S_ISDIR(estado.st_mode)) return "não é uma pasta";
  if (estado.st_uid != geteuid()) return "pertence a outro usuário";
  if ((estado.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "outros usuários podem escrever nela";
  return {};
}

void ExigirPrivada(const struct stat& estado, const std::string& caminho) {
  std::string motivo = NaoEhPrivada(estado);
  if (!motivo.empty()) {
    throw Falha(TipoDeFalha::AcessoNegado, "a pasta " + caminho + " não é só deste usuário (" + motivo + ")");
  }
}

// Makes the folder with mode 0700 when missing, its missing parents as usual.
void CriarPrivada(const std::string& caminho) {
  const std::string pasta = Caminhos::SemSeparadorNoFim(caminho);
  if (mkdir(pasta.c_str(), 0700) == 0 || errno == EEXIST) return;
  if (errno == ENOENT) {
    Arquivos::CriarPasta(Caminhos::Pai(pasta));
    if (mkdir(pasta.c_str(), 0700) == 0 || errno == EEXIST) return;
  }
  FalhaDoSistema("criar a pasta " + caminho);
}

// Closes a descriptor that is given up; nothing to report.
void Largar(int fd) {
  if (fd < 0) return;
  int erro = errno;
  close(fd);
  errno = erro;
}

}  // namespace

PastaDeProcesso::PastaDeProcesso(std::string caminho) : caminho_(std::move(caminho)) {
  // Until it is locked the new folder is free, and another process's cleanup
  // may delete it or hold it briefly while deleting: then make it again.
  // Nobody else keeps it locked for long, so the waiting is bounded.
  using namespace std::chrono;
  const auto ate = steady_clock::now() + seconds(5);
  for (;;) {
    try {
      Privada(caminho_);
    } catch (const Falha&) {
      // Made, and deleted by a cleaner before it could be looked at: again.
      // What stands there and fails the check is refused as it is.
      struct stat estado;
      if (lstat(Caminhos::SemSeparadorNoFim(caminho_).c_str(), &estado) == 0 || errno != ENOENT) throw;
    }
    int fd = AbrirPasta(caminho_);
    if (fd >= 0) {
      try {
        struct stat aberta;
        if (fstat(fd, &aberta) != 0) FalhaDoSistema("ler os dados de " + caminho_);
        ExigirPrivada(aberta, caminho_);
        if (Travar(fd, caminho_) && AindaEla(fd, caminho_)) {
          fd_ = fd;
          return;
        }
      } catch (...) {
        Largar(fd);
        throw;
      }
      Largar(fd);
    }
    if (steady_clock::now() >= ate) {
      throw Falha(TipoDeFalha::FalhaDeArquivo, "a pasta " + caminho_ + " está presa por outro processo");
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
}

PastaDeProcesso::~PastaDeProcesso() { Largar(fd_); }

void PastaDeProcesso::Apagar() {
  Arquivos::ApagarPasta(caminho_);
  Largar(fd_);
  fd_ = -1;
}

bool PastaDeProcesso::ApagarSeLivre(const std::string& caminho) {
  int fd = AbrirPasta(caminho);
  if (fd < 0) return true;
  try {
    if (!Travar(fd, caminho)) {
      Largar(fd);
      return false;
    }
    // Gone already, or made anew by an owner who is about to hold it.
    if (!AindaEla(fd, caminho)) {
      bool sumiu = !Arquivos::ExistePasta(caminho) && !Arquivos::ExisteArquivo(caminho);
      Largar(fd);
      return sumiu;
    }
    // Deleted under the lock: nobody can make it anew before it is gone.
    Arquivos::ApagarPasta(caminho);
  } catch (...) {
    Largar(fd);
    throw;
  }
  Largar(fd);
  return true;
}

void PastaDeProcesso::Privada(const std::string& caminho) {
  CriarPrivada(caminho);
  struct stat estado;
  if (lstat(Caminhos::SemSeparadorNoFim(caminho).c_str(), &estado) != 0) {
    FalhaDoSistema("ler os dados de " + caminho);
  }
  ExigirPrivada(estado, caminho);
}
