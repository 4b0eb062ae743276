// The handle steps of Windows that the file units of Plataforma share besides
// those of Descritores.hpp; for the Windows sources only. Paths are UTF-8 and
// reach the system through Largo::Caminho. Every failure raises a Falha with
// the path and the system's text, as Arquivos.hpp says. Safe to call from any
// thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Plataforma/Descritores.hpp"

namespace Descritores {

// Readers and ordinary writers let every other opener read, write, rename and
// delete the file meanwhile, as on a system without mandatory locks.
inline constexpr DWORD kPartilhaTotal = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

inline HANDLE ManipuloDe(Descritor fd) { return reinterpret_cast<HANDLE>(fd); }
inline Descritor DescritorDe(HANDLE manipulo) { return reinterpret_cast<Descritor>(manipulo); }

// Closes a handle on leaving scope.
struct Manipulo {
  HANDLE h = INVALID_HANDLE_VALUE;
  Manipulo() = default;
  explicit Manipulo(HANDLE manipulo) : h(manipulo) {}
  ~Manipulo() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  Manipulo(const Manipulo&) = delete;
  Manipulo& operator=(const Manipulo&) = delete;
  bool Valido() const { return h != INVALID_HANDLE_VALUE; }
  HANDLE Soltar() {
    HANDLE manipulo = h;
    h = INVALID_HANDLE_VALUE;
    return manipulo;
  }
};

// What the system says of an open file or folder.
struct Dados {
  DWORD Atributos = 0;
  DWORD Etiqueta = 0;  // the reparse tag when Atributos has FILE_ATTRIBUTE_REPARSE_POINT
  int64_t Tamanho = 0;
  FILETIME Escrita{};
  DWORD Nomes = 0;  // how many names (hard links) the file has
  DWORD Volume = 0;
  uint64_t Indice = 0;  // with Volume, the file's identity

  bool Pasta() const { return (Atributos & FILE_ATTRIBUTE_DIRECTORY) != 0; }
  // A symbolic link or a junction (other reparse points are the files they hold).
  bool Ligacao() const;
};

// True when the code says that nothing stands at the path.
bool Ausente(DWORD codigo);

// CreateFileW on the path. A folder opened as a file (which the system
// refuses as access denied) fails with `FalhaDeArquivo` instead, as the
// refusal is not one of rights.
HANDLE Abrir(const std::string& caminho, DWORD acesso, DWORD partilha, DWORD disposicao, DWORD opcoes = 0,
             SECURITY_ATTRIBUTES* seguranca = nullptr);
// Opens the entry at the path for its data only (any sharing it was opened
// with lets this through), following a link there when `seguir`; false when
// nothing stands there (a link that leads nowhere, when followed).
bool Olhar(const std::string& caminho, Dados& dados, bool seguir);
// The same on a path made by Largo::Caminho, giving ERROR_SUCCESS or the
// system's code for what went wrong instead of raising.
DWORD Olhar(const std::wstring& largo, Dados& dados, bool seguir, const std::string& caminho);
Dados DadosDe(HANDLE manipulo, const std::string& caminho);

// Opens `caminho` for writing (appending with `acrescentar`) without ever
// writing through what stands there: a link at the name is removed, as is the
// name of a file that has other names too, and a new file is made in its
// place. Never truncates: the caller empties the file once it may.
HANDLE AbrirParaGravar(const std::string& caminho, bool acrescentar, DWORD partilha);
// Empties the file unless it is empty already.
void EsvaziarArquivo(HANDLE manipulo, const std::string& caminho);
// True when the file or folder open at `manipulo` is owned by the current
// user (or by the owner that the user's new files are given).
bool DoUsuario(HANDLE manipulo);
// True when `sid` is the current user's, or the owner that the user's new
// files are given.
bool EhOUsuario(PSID sid);
// Opens for appending only a regular file of the current user with no other
// name, creating it when nothing stands at the path; sharing as for
// AbrirParaGravar.
HANDLE AbrirDoUsuario(const std::string& caminho, DWORD partilha);

// An entry of a folder as the listing gives it.
struct Entrada {
  std::wstring Nome;
  DWORD Atributos = 0;
  DWORD Etiqueta = 0;
  bool Pasta() const { return (Atributos & FILE_ATTRIBUTE_DIRECTORY) != 0; }
  bool Ligacao() const {
    return (Atributos & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (Etiqueta == IO_REPARSE_TAG_SYMLINK || Etiqueta == IO_REPARSE_TAG_MOUNT_POINT);
  }
};

// `nome` inside the folder `pasta`, both made by Largo::Caminho.
std::wstring Dentro(const std::wstring& pasta, const std::wstring& nome);
// Every entry of the folder but "." and "..", hidden and system ones
// included; the listing is read whole before anything in it is changed.
std::vector<Entrada> Entradas(const std::wstring& pasta, const std::string& caminho);
// The same through a handle of the folder opened for listing: no new opener
// has to share with whoever holds the folder.
std::vector<Entrada> Entradas(HANDLE pasta, const std::string& caminho);
// Deletes a file, or a link alone (`pasta` for a link to a folder, which is
// a folder entry of its own); a missing one is no failure.
void ApagarEntrada(const std::wstring& largo, bool pasta, const std::string& caminho);
// Deletes everything in the folder, links alone (never what they lead to);
// without `arquivos`, a file met fails the deletion instead. With `aberta`,
// the folder's own entries are listed through that handle of it.
void ApagarConteudo(const std::wstring& pasta, const std::string& caminho, bool arquivos = true,
                    HANDLE aberta = INVALID_HANDLE_VALUE);

// An access list that lets the current user alone do anything with the
// object, none inherited from the folder above.
class SoDoUsuario {
 public:
  explicit SoDoUsuario(const std::string& caminho);
  SoDoUsuario(const SoDoUsuario&) = delete;
  SoDoUsuario& operator=(const SoDoUsuario&) = delete;
  SECURITY_ATTRIBUTES* Atributos() { return &atributos_; }

 private:
  // Held as DWORDs: the token's user and the list want that alignment.
  std::vector<DWORD> usuario_;
  std::vector<DWORD> lista_;
  SECURITY_DESCRIPTOR descritor_{};
  SECURITY_ATTRIBUTES atributos_{};
};

}  // namespace Descritores
