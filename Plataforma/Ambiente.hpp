// Environment variables by the launcher's rules: a switch counts only when its
// value is exactly "1"; a folder or an address counts only when not empty.
// `Valor` reads the system's environment (AmbienteLinux.cpp,
// AmbienteWindows.cpp); `Ligado` is in Ambiente.cpp.
#pragma once

#include <optional>
#include <string>

namespace Ambiente {

// True only when the variable holds exactly the single character 1.
bool Ligado(const char* nome);
// The value when the variable is set and not empty.
std::optional<std::string> Valor(const char* nome);

}  // namespace Ambiente
