/*
 * Passes the arguments after the program name to Program::Principal, with the screen's functions,
 * and returns its result as exit code.
 */
#include <string>
#include <vector>

#include "Nucleo/Program.hpp"
#include "Tela/Tela.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> argumentos(argv + 1, argv + argc);
  const Program::Foto foto = [](const std::string& caminho, const std::string& estado) {
    return Tela::Foto(caminho, estado);
  };
  return Program::Principal(argumentos, Tela::Rodar, foto);
}
