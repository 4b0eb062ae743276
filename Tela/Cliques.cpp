#include "Tela/Cliques.hpp"

#include <utility>

std::optional<Ponteiro::Ponto> Cliques::Quadro(const std::vector<Ponteiro::Aperto>& apertos, bool bibliotecaViu) {
  for (const Ponteiro::Aperto& aperto : apertos) {
    if (aperto.Apertou) {
      apertado_ = aperto.Onde;
    } else if (apertado_) {
      // Several taps between two frames are one click, at the first.
      if (!perdido_) perdido_ = apertado_;
      apertado_.reset();
    }
  }
  if (bibliotecaViu) {
    perdido_.reset();
    return std::nullopt;
  }
  return std::exchange(perdido_, std::nullopt);
}
