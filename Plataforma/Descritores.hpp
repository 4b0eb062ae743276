// Descritores: the file-descriptor steps that the file units of Plataforma
// share (Arquivos, Leitor, Escritor); not for use outside Plataforma. Every
// failure raises a Falha with the path and the system's text, as
// Arquivos.hpp says. Safe to call from any thread.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace Descritores {

// open(), retried on EINTR, close-on-exec.
int Abrir(const std::string& caminho, int modos, mode_t permissoes = 0);
// Closes a descriptor that is being given up because of an earlier failure.
void FecharEmSilencio(int fd);
// Closes a descriptor whose writes must be known to have gone well.
void FecharComErro(int fd, const std::string& caminho);
// One read(), retried on EINTR; 0 at the end of the file.
size_t LerAlgo(int fd, char* destino, size_t maximo, const std::string& caminho);
// All `n` bytes, however many write() calls it takes.
void GravarInteiro(int fd, const char* bytes, size_t n, const std::string& caminho);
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
