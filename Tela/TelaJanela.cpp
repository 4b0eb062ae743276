#include "Tela/Tela.hpp"

#include <iostream>

namespace {

int NaoHaJanela() {
  std::cerr << "Esta compilação do launcher não tem janela.\n";
  return 2;
}

}  // namespace

int Tela::Rodar(::Trabalho&) { return NaoHaJanela(); }

int Tela::Foto(const std::string&, const std::string&) { return NaoHaJanela(); }
