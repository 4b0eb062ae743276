#include "Plataforma/Saida.hpp"

#include <windows.h>

#include <cstdio>

namespace Saida {
namespace {

// A handle that leads to a file or a pipe (not a console, not nothing).
bool ParaArquivoOuTubo(DWORD qual) {
  HANDLE alca = GetStdHandle(qual);
  if (alca == nullptr || alca == INVALID_HANDLE_VALUE) return false;
  const DWORD tipo = GetFileType(alca);
  return tipo == FILE_TYPE_DISK || tipo == FILE_TYPE_PIPE;
}

}  // namespace

bool Redirecionada() { return ParaArquivoOuTubo(STD_OUTPUT_HANDLE); }

void Preparar() {
  const bool saida = ParaArquivoOuTubo(STD_OUTPUT_HANDLE);
  const bool erros = ParaArquivoOuTubo(STD_ERROR_HANDLE);
  // A program of the windowed kind gets no console, and its C runtime has no
  // standard streams unless they were redirected. Started from a console, it
  // writes to that one, for the streams that go nowhere else.
  if ((!saida || !erros) && AttachConsole(ATTACH_PARENT_PROCESS)) {
    if (!saida) std::freopen("CONOUT$", "w", stdout);
    if (!erros) std::freopen("CONOUT$", "w", stderr);
  }
  // The bytes written are UTF-8; a console shows them as such only with its
  // output code page set so. Files and pipes take the bytes as they are.
  // Without a console this fails, and nothing needs it then.
  SetConsoleOutputCP(CP_UTF8);
}

}  // namespace Saida
