// The launcher's standard output and error as its caller sees them. Safe from
// any thread.
#pragma once

namespace Saida {

// True when standard output is not a terminal or console (a file or a pipe).
bool Redirecionada();

// Called once at start, before anything is written: makes what the launcher
// writes reach its caller as UTF-8 without a byte-order mark. Output on Linux
// is that already. On Windows a program without a console of its own that was
// started from one writes to that console, whose output code page becomes
// UTF-8, wherever its output is not redirected; redirected output is plain
// UTF-8 bytes.
void Preparar();

}  // namespace Saida
