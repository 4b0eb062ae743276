// Encerramento: how the launcher's process ends once its entry point is done.
//
// Threads that nobody waits for may still be running then: a server poll, a
// workflow run that was asked to stop, the shortcut migration. A plain return
// from the entry point would destroy the static objects of the libraries
// they are in the middle of using (the JSON reader, TLS, the text converters)
// and bring the whole process down under them. `Sair` ends the process at
// once instead: standard output and error (C and C++ streams) are flushed
// first, no static object is destroyed, and the other threads stop wherever
// they are. The log loses nothing: each of its lines reaches the file before
// its writer returns.
//
// In a build under the leak checker, the check that a normal end would run
// runs first, with the same outcome.
#pragma once

namespace Encerramento {

// Ends the process with exit code `codigo`. Call it from the main thread
// only, with nothing of the caller's left to release.
[[noreturn]] void Sair(int codigo);

}  // namespace Encerramento
