// Windows keeps a window's picture itself (the desktop composes it) and the
// graphics library sees a minimized window there: nothing to watch yet.
#include "Plataforma/Vista.hpp"

std::unique_ptr<Vista> Vista::Observar(void*) { return nullptr; }
