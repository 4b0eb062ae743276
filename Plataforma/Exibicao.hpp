// Whether a window can be opened at all: a graphical display that this
// process can reach (here an X server named by DISPLAY).
#pragma once

#include <memory>
#include <optional>

namespace Exibicao {

// A connection of this process to the display, closed with the object.
class Conexao {
 public:
  virtual ~Conexao() = default;
};

// A connection to the display, or none when no display accepts this process
// now. Hold it until the window is open: a display server that resets when its
// last client leaves (a virtual one, a bare kiosk) would otherwise reset
// under the window that is being opened.
std::unique_ptr<Conexao> Conectar();

// The mouse pointer's place on the screen, in the pixels that window
// positions use, where the window library's own reading may lag the
// window's moves: on Windows it learns the pointer from the window's mouse
// messages, relative to where the window stood, and a window moved under a
// pointer that stands still need not get one. None where that reading
// follows the window (X11).
struct PontoNaTela {
  int X = 0, Y = 0;
};
std::optional<PontoNaTela> Cursor();

}  // namespace Exibicao
