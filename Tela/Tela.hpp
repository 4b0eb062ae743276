// Tela: the launcher's window. This build has none yet: both entry points say
// so on standard error and return 2, the code of a window run that failed.
// Called on the main thread.
#pragma once

#include <string>

class Trabalho;

class Tela final {
 public:
  Tela() = delete;

  // Runs the window on the workflow until it closes; returns the exit code.
  static int Rodar(Trabalho& trabalho);
  // Writes one still picture of the window in the state named by `estado`.
  static int Foto(const std::string& caminho, const std::string& estado);
};
