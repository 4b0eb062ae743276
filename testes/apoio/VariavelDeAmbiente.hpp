// Sets (or clears) an environment variable for one test and puts back what
// was there before.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#ifdef _WIN32
#include "Plataforma/Largo.hpp"
#endif

// The variable that names the user's temporary folder (where the log goes).
#ifdef _WIN32
inline constexpr const char* kVariavelDaPastaTemporaria = "TMP";
#else
inline constexpr const char* kVariavelDaPastaTemporaria = "TMPDIR";
#endif

// The variable as the platform layer reads it: on Windows that is the wide
// environment, which also keeps characters outside the ANSI code page.
inline std::optional<std::string> LerVariavel(const std::string& nome) {
#ifdef _WIN32
  if (const wchar_t* valor = _wgetenv(Largo::DeUtf8(nome).c_str())) return Largo::ParaUtf8(valor);
#else
  if (const char* valor = std::getenv(nome.c_str())) return std::string(valor);
#endif
  return std::nullopt;
}

// Sets the variable, or clears it with nullopt. On Windows an empty value
// clears it too: the system keeps no empty variables.
inline void DefinirVariavel(const std::string& nome, const std::optional<std::string>& valor) {
#ifdef _WIN32
  _wputenv_s(Largo::DeUtf8(nome).c_str(), valor ? Largo::DeUtf8(*valor).c_str() : L"");
#else
  if (valor) {
    setenv(nome.c_str(), valor->c_str(), 1);
  } else {
    unsetenv(nome.c_str());
  }
#endif
}

class VariavelDeAmbiente {
 public:
  VariavelDeAmbiente(const char* nome, std::optional<std::string> valor) : nome_(nome), antes_(LerVariavel(nome)) {
    DefinirVariavel(nome_, valor);
  }
  ~VariavelDeAmbiente() { DefinirVariavel(nome_, antes_); }
  VariavelDeAmbiente(const VariavelDeAmbiente&) = delete;
  VariavelDeAmbiente& operator=(const VariavelDeAmbiente&) = delete;

 private:
  std::string nome_;
  std::optional<std::string> antes_;
};
