// The pointer on a Windows desktop: its screen position comes from the
// system's cursor, which is current whatever the window did since the last
// mouse message. Presses are not watched here: the window's own message
// queue keeps each press and release, so the graphics library sees them.
#include <windows.h>

#include "Plataforma/Ponteiro.hpp"

namespace {

class PonteiroDoWindows final : public Ponteiro {
 public:
  std::optional<Ponto> NaTela() override {
    POINT ponto;
    if (!GetCursorPos(&ponto)) return std::nullopt;
    return Ponto{static_cast<int>(ponto.x), static_cast<int>(ponto.y)};
  }
  std::vector<Aperto> Apertos() override { return {}; }
};

}  // namespace

std::unique_ptr<Ponteiro> Ponteiro::Observar(void* janela) {
  if (!janela) return nullptr;
  return std::make_unique<PonteiroDoWindows>();
}
