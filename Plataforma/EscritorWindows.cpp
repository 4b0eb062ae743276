#include "Plataforma/Escritor.hpp"

#include "Plataforma/DescritoresWindows.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/FalhaDoSistema.hpp"

using namespace Descritores;

namespace {

// The exclusive writers' lock is one byte far beyond any end a file reaches:
// a lock there stops no read or write of the file, only another lock.
constexpr DWORD kTravaBaixo = 0xFFFFFFFE;
constexpr DWORD kTravaAlto = 0x7FFFFFFF;

// True when the lock was taken, false when another writer holds it.
bool Travar(HANDLE manipulo, const std::string& caminho) {
  OVERLAPPED onde{};
  onde.Offset = kTravaBaixo;
  onde.OffsetHigh = kTravaAlto;
  if (LockFileEx(manipulo, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &onde)) return true;
  const DWORD codigo = GetLastError();
  if (codigo == ERROR_LOCK_VIOLATION || codigo == ERROR_IO_PENDING) return false;
  FalhaDoWindows(codigo, "travar " + caminho);
}

}  // namespace

// Every opener may read, write, rename and delete the file meanwhile, as
// Arquivos.hpp says; the lock of exclusive writers keeps out only another
// exclusive writer, and goes with the handle (or the process).
Escritor::Escritor(const std::string& caminho, Modo modo, bool exclusivo, size_t buffer)
    : caminho_(caminho),
      buffer_(buffer > 0 ? std::make_unique_for_overwrite<char[]>(buffer) : nullptr),
      capacidade_(buffer) {
  HANDLE manipulo = INVALID_HANDLE_VALUE;
  switch (modo) {
    // CREATE_NEW refuses whatever stands at the name, a link included.
    case Modo::CriarNovo:
      manipulo = Abrir(caminho, GENERIC_WRITE, kPartilhaTotal, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT);
      break;
    case Modo::CriarOuTruncar: manipulo = AbrirParaGravar(caminho, false, kPartilhaTotal); break;
    case Modo::Acrescentar: manipulo = AbrirParaGravar(caminho, true, kPartilhaTotal); break;
    case Modo::AcrescentarAoProprio: manipulo = AbrirDoUsuario(caminho, kPartilhaTotal); break;
  }
  fd_ = DescritorDe(manipulo);
  try {
    // With the lock, emptying waits until it is held: a refused second
    // opener must leave the first one's bytes alone.
    if (exclusivo && !Travar(manipulo, caminho)) {
      throw Falha(TipoDeFalha::FalhaDeArquivo, "abrir " + caminho + ": o arquivo já está aberto por outro escritor");
    }
    if (modo == Modo::CriarOuTruncar) EsvaziarArquivo(manipulo, caminho);
  } catch (...) {
    FecharEmSilencio(fd_);
    fd_ = kNenhum;
    throw;
  }
}
