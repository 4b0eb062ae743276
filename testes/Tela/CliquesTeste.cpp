// The clicks that a look at the button once a frame misses, frame by frame:
// what the system's list brings and what the library saw, in the orders in
// which the two can come when they are read a moment apart.
#include "Tela/Cliques.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using Ponto = Ponteiro::Ponto;

struct Quadro {
  std::vector<Ponteiro::Aperto> apertos;
  bool viu;                      // the library saw the button pressed, held or released
  std::optional<Ponto> esperado;  // the missed click given in this frame
};

Ponteiro::Aperto Apertou(int x, int y) { return {true, {x, y}}; }
Ponteiro::Aperto Soltou(int x, int y) { return {false, {x, y}}; }

}  // namespace

TEST(Cliques, DaCadaCliquePerdidoUmaVezNoLugarDoAperto) {
  struct Caso {
    const char* nome;
    std::vector<Quadro> quadros;
  };
  const std::vector<Caso> casos = {
      {"um toque entre dois quadros", {{{Apertou(5, 6), Soltou(5, 6)}, false, Ponto{5, 6}}, {{}, false, {}}}},
      {"o toque que se moveu conta onde apertou", {{{Apertou(5, 6), Soltou(40, 9)}, false, Ponto{5, 6}}}},
      {"um clique que a biblioteca viu", {{{Apertou(5, 6)}, true, {}}, {{}, true, {}}, {{Soltou(5, 6)}, true, {}}}},
      {"a soltura chega à lista antes da biblioteca",
       {{{Apertou(5, 6)}, true, {}}, {{Soltou(5, 6)}, true, {}}, {{}, true, {}}, {{}, false, {}}}},
      {"o aperto chega à lista depois da biblioteca", {{{}, true, {}}, {{Apertou(5, 6), Soltou(5, 6)}, true, {}}}},
      {"a soltura do toque chega um quadro depois",
       {{{Apertou(5, 6)}, false, {}}, {{Soltou(5, 6)}, false, Ponto{5, 6}}, {{}, false, {}}}},
      {"dois toques entre os mesmos quadros são um",
       {{{Apertou(1, 1), Soltou(1, 1), Apertou(2, 2), Soltou(2, 2)}, false, Ponto{1, 1}}, {{}, false, {}}}},
      {"toques em quadros diferentes contam cada um",
       {{{Apertou(1, 1), Soltou(1, 1)}, false, Ponto{1, 1}}, {{Apertou(2, 2), Soltou(2, 2)}, false, Ponto{2, 2}}}},
      {"uma soltura sem aperto não é clique", {{{Soltou(5, 6)}, false, {}}}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    Cliques cliques;
    for (size_t i = 0; i < caso.quadros.size(); ++i) {
      const Quadro& quadro = caso.quadros[i];
      EXPECT_EQ(cliques.Quadro(quadro.apertos, quadro.viu), quadro.esperado) << "quadro " << i;
    }
  }
}
