// Runs the headless mode on one folder, so that a test can read exactly what
// it prints on standard output, the game's echoed lines included.
// Arguments: game folder, origin ("" for none), verificar, jogar, limite.
#include <iostream>
#include <optional>
#include <string>

#include "Nucleo/Origem.hpp"
#include "Nucleo/SemJanela.hpp"
#include "Nucleo/Trabalho.hpp"
#include "Plataforma/Saida.hpp"

int main(int argc, char** argv) {
  // Lines as the launcher writes them (no CR on Windows).
  Saida::Preparar();
  if (argc != 6) {
    std::cerr << "uso: sem_janela_de_teste PASTA ORIGEM VERIFICAR JOGAR LIMITE\n";
    return 2;
  }
  std::optional<Origem> origem;
  if (*argv[2]) origem.emplace(argv[2]);
  Trabalho trabalho(argv[1], origem);
  try {
    return SemJanela(trabalho, std::string(argv[3]) == "1", std::string(argv[4]) == "1", std::stoi(argv[5]));
  } catch (const std::exception& erro) {
    std::cerr << "falha: " << erro.what() << '\n';
    return 4;
  }
}
