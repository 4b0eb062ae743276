// ErrosFiltrados: keeps chosen lines off this process's standard error.
//
// While the object lives, every line written to standard error (by this
// program or by a library it calls, at the level of the system's file
// descriptor) that is exactly one of the given lines is dropped; everything
// else goes through unchanged and in order, a last line without its end
// included. For the chatter of a library that cannot be told to be quiet,
// without losing the warnings it has for real.
//
// Meant to cover one call on one thread. Where standard error cannot be
// diverted, nothing is filtered.
#pragma once

#include <memory>
#include <string>
#include <vector>

class ErrosFiltrados {
 public:
  // `descartadas`: whole lines, without their line end.
  explicit ErrosFiltrados(std::vector<std::string> descartadas);
  // Puts standard error back and passes on what was still on its way.
  ~ErrosFiltrados();
  ErrosFiltrados(const ErrosFiltrados&) = delete;
  ErrosFiltrados& operator=(const ErrosFiltrados&) = delete;

  struct Estado;

 private:
  std::unique_ptr<Estado> estado_;
};
