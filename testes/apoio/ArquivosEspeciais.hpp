// Files that the launcher never makes and a test plants where it writes, to
// see that it neither follows nor damages them. Linux only: on Windows the
// cases that need them are left out.
#pragma once

#include <string>

// As root, gives the file at `caminho` to the user and group "nobody"
// (65534); false when not root or the change failed.
bool DarAoNinguem(const std::string& caminho);

// Makes a named pipe at `caminho` that anyone may open; false when it could
// not be made.
bool CriarTubo(const std::string& caminho);
