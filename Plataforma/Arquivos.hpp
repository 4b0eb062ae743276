// File-system services. Every failure raises a Falha: `AcessoNegado` when the
// system refuses access, `FalhaDeArquivo` for every other input/output failure,
// each with the path and the system's text. Paths are UTF-8 texts.
// Bytes travel in std::string (any byte values).
//
// Sharing: files here are opened without mandatory locks, so other openers may
// read, write and delete them. Where exclusivity matters (a download's part
// file has one writer), `Escritor` takes an advisory lock that a second
// exclusive opener fails to get.
//
// Writing never goes through a link at the name written: `GravarTudo` and
// `Escritor` replace a link standing there (and the name of a file that has
// other names too) by a new file, so that what the link leads to stays as it
// was; `CriarPrivado`, `Copiar` and `Escritor::Modo::CriarNovo` refuse one.
// Links in the folders above the name are followed.
//
// All functions are safe to call from any thread; one `Leitor` or `Escritor`
// belongs to one thread at a time.
//
// Each system's calls are in ArquivosLinux.cpp and ArquivosWindows.cpp;
// `GravarPorCima` and the one-argument `LerTudo`, the same on both, are in
// Arquivos.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Size and last-write time of a file, measured together.
struct InfoDeArquivo {
  int64_t Tamanho = 0;
  // Last-write time in UTC as 100-nanosecond ticks since 0001-01-01 00:00:00.
  int64_t Ticks = 0;
};

namespace Arquivos {

// True when a regular file (not a folder) stands at the path.
bool ExisteArquivo(const std::string& caminho);
bool ExistePasta(const std::string& caminho);
// True when anything stands at the path itself: a file, a folder, a link
// (also one that leads nowhere), a pipe.
bool ExisteAlgo(const std::string& caminho);
// True when a link stands at the path itself, whatever it leads to.
bool EhLigacao(const std::string& caminho);
// True when a regular file of the current user with no other name stands at
// the path itself (not a link to one).
bool EhDoUsuario(const std::string& caminho);
// Size and time of the file at the path; absent when no file stands there.
std::optional<InfoDeArquivo> Info(const std::string& caminho);
// The same for a file of the launcher's own making, which no link may stand
// in for: absent also when a link stands at the path (it is not followed) or
// the file has other names too.
std::optional<InfoDeArquivo> InfoSemLigacao(const std::string& caminho);
// Size of an existing file (fails when missing).
int64_t Tamanho(const std::string& caminho);

std::string LerTudo(const std::string& caminho);
// The same for a file that must not hold more than `limite` bytes: a larger
// one (or a pipe or device that gives more) fails with `DadosRecusados` as
// soon as that shows, having read at most `limite` + 1 bytes.
std::string LerTudo(const std::string& caminho, int64_t limite);
// Creates or empties the file and writes `conteudo`.
void GravarTudo(const std::string& caminho, std::string_view conteudo);
// Writes `conteudo` into the file `temporario` (created or emptied) and moves
// it over `caminho`, replacing what stands there in one step, so that a
// reader finds the old file or the new one whole. When either step fails,
// `caminho` is as it was and the written file is deleted again (as far as
// the system lets it); the failure is raised.
void GravarPorCima(const std::string& caminho, const std::string& temporario, std::string_view conteudo);
// Creates a new file that only its owner can read and write, holding
// `conteudo`; fails when anything stands at the path already.
void CriarPrivado(const std::string& caminho, std::string_view conteudo);

// Creates the folder and its missing parents; an existing folder is no failure.
void CriarPasta(const std::string& caminho);
// Deletes a file; a missing one is no failure.
void Apagar(const std::string& caminho);
// Deletes a folder with everything in it; a missing one is no failure.
void ApagarPasta(const std::string& caminho);
// Deletes a folder in which no file is left: the folders, links and other
// entries in it go (a link alone), but a file anywhere below it fails the
// deletion with `FalhaDeArquivo`, what went before it staying gone. A link
// at `caminho` goes alone; a missing folder is no failure.
void ApagarPastaSemArquivos(const std::string& caminho);
// Deletes an empty folder; a missing one is no failure, a non-empty one fails.
void ApagarPastaVazia(const std::string& caminho);
// Moves a file. With `substituir` an existing target is replaced atomically
// (within one volume); without it, an existing target makes the move fail.
void Mover(const std::string& de, const std::string& para, bool substituir);
// Exchanges what stands at `a` and at `b` (files, folders or links, both
// present) in one step, so that neither name is ever empty; false, with
// nothing changed, where the file system cannot.
bool Permutar(const std::string& a, const std::string& b);
// Copies a file over the target (created or replaced); the copy keeps the
// source's permission bits. A link at the target, or a target with other
// names, makes it fail without writing.
void Copiar(const std::string& de, const std::string& para);
// Marks the file executable for everyone who may read it.
void TornarExecutavel(const std::string& caminho);

// Every file below `pasta`, in all subfolders, hidden ones included, as paths
// relative to `pasta` with '/' between segments; in no particular order.
// Links to files and to folders are followed and listed under the link's own
// name, so a folder that two links reach is listed under both. A link that
// leads nowhere, or back into a folder that holds it (or round a circle of
// links), fails the enumeration with `FalhaDeArquivo` naming the link. An
// unreadable folder fails it too (`AcessoNegado` when access is refused).
// What is neither file nor folder (pipes, devices) is left out.
std::vector<std::string> Enumerar(const std::string& pasta);
// Every regular file below `pasta`, hidden ones included, as relative
// '/'-separated paths in no particular order; links are neither followed nor
// listed, nor is what is neither file nor folder. Nothing for a missing folder.
std::vector<std::string> ArquivosDentro(const std::string& pasta);
// The names of the folders directly inside `pasta` (empty when it is missing).
std::vector<std::string> Subpastas(const std::string& pasta);

}  // namespace Arquivos
