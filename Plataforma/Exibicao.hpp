// Whether a window can be opened at all: a graphical display that this
// process can reach (here an X server named by DISPLAY).
#pragma once

namespace Exibicao {

// True when a display accepts this process as a client now.
bool Disponivel();

}  // namespace Exibicao
