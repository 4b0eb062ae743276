#include "Plataforma/Leitor.hpp"

#include <algorithm>
#include <cstring>

#include "Plataforma/Descritores.hpp"
#include "Plataforma/Falha.hpp"

using namespace Descritores;

Leitor::~Leitor() {
  if (fd_ != kNenhum) FecharEmSilencio(fd_);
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
