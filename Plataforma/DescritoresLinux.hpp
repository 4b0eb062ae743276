// The file-descriptor steps of this system that the file units of Plataforma
// share besides those of Descritores.hpp; for the Linux sources only. Every
// failure raises a Falha with the path and the system's text, as
// Arquivos.hpp says. Safe to call from any thread.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "Plataforma/Descritores.hpp"

namespace Descritores {

// open(), retried on EINTR, close-on-exec.
int Abrir(const std::string& caminho, int modos, mode_t permissoes = 0);
struct stat EstadoDe(int fd, const std::string& caminho);

// Opens `caminho` for writing (`extra`: O_APPEND or nothing) without ever
// writing through what stands there: a link at the name is removed, as is the
// name of a file that has other names too, and a new file is made in its
// place; only the link or that one name goes, never what they lead to. A file
// with no other name, a device or a pipe is opened as it is (waiting for no
// reader). Never truncates: the caller empties the file once it may.
int AbrirParaGravar(const std::string& caminho, int extra, mode_t permissoes);
// Empties a regular file; a device or a pipe has nothing to empty.
void EsvaziarArquivo(int fd, const std::string& caminho);
// A regular file of the current user with no other name.
bool DoUsuario(const struct stat& estado);
// Opens for appending only a regular file of the current user with no other
// name (creating it when nothing stands at the path), for a shared folder
// where anyone may have planted something at the name. A file that the user
// may not write is refused by the system first, as any other.
int AbrirDoUsuario(const std::string& caminho, mode_t permissoes);

}  // namespace Descritores
