#include "Plataforma/Saida.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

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
  // output code page set so. Without a console this fails, and nothing needs
  // it then.
  SetConsoleOutputCP(CP_UTF8);
  // The C runtime's text mode would recode what goes to a console by the C
  // locale (losing every character beyond ASCII) and put CR before each LF:
  // the bytes go out as they are, to a console, a file or a pipe alike.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace Saida
