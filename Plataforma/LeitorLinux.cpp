#include "Plataforma/Leitor.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "Plataforma/DescritoresLinux.hpp"
#include "Plataforma/FalhaDoSistema.hpp"

using namespace Descritores;

Leitor::Leitor(const std::string& caminho, size_t buffer)
    : caminho_(caminho),
      buffer_(buffer > 0 ? std::make_unique_for_overwrite<char[]>(buffer) : nullptr),
      capacidade_(buffer) {
  fd_ = Abrir(caminho, O_RDONLY);
}

void Leitor::Posicionar(int64_t posicao) {
  if (lseek(static_cast<int>(fd_), posicao, SEEK_SET) < 0) FalhaDoSistema("posicionar em " + caminho_);
  inicio_ = fim_ = 0;
}
