#include <string>
#include <vector>

#include "Nucleo/Program.hpp"
#include "Plataforma/Encerramento.hpp"
#include "Plataforma/Processo.hpp"
#include "Tela/Tela.hpp"

int main() {
  int codigo;
  {
    // The system's own argument list: on Windows main's would come in the ANSI
    // code page and lose every character outside it.
    const std::vector<std::string> argumentos = Processos::Argumentos();
    const Program::Foto foto = [](const std::string& caminho, const std::string& estado) {
      return Tela::Foto(caminho, estado);
    };
    codigo = Program::Principal(argumentos, Tela::Rodar, foto);
  }
  // Background work that nobody waits for may still be running: the process
  // ends without tearing the libraries down under it.
  Encerramento::Sair(codigo);
}
