// Registro: the launcher's log, one file in the user's temporary folder,
// appended forever, one time-stamped line per call:
//   "yyyy-MM-dd HH:mm:ss" local time, a space, the text, CR LF (UTF-8, no BOM).
//
// Callable from any thread. Lines of one process are serialised by a
// process-wide lock; across processes an advisory lock on the file keeps lines
// whole (a writer that cannot get it in a short while drops its line).
// The file is written only when it is the user's own regular file (or made
// anew): a link or another user's file at its name drops the line.
// Input/output failures drop the line silently; a refusal of access reaches
// the caller as `AcessoNegado`.
#pragma once

#include <string>
#include <string_view>

class Registro {
 public:
  // Full path of the log file, computed anew on every call.
  static std::string Caminho();
  // Appends one line holding `texto` (which may span several physical lines).
  static void Escrever(std::string_view texto);
};
