#include <string>
#include <vector>

#include "Nucleo/Program.hpp"
#include "Tela/Tela.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> argumentos(argv + 1, argv + argc);
  return Program::Principal(argumentos, Tela::Rodar, Tela::Foto);
}
