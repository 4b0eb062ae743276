#include "Plataforma/Ambiente.hpp"

#include <windows.h>

#include "Plataforma/Falha.hpp"
#include "Plataforma/Largo.hpp"

namespace Ambiente {

std::optional<std::string> Valor(const char* nome) {
  // The process's own block, in UTF-16: the C runtime's copy holds the
  // values in the ANSI code page, which loses what it cannot spell.
  const std::wstring largo = Largo::DeUtf8(nome);
  std::wstring valor(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(largo.c_str(), valor.data(), static_cast<DWORD>(valor.size()));
    if (n == 0) return std::nullopt;  // not set, or set and empty
    if (n < valor.size()) {
      valor.resize(n);
      break;
    }
    valor.resize(n);  // n counts the terminating NUL here
  }
  try {
    return Largo::ParaUtf8(valor);
  } catch (const Falha&) {
    // A value that no UTF-8 text spells is no usable folder or switch.
    return std::nullopt;
  }
}

}  // namespace Ambiente
