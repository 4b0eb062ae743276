#include "Plataforma/Saida.hpp"

#include <unistd.h>

namespace Saida {

bool Redirecionada() { return isatty(STDOUT_FILENO) == 0; }

void Preparar() {}

}  // namespace Saida
