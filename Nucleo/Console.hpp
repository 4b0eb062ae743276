// Console: the launcher's standard output, shared by its own lines and the
// echoed lines of the games it started. Every line goes out whole under one
// process-wide lock, so that lines never mix within a line.
//
// Safe to call from any thread, also while the process ends: the lock and
// the echo count are never destroyed.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

class Processo;

namespace Console {

// Writes one whole line (plus a line end) on standard output.
void Imprimir(std::string_view linha);

// Echoes the captured output and errors of `processo`, each line as
// "[jogo] " + line, on two threads of their own that hold the process until
// its streams end. A line ends at LF, CR or CR LF; the last line of a stream
// counts even without its line end; invalid UTF-8 is replaced.
void Ecoar(const std::shared_ptr<Processo>& processo);

// Waits at most `limite` until every echo started by this process has ended
// and its last line is out; true when they have.
bool EsperarEcos(std::chrono::milliseconds limite);

}  // namespace Console
