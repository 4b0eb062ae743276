#include "Plataforma/PastaDeProcesso.hpp"

#include <aclapi.h>

#include <chrono>
#include <memory>
#include <thread>

#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/DescritoresWindows.hpp"
#include "Plataforma/FalhaDoSistema.hpp"
#include "Plataforma/Largo.hpp"

using namespace Descritores;

namespace {

// Holding the folder is having it open for deletion while sharing that with
// nobody: no other opener can then delete it, rename it or hold it, while
// anyone may still list it and work inside it.
constexpr DWORD kAcessoDeQuemSegura = DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
constexpr DWORD kPartilhaDeQuemSegura = FILE_SHARE_READ | FILE_SHARE_WRITE;

// What lets someone put, swap or remove entries in a folder.
constexpr DWORD kEscrita = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                           WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

std::wstring LargoDa(const std::string& caminho) { return Largo::Caminho(Caminhos::SemSeparadorNoFim(caminho)); }

// The folder itself (never a link standing in its place), held; an invalid
// handle when nothing is there or, with `presa` set, when another holds it.
HANDLE Segurar(const std::string& caminho, bool& presa) {
  presa = false;
  HANDLE manipulo = CreateFileW(LargoDa(caminho).c_str(), kAcessoDeQuemSegura, kPartilhaDeQuemSegura, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (manipulo != INVALID_HANDLE_VALUE) return manipulo;
  const DWORD codigo = GetLastError();
  if (codigo == ERROR_SHARING_VIOLATION) {
    presa = true;
  } else if (!Ausente(codigo)) {
    FalhaDoWindows(codigo, "abrir a pasta " + caminho);
  }
  return INVALID_HANDLE_VALUE;
}

bool Confiavel(PSID sid) {
  return EhOUsuario(sid) || IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// Why the folder open at `manipulo` is not this user's alone; empty when it is.
std::string NaoEhPrivada(HANDLE manipulo, const std::string& caminho) {
  const Dados dados = DadosDe(manipulo, caminho);
  if (dados.Ligacao()) return "é uma ligação";
  if (!dados.Pasta()) return "não é uma pasta";
  if (!DoUsuario(manipulo)) return "pertence a outro usuário";
  PACL lista = nullptr;
  PSECURITY_DESCRIPTOR descritor = nullptr;
  const DWORD codigo = GetSecurityInfo(manipulo, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                       &lista, nullptr, &descritor);
  if (codigo != ERROR_SUCCESS) FalhaDoWindows(codigo, "ler o acesso à pasta " + caminho);
  std::unique_ptr<void, decltype(&LocalFree)> liberar(descritor, &LocalFree);
  // No list at all lets everyone in.
  if (!lista) return "outros usuários podem escrever nela";
  for (DWORD i = 0; i < lista->AceCount; ++i) {
    void* entrada = nullptr;
    if (!GetAce(lista, i, &entrada)) FalhaDoWindows("ler o acesso à pasta " + caminho);
    auto* cabecalho = static_cast<ACE_HEADER*>(entrada);
    if (cabecalho->AceType != ACCESS_ALLOWED_ACE_TYPE || (cabecalho->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    auto* permite = static_cast<ACCESS_ALLOWED_ACE*>(entrada);
    if ((permite->Mask & kEscrita) != 0 && !Confiavel(reinterpret_cast<PSID>(&permite->SidStart))) {
      return "outros usuários podem escrever nela";
    }
  }
  return {};
}

void ExigirPrivada(HANDLE manipulo, const std::string& caminho) {
  std::string motivo = NaoEhPrivada(manipulo, caminho);
  if (!motivo.empty()) {
    throw Falha(TipoDeFalha::AcessoNegado, "a pasta " + caminho + " não é só deste usuário (" + motivo + ")");
  }
}

// Makes the folder for the user alone when missing, its missing parents as usual.
void CriarPrivada(const std::string& caminho) {
  const std::string pasta = Caminhos::SemSeparadorNoFim(caminho);
  SoDoUsuario seguranca(caminho);
  const std::wstring largo = LargoDa(pasta);
  if (CreateDirectoryW(largo.c_str(), seguranca.Atributos()) || GetLastError() == ERROR_ALREADY_EXISTS) return;
  if (GetLastError() == ERROR_PATH_NOT_FOUND) {
    Arquivos::CriarPasta(Caminhos::Pai(pasta));
    if (CreateDirectoryW(largo.c_str(), seguranca.Atributos()) || GetLastError() == ERROR_ALREADY_EXISTS) return;
  }
  FalhaDoWindows("criar a pasta " + caminho);
}

// Deletes the folder held at `manipulo` with everything in it; the folder
// goes when the handle closes.
void ApagarSegura(HANDLE manipulo, const std::string& caminho) {
  ApagarConteudo(LargoDa(caminho), caminho, true, manipulo);
  FILE_DISPOSITION_INFO apagar{};
  apagar.DeleteFile = TRUE;
  if (!SetFileInformationByHandle(manipulo, FileDispositionInfo, &apagar, sizeof apagar)) {
    FalhaDoWindows("apagar a pasta " + caminho);
  }
}

}  // namespace

PastaDeProcesso::PastaDeProcesso(std::string caminho) : caminho_(std::move(caminho)) {
  // Until it is held the new folder is free, and another process's cleanup
  // may delete it or hold it briefly while deleting: then make it again.
  // Nobody else keeps it held for long, so the waiting is bounded.
  using namespace std::chrono;
  const auto ate = steady_clock::now() + seconds(5);
  for (;;) {
    // Made when missing; whether it is private is seen on the folder held.
    // A cleaner deleting the folder right now keeps its name for a moment,
    // and making it again fails until the name is free.
    try {
      CriarPrivada(caminho_);
    } catch (const Falha&) {
      if (steady_clock::now() >= ate) throw;
      std::this_thread::sleep_for(milliseconds(10));
      continue;
    }
    bool presa = false;
    HANDLE manipulo = Segurar(caminho_, presa);
    if (manipulo != INVALID_HANDLE_VALUE) {
      try {
        ExigirPrivada(manipulo, caminho_);
      } catch (...) {
        CloseHandle(manipulo);
        throw;
      }
      fd_ = DescritorDe(manipulo);
      return;
    }
    if (steady_clock::now() >= ate) {
      throw Falha(TipoDeFalha::FalhaDeArquivo, "a pasta " + caminho_ + " está presa por outro processo");
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
}

PastaDeProcesso::~PastaDeProcesso() {
  if (fd_ != kNenhum) CloseHandle(ManipuloDe(fd_));
}

void PastaDeProcesso::Apagar() {
  ApagarSegura(ManipuloDe(fd_), caminho_);
  CloseHandle(ManipuloDe(fd_));
  fd_ = kNenhum;
}

bool PastaDeProcesso::ApagarSeLivre(const std::string& caminho) {
  bool presa = false;
  Manipulo manipulo(Segurar(caminho, presa));
  if (!manipulo.Valido()) return !presa;
  const Dados dados = DadosDe(manipulo.h, caminho);
  if (dados.Ligacao()) throw Falha(TipoDeFalha::FalhaDeArquivo, "abrir a pasta " + caminho + ": é uma ligação");
  if (!dados.Pasta()) throw Falha(TipoDeFalha::FalhaDeArquivo, "abrir a pasta " + caminho + ": não é uma pasta");
  // Deleted while held: nobody can make it anew before it is gone.
  ApagarSegura(manipulo.h, caminho);
  return true;
}

void PastaDeProcesso::Privada(const std::string& caminho) {
  CriarPrivada(caminho);
  Manipulo manipulo(Abrir(Caminhos::SemSeparadorNoFim(caminho), FILE_READ_ATTRIBUTES | READ_CONTROL, kPartilhaTotal,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
  ExigirPrivada(manipulo.h, caminho);
}
