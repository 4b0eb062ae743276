#include "Plataforma/Permissoes.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "Plataforma/Arquivos.hpp"
#include "Plataforma/FalhaDoSistema.hpp"

namespace Permissoes {

void Herdar(const std::string& novo, const std::string& atual, std::string_view inicio) {
  struct stat dele;
  if (stat(atual.c_str(), &dele) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) FalhaDoSistema("ler os dados de " + atual);
  } else if (S_ISREG(dele.st_mode)) {
    // Set-id and sticky bits are not carried over to new content.
    if (chmod(novo.c_str(), dele.st_mode & 0777) != 0) FalhaDoSistema("mudar o modo de " + novo);
    return;
  }
  if (PareceExecutavel(inicio)) Arquivos::TornarExecutavel(novo);
}

}  // namespace Permissoes
