#include <string>
#include <vector>

#include "Nucleo/Program.hpp"
#include "Plataforma/Encerramento.hpp"
#include "Tela/Tela.hpp"

int main(int argc, char** argv) {
  int codigo;
  {
    std::vector<std::string> argumentos(argv + 1, argv + argc);
    const Program::Foto foto = [](const std::string& caminho, const std::string& estado) {
      return Tela::Foto(caminho, estado);
    };
    codigo = Program::Principal(argumentos, Tela::Rodar, foto);
  }
  // Background work that nobody waits for may still be running: the process
  // ends without tearing the libraries down under it.
  Encerramento::Sair(codigo);
}
