#include "apoio/ArquivosEspeciais.hpp"

#include <sys/stat.h>
#include <unistd.h>

bool DarAoNinguem(const std::string& caminho) {
  // Only root can give a file away.
  return geteuid() == 0 && chown(caminho.c_str(), 65534, 65534) == 0;
}

bool CriarTubo(const std::string& caminho) { return mkfifo(caminho.c_str(), 0666) == 0; }
