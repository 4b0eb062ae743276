#include <string>
#include <vector>

#include "Nucleo/Program.hpp"
#include "Plataforma/Processo.hpp"
#include "Tela/Tela.hpp"

int main() {
  // The system's own argument list: on Windows main's would come in the ANSI
  // code page and lose every character outside it.
  const std::vector<std::string> argumentos = Processos::Argumentos();
  const Program::Foto foto = [](const std::string& caminho, const std::string& estado) {
    return Tela::Foto(caminho, estado);
  };
  return Program::Principal(argumentos, Tela::Rodar, foto);
}
