// The launcher's standard output as its caller sees it. Safe from any thread.
#pragma once

namespace Saida {

// True when standard output is not a terminal (a file or a pipe): start-up
// then makes its output UTF-8, which output on this system is already.
bool Redirecionada();

}  // namespace Saida
