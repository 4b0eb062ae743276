// Program: the launcher's entry point. Reads the command line, runs a
// publisher command or the launcher itself, and returns the exit code.
// Runs on the main thread only.
#pragma once

#include <string>
#include <vector>

namespace Program {

// `argumentos` excludes the program's own path.
int Principal(const std::vector<std::string>& argumentos);

}  // namespace Program
