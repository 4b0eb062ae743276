#include "Plataforma/Biblioteca.hpp"

#include <windows.h>

#include "Plataforma/FalhaDoSistema.hpp"
#include "Plataforma/Largo.hpp"

std::unique_ptr<Biblioteca> Biblioteca::Abrir(const std::string& caminho) {
  // A path with a folder is loaded from there, and the libraries it needs
  // are looked for first beside it; a bare name is looked up as the system
  // does. A library is never in a global name space on Windows.
  const bool comPasta = caminho.find_first_of("\\/") != std::string::npos;
  // The loader takes the folder of its dependencies from the path as written,
  // with backslashes only and no long-path prefix.
  std::wstring largo = Largo::DeUtf8(caminho);
  for (auto& c : largo) {
    if (c == L'/') c = L'\\';
  }
  // No message box for a file that is not a library.
  DWORD antes = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &antes);
  HMODULE alca = LoadLibraryExW(largo.c_str(), nullptr, comPasta ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
  const DWORD erro = GetLastError();
  SetThreadErrorMode(antes, nullptr);
  if (!alca) {
    // Whatever the reason, the library is not there to be used.
    try {
      FalhaDoWindows(erro, "carregar " + caminho);
    } catch (const Falha& falha) {
      throw Falha(TipoDeFalha::FalhaDeArquivo, falha.Mensagem());
    }
  }
  return std::unique_ptr<Biblioteca>(new Biblioteca(caminho, alca));
}

Biblioteca::~Biblioteca() {
  if (alca_) FreeLibrary(static_cast<HMODULE>(alca_));
}

void* Biblioteca::Simbolo(const char* nome) const {
  if (!alca_) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(alca_), nome));
}

void Biblioteca::Fechar() {
  if (!alca_) return;
  if (!FreeLibrary(static_cast<HMODULE>(alca_))) FalhaDoWindows("descarregar " + caminho_);
  alca_ = nullptr;
}
