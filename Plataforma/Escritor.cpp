#include "Plataforma/Escritor.hpp"

#include <cstring>

#include "Plataforma/Descritores.hpp"
#include "Plataforma/Falha.hpp"

using namespace Descritores;

Escritor::~Escritor() {
  if (fd_ == kNenhum) return;
  try {
    Esvaziar();
  } catch (...) {
    // Esvaziar closed the file when it failed.
  }
  if (fd_ != kNenhum) FecharEmSilencio(fd_);
}

void Escritor::Escrever(std::string_view bytes) {
  if (bytes.empty()) return;
  if (fd_ == kNenhum) throw Falha(TipoDeFalha::FalhaDeArquivo, "gravar " + caminho_ + ": o arquivo está fechado");
  if (bytes.size() > capacidade_ - usado_) {
    Esvaziar();
    if (bytes.size() >= capacidade_) {
      try {
        GravarInteiro(fd_, bytes.data(), bytes.size(), caminho_);
      } catch (...) {
        FecharEmSilencio(fd_);
        fd_ = kNenhum;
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
    fd_ = kNenhum;
    throw;
  }
}

void Escritor::Fechar() {
  if (fd_ == kNenhum) return;
  Esvaziar();
  Descritor fd = fd_;
  fd_ = kNenhum;
  FecharComErro(fd, caminho_);
}
