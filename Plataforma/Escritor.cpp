#include "Plataforma/Escritor.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Plataforma/Descritores.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/FalhaDoSistema.hpp"

using namespace Descritores;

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
