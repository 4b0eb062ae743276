#include "Plataforma/Escritor.hpp"

#include "Plataforma/DescritoresWindows.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/FalhaDoSistema.hpp"

using namespace Descritores;

// An exclusive writer shares the file with no other opener (a look at its
// size and time is no opening): a second writer, exclusive or not, fails to
// open it and leaves the first one's bytes alone. Others write alongside
// ordinary writers, and may read, rename and delete the file meanwhile.
Escritor::Escritor(const std::string& caminho, Modo modo, bool exclusivo, size_t buffer)
    : caminho_(caminho),
      buffer_(buffer > 0 ? std::make_unique_for_overwrite<char[]>(buffer) : nullptr),
      capacidade_(buffer) {
  const DWORD partilha = exclusivo ? 0 : kPartilhaTotal;
  const char* ocupado = exclusivo ? "o arquivo já está aberto por outro escritor" : nullptr;
  HANDLE manipulo = INVALID_HANDLE_VALUE;
  switch (modo) {
    // CREATE_NEW refuses whatever stands at the name, a link included.
    case Modo::CriarNovo:
      manipulo = Abrir(caminho, GENERIC_WRITE, partilha, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT, nullptr, ocupado);
      break;
    case Modo::CriarOuTruncar: manipulo = AbrirParaGravar(caminho, false, partilha, ocupado); break;
    case Modo::Acrescentar: manipulo = AbrirParaGravar(caminho, true, partilha, ocupado); break;
    case Modo::AcrescentarAoProprio: manipulo = AbrirDoUsuario(caminho, partilha, ocupado); break;
  }
  fd_ = DescritorDe(manipulo);
  try {
    if (modo == Modo::CriarOuTruncar) EsvaziarArquivo(manipulo, caminho);
  } catch (...) {
    FecharEmSilencio(fd_);
    fd_ = kNenhum;
    throw;
  }
}
