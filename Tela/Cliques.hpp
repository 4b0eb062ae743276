// Cliques: the clicks that a look at the mouse button once a frame misses.
//
// The graphics library compares the left button at each frame with the frame
// before, so a press released again before the next frame (a tap on a
// touchpad) is to it neither a press nor a release. The system's own list of
// the presses and releases delivered to the window still has it. Fed at each
// frame with what that list brought since the last frame and with whether the
// library saw the button pressed, held or released in this frame, `Quadro`
// gives the place of the press of a click that the library missed, once.
//
// The list and the library are read a moment apart, so a press and its
// release may reach the list a frame before or after the library's frame that
// took them in: a pair in the list is a missed click only in a frame where
// the library saw the button do nothing, and any pair is forgotten in a frame
// where it saw the button move (that click is the library's own).
//
// Main thread only, like the rest of the screen.
#pragma once

#include <optional>
#include <vector>

#include "Plataforma/Ponteiro.hpp"

class Cliques {
 public:
  std::optional<Ponteiro::Ponto> Quadro(const std::vector<Ponteiro::Aperto>& apertos, bool bibliotecaViu);

 private:
  std::optional<Ponteiro::Ponto> apertado_;  // a press whose release has not come yet
  std::optional<Ponteiro::Ponto> perdido_;   // the press of a whole click not yet given
};
