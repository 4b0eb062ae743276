// File modes that a release does not carry. A manifest lists paths and bytes
// only, yet on this system a file's permission bits decide whether it can be
// run: a file that takes the place of another keeps that file's bits, and a
// file with no predecessor that looks like a program is made executable.
//
// Safe to call from any thread; failures raise a Falha (`AcessoNegado` when
// the system refuses, `FalhaDeArquivo` otherwise).
//
// `Herdar` is each system's (PermissoesLinux.cpp, PermissoesWindows.cpp);
// `PareceExecutavel` is in Permissoes.cpp.
#pragma once

#include <string>
#include <string_view>

namespace Permissoes {

// True when content starting with `inicio` is a program of this system: the
// ELF magic "\x7fELF" or a script's "#!".
bool PareceExecutavel(std::string_view inicio);

// Gives the file at `novo`, about to be moved to `atual`, the mode its place
// expects: the permission bits (read, write and execute of owner, group and
// others) of the file standing at `atual`; when none stands there, `novo` is
// made executable if `inicio`, its first bytes, `PareceExecutavel`, and is
// otherwise left as it was created.
void Herdar(const std::string& novo, const std::string& atual, std::string_view inicio);

}  // namespace Permissoes
