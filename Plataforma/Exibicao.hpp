// Whether a window can be opened at all: a graphical display that this
// process can reach (here an X server named by DISPLAY).
#pragma once

#include <memory>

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

}  // namespace Exibicao
