/*
 * Reads a file through one buffer, whose unread bytes lie between `inicio_` and `fim_`; when the
 * two are equal, the next read goes to the descriptor. LerExato loops over Ler, which may give
 * fewer bytes than asked.
 */
#include "Plataforma/Leitor.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "Plataforma/Descritores.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/FalhaDoSistema.hpp"

using namespace Descritores;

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
  // With 10 bytes left and 100 asked for, this gives 10 and does not refill.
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
  // The buffered bytes belong to the old position; kept, they would be served before those at
  // `posicao`.
  inicio_ = fim_ = 0;
}
