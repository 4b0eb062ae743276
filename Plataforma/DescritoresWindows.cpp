#include "Plataforma/DescritoresWindows.hpp"

#include <aclapi.h>

#include <algorithm>
#include <memory>

#include "Plataforma/Falha.hpp"
#include "Plataforma/FalhaDoSistema.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Largo.hpp"

namespace {

constexpr int kTentativasDeAbrir = 4;  // an entry that keeps changing under the opener fails
// ReadFile and WriteFile take a 32-bit count.
constexpr size_t kMaiorPedido = size_t{1} << 30;

// The current user's token information of class `classe` (TokenUser, TokenOwner).
std::unique_ptr<char[]> DoToken(TOKEN_INFORMATION_CLASS classe) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  Descritores::Manipulo dono(token);
  DWORD tamanho = 0;
  GetTokenInformation(token, classe, nullptr, 0, &tamanho);
  if (tamanho == 0) return nullptr;
  auto dados = std::make_unique<char[]>(tamanho);
  if (!GetTokenInformation(token, classe, dados.get(), tamanho, &tamanho)) return nullptr;
  return dados;
}

[[noreturn]] void Recusar(const std::string& caminho) {
  throw Falha(TipoDeFalha::FalhaDeArquivo,
              "abrir " + caminho + ": não é um arquivo só do usuário; o launcher não grava nele");
}

}  // namespace

