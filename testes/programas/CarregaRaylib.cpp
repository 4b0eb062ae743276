// A launcher in miniature for the graphics loading tests. It loads the
// graphics library as the window would and prints "carregado", then keeps
// the library and its folder until its standard input closes, and ends
// without releasing them, as a launcher that is killed or crashes would.
// A failed load prints "<kind>: <message>" (the kind as TipoDeFalha names
// it) and ends with code 3.
//
// Built twice: with the launcher's resources, and without them.
#include <iostream>

#include "Nucleo/NativeRaylib.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/Saida.hpp"

int main() {
  // Lines as the launcher writes them (no CR on Windows).
  Saida::Preparar();
  try {
    NativeRaylib::Carregar();
  } catch (const Falha& falha) {
    bool outra = falha.Tipo() == TipoDeFalha::Outra;
    std::cout << (outra ? "Outra" : NomeDoTipo(falha.Tipo())) << ": " << falha.Mensagem() << std::endl;
    return 3;
  }
  std::cout << "carregado" << std::endl;
  for (char c; std::cin.get(c);) {
  }
  return 0;
}
