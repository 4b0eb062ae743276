// Descritores: the steps on open files that the file units of Plataforma
// share (Arquivos, Leitor, Escritor), whatever the system; not for use
// outside Plataforma. How files are opened is each system's own
// (DescritoresLinux.hpp, DescritoresWindows.hpp). Every failure raises a
// Falha with the path and the system's text, as Arquivos.hpp says. Safe to
// call from any thread.
//
// `LerAteOLimite`, `GravarEFechar` and `CopiarConteudo`, the same on every
// system, are in Arquivos.cpp; the others are each system's, in
// DescritoresLinux.cpp and DescritoresWindows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Descritores {

// An open file: a descriptor, or a handle on systems that have those.
using Descritor = intptr_t;
// No file open (-1 is neither a descriptor nor a handle that a file is given).
inline constexpr Descritor kNenhum = -1;

// Closes a file that is being given up because of an earlier failure,
// keeping the system's last error as it was.
void FecharEmSilencio(Descritor fd);
// Closes a file whose writes must be known to have gone well.
void FecharComErro(Descritor fd, const std::string& caminho);
// One read; 0 at the end of the file.
size_t LerAlgo(Descritor fd, char* destino, size_t maximo, const std::string& caminho);
// All `n` bytes, however many writes it takes.
void GravarInteiro(Descritor fd, const char* bytes, size_t n, const std::string& caminho);
// Everything up to the file's end, refused with `DadosRecusados` as soon as it
// shows more than `limite` bytes (at most `limite` + 1 read). `tamanho` is what
// the system says the file holds: a hint only, since the file may grow or
// shrink while it is read, and a pipe or a device says 0 however much it holds.
std::string LerAteOLimite(Descritor fd, int64_t tamanho, int64_t limite, const std::string& caminho);
// Writes all of `conteudo` into a freshly opened file and closes it; on a
// failure the file is closed all the same.
void GravarEFechar(Descritor fd, std::string_view conteudo, const std::string& caminho);
// Copies what is left of `origem` (path `de`) to the end of `destino`
// (path `para`), a block at a time.
void CopiarConteudo(Descritor origem, const std::string& de, Descritor destino, const std::string& para);

}  // namespace Descritores