namespace Descritores {

bool Dados::Ligacao() const {
  return (Atributos & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (Etiqueta == IO_REPARSE_TAG_SYMLINK || Etiqueta == IO_REPARSE_TAG_MOUNT_POINT);
}

bool Ausente(DWORD codigo) {
  switch (codigo) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY: return true;
    default: return false;
  }
}

void FecharEmSilencio(Descritor fd) {
  DWORD erro = GetLastError();
  CloseHandle(ManipuloDe(fd));
  SetLastError(erro);
}

void FecharComErro(Descritor fd, const std::string& caminho) {
  if (!CloseHandle(ManipuloDe(fd))) FalhaDoWindows("fechar " + caminho);
}

size_t LerAlgo(Descritor fd, char* destino, size_t maximo, const std::string& caminho) {
  DWORD lidos = 0;
  if (ReadFile(ManipuloDe(fd), destino, static_cast<DWORD>(std::min(maximo, kMaiorPedido)), &lidos, nullptr)) {
    return lidos;
  }
  const DWORD codigo = GetLastError();
  // The end of a pipe whose writer has gone.
  if (codigo == ERROR_HANDLE_EOF || codigo == ERROR_BROKEN_PIPE) return 0;
  FalhaDoWindows(codigo, "ler " + caminho);
}

void GravarInteiro(Descritor fd, const char* bytes, size_t n, const std::string& caminho) {
  while (n > 0) {
    DWORD gravados = 0;
    if (!WriteFile(ManipuloDe(fd), bytes, static_cast<DWORD>(std::min(n, kMaiorPedido)), &gravados, nullptr)) {
      FalhaDoWindows("gravar " + caminho);
    }
    bytes += gravados;
    n -= gravados;
  }
}

HANDLE Abrir(const std::string& caminho, DWORD acesso, DWORD partilha, DWORD disposicao, DWORD opcoes,
             SECURITY_ATTRIBUTES* seguranca) {
  const std::wstring largo = Largo::Caminho(caminho);
  HANDLE manipulo =
      CreateFileW(largo.c_str(), acesso, partilha, seguranca, disposicao, FILE_ATTRIBUTE_NORMAL | opcoes, nullptr);
  if (manipulo != INVALID_HANDLE_VALUE) return manipulo;
  const DWORD codigo = GetLastError();
  if (codigo == ERROR_ACCESS_DENIED && (opcoes & FILE_FLAG_BACKUP_SEMANTICS) == 0) {
    const DWORD atributos = GetFileAttributesW(largo.c_str());
    if (atributos != INVALID_FILE_ATTRIBUTES && (atributos & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      throw Falha(TipoDeFalha::FalhaDeArquivo, "abrir " + caminho + ": é uma pasta");
    }
  }
  FalhaDoWindows(codigo, "abrir " + caminho);
}

Dados DadosDe(HANDLE manipulo, const std::string& caminho) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(manipulo, &info)) FalhaDoWindows("ler os dados de " + caminho);
  Dados dados;
  dados.Atributos = info.dwFileAttributes;
  dados.Tamanho = static_cast<int64_t>((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  dados.Escrita = info.ftLastWriteTime;
  dados.Nomes = info.nNumberOfLinks;
  dados.Volume = info.dwVolumeSerialNumber;
  dados.Indice = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  if ((dados.Atributos & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO etiqueta;
    if (!GetFileInformationByHandleEx(manipulo, FileAttributeTagInfo, &etiqueta, sizeof etiqueta)) {
      FalhaDoWindows("ler os dados de " + caminho);
    }
    dados.Etiqueta = etiqueta.ReparseTag;
  }
  return dados;
}

DWORD Olhar(const std::wstring& largo, Dados& dados, bool seguir, const std::string& caminho) {
  Manipulo manipulo(CreateFileW(largo.c_str(), FILE_READ_ATTRIBUTES, kPartilhaTotal, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | (seguir ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
  if (!manipulo.Valido()) return GetLastError();
  dados = DadosDe(manipulo.h, caminho);
  return ERROR_SUCCESS;
}

bool Olhar(const std::string& caminho, Dados& dados, bool seguir) {
  const DWORD codigo = Olhar(Largo::Caminho(caminho), dados, seguir, caminho);
  if (codigo == ERROR_SUCCESS) return true;
  if (Ausente(codigo)) return false;
  FalhaDoWindows(codigo, "ler os dados de " + caminho);
}

HANDLE AbrirParaGravar(const std::string& caminho, bool acrescentar, DWORD partilha) {
  const std::wstring largo = Largo::Caminho(caminho);
  // Appending without the right to write elsewhere puts every write at the
  // end, however many others append meanwhile; the right to read is what a
  // lock on the file asks for.
  const DWORD acesso =
      (acrescentar ? FILE_APPEND_DATA | FILE_READ_DATA : GENERIC_WRITE) | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  for (int tentativa = 1;; ++tentativa) {
    Dados antes;
    bool existe = Olhar(caminho, antes, false);
    if (existe && (antes.Ligacao() || (!antes.Pasta() && antes.Nomes > 1))) {
      ApagarEntrada(largo, antes.Pasta(), caminho);
      existe = false;
    }
    // CREATE_NEW where the name is free: a link planted meanwhile fails the open.
    HANDLE manipulo = CreateFileW(largo.c_str(), acesso, partilha, nullptr, existe ? OPEN_EXISTING : CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (manipulo == INVALID_HANDLE_VALUE) {
      const DWORD codigo = GetLastError();
      // The entry changed between the look and the open: look again.
      const bool mudou = codigo == ERROR_FILE_EXISTS || codigo == ERROR_ALREADY_EXISTS || (existe && Ausente(codigo));
      if (mudou && tentativa < kTentativasDeAbrir) continue;
      if (existe && antes.Pasta()) throw Falha(TipoDeFalha::FalhaDeArquivo, "abrir " + caminho + ": é uma pasta");
      FalhaDoWindows(codigo, "abrir " + caminho);
    }
    Dados depois;
    try {
      depois = DadosDe(manipulo, caminho);
    } catch (...) {
      FecharEmSilencio(DescritorDe(manipulo));
      throw;
    }
    if (!depois.Ligacao() && depois.Nomes <= 1) return manipulo;
    CloseHandle(manipulo);  // a link or another name put there meanwhile
    if (tentativa >= kTentativasDeAbrir) {
      throw Falha(TipoDeFalha::FalhaDeArquivo, "abrir " + caminho + ": o arquivo mudou enquanto era aberto");
    }
  }
}

// A file that is empty already (a new one) is left alone, as a truncation
// costs a trip to the disk on some file systems.
void EsvaziarArquivo(HANDLE manipulo, const std::string& caminho) {
  LARGE_INTEGER tamanho;
  if (!GetFileSizeEx(manipulo, &tamanho)) FalhaDoWindows("ler os dados de " + caminho);
  if (tamanho.QuadPart == 0) return;
  FILE_END_OF_FILE_INFO fim{};
  if (!SetFileInformationByHandle(manipulo, FileEndOfFileInfo, &fim, sizeof fim)) {
    FalhaDoWindows("esvaziar " + caminho);
  }
}

bool DoUsuario(HANDLE manipulo) {
  PSID dono = nullptr;
  PSECURITY_DESCRIPTOR descritor = nullptr;
  if (GetSecurityInfo(manipulo, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &dono, nullptr, nullptr, nullptr,
                      &descritor) != ERROR_SUCCESS) {
    return false;
  }
  std::unique_ptr<void, decltype(&LocalFree)> liberar(descritor, &LocalFree);
  return dono && EhOUsuario(dono);
}

bool EhOUsuario(PSID dono) {
  // The process's user and default owner do not change while it runs.
  static const std::unique_ptr<char[]> usuario = DoToken(TokenUser);
  static const std::unique_ptr<char[]> padrao = DoToken(TokenOwner);
  if (usuario && EqualSid(dono, reinterpret_cast<TOKEN_USER*>(usuario.get())->User.Sid)) return true;
  // An elevated user's new files belong to the group of administrators.
  return padrao && EqualSid(dono, reinterpret_cast<TOKEN_OWNER*>(padrao.get())->Owner);
}

HANDLE AbrirDoUsuario(const std::string& caminho, DWORD partilha) {
  Dados antes;
  if (Olhar(caminho, antes, false) && (antes.Ligacao() || antes.Pasta() || antes.Nomes != 1)) Recusar(caminho);
  HANDLE manipulo = Abrir(caminho, FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE,
                          partilha, OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT);
  bool aceito = false;
  try {
    const Dados depois = DadosDe(manipulo, caminho);
    aceito = !depois.Ligacao() && !depois.Pasta() && depois.Nomes == 1 && DoUsuario(manipulo);
  } catch (const Falha&) {
  }
  if (!aceito) {
    CloseHandle(manipulo);
    Recusar(caminho);
  }
  return manipulo;
}

std::wstring Dentro(const std::wstring& pasta, const std::wstring& nome) {
  std::wstring junto = pasta;
  if (junto.empty() || junto.back() != L'\\') junto += L'\\';
  return junto + nome;
}

std::vector<Entrada> Entradas(const std::wstring& pasta, const std::string& caminho) {
  std::vector<Entrada> entradas;
  WIN32_FIND_DATAW dados;
  HANDLE busca = FindFirstFileExW(Dentro(pasta, L"*").c_str(), FindExInfoBasic, &dados, FindExSearchNameMatch,
                                  nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (busca == INVALID_HANDLE_VALUE) {
    // A drive's root holds no "." entry: empty, it lists nothing at all.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return entradas;
    FalhaDoWindows("listar " + caminho);
  }
  do {
    const std::wstring_view nome(dados.cFileName);
    if (nome == L"." || nome == L"..") continue;
    Entrada entrada;
    entrada.Nome = dados.cFileName;
    entrada.Atributos = dados.dwFileAttributes;
    if ((dados.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) entrada.Etiqueta = dados.dwReserved0;
    entradas.push_back(std::move(entrada));
  } while (FindNextFileW(busca, &dados));
  const DWORD codigo = GetLastError();
  FindClose(busca);
  if (codigo != ERROR_NO_MORE_FILES) FalhaDoWindows(codigo, "listar " + caminho);
  return entradas;
}

void ApagarEntrada(const std::wstring& largo, bool pasta, const std::string& caminho) {
  const bool feito = pasta ? RemoveDirectoryW(largo.c_str()) : DeleteFileW(largo.c_str());
  if (!feito && !Ausente(GetLastError())) FalhaDoWindows("apagar " + caminho);
}

std::vector<Entrada> Entradas(HANDLE pasta, const std::string& caminho) {
  std::vector<Entrada> entradas;
  std::vector<DWORD> espaco(16 * 1024);  // DWORDs: the records want that alignment
  FILE_INFO_BY_HANDLE_CLASS classe = FileFullDirectoryRestartInfo;
  for (;;) {
    if (!GetFileInformationByHandleEx(pasta, classe, espaco.data(), static_cast<DWORD>(espaco.size() * sizeof(DWORD)))) {
      const DWORD codigo = GetLastError();
      if (codigo == ERROR_NO_MORE_FILES) return entradas;
      FalhaDoWindows(codigo, "listar " + caminho);
    }
    classe = FileFullDirectoryInfo;
    const char* onde = reinterpret_cast<const char*>(espaco.data());
    for (;;) {
      const auto* info = reinterpret_cast<const FILE_FULL_DIR_INFO*>(onde);
      const std::wstring_view nome(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (nome != L"." && nome != L"..") {
        Entrada entrada;
        entrada.Nome = nome;
        entrada.Atributos = info->FileAttributes;
        // For a reparse point the record holds its tag where the size of
        // extended attributes would be.
        if ((info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) entrada.Etiqueta = info->EaSize;
        entradas.push_back(std::move(entrada));
      }
      if (info->NextEntryOffset == 0) break;
      onde += info->NextEntryOffset;
    }
  }
}

void ApagarConteudo(const std::wstring& pasta, const std::string& caminho, bool arquivos, HANDLE aberta) {
  for (const Entrada& entrada : aberta != INVALID_HANDLE_VALUE ? Entradas(aberta, caminho) : Entradas(pasta, caminho)) {
    const std::wstring largo = Dentro(pasta, entrada.Nome);
    const std::string dele = Caminhos::Juntar(caminho, Largo::ParaUtf8(entrada.Nome));
    if (entrada.Ligacao()) {
      ApagarEntrada(largo, entrada.Pasta(), dele);
    } else if (entrada.Pasta()) {
      ApagarConteudo(largo, dele, arquivos);
      ApagarEntrada(largo, true, dele);
    } else if (!arquivos) {
      throw Falha(TipoDeFalha::FalhaDeArquivo, "apagar " + caminho + ": ainda guarda o arquivo " + dele);
    } else {
      ApagarEntrada(largo, false, dele);
    }
  }
}

SoDoUsuario::SoDoUsuario(const std::string& caminho) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) FalhaDoWindows("proteger " + caminho);
  Manipulo dono(token);
  DWORD tamanho = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &tamanho);
  usuario_.resize((tamanho + 3) / 4);
  if (tamanho == 0 || !GetTokenInformation(token, TokenUser, usuario_.data(), tamanho, &tamanho)) {
    FalhaDoWindows("proteger " + caminho);
  }
  PSID sid = reinterpret_cast<TOKEN_USER*>(usuario_.data())->User.Sid;
  const DWORD bytes = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
  lista_.resize((bytes + 3) / 4);
  PACL lista = reinterpret_cast<PACL>(lista_.data());
  if (!InitializeAcl(lista, bytes, ACL_REVISION) ||
      !AddAccessAllowedAce(lista, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
      !InitializeSecurityDescriptor(&descritor_, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descritor_, TRUE, lista, FALSE) ||
      !SetSecurityDescriptorControl(&descritor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    FalhaDoWindows("proteger " + caminho);
  }
  atributos_.nLength = sizeof atributos_;
  atributos_.lpSecurityDescriptor = &descritor_;
  atributos_.bInheritHandle = FALSE;
}

}  // namespace Descritores
