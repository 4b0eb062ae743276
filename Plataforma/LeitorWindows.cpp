#include "Plataforma/Leitor.hpp"

#include "Plataforma/DescritoresWindows.hpp"
#include "Plataforma/FalhaDoSistema.hpp"

using namespace Descritores;

// Others may read, write, rename and delete the file while it is read here:
// a file being read can still be moved aside and replaced.
Leitor::Leitor(const std::string& caminho, size_t buffer)
    : caminho_(caminho),
      buffer_(buffer > 0 ? std::make_unique_for_overwrite<char[]>(buffer) : nullptr),
      capacidade_(buffer) {
  fd_ = DescritorDe(Abrir(caminho, GENERIC_READ, kPartilhaTotal, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN));
}

void Leitor::Posicionar(int64_t posicao) {
  LARGE_INTEGER onde;
  onde.QuadPart = posicao;
  if (!SetFilePointerEx(ManipuloDe(fd_), onde, nullptr, FILE_BEGIN)) FalhaDoWindows("posicionar em " + caminho_);
  inicio_ = fim_ = 0;
}
