#include "Plataforma/FalhaDoSistema.hpp"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Plataforma/Largo.hpp"

namespace {

// ERROR_DISK_QUOTA_EXCEEDED, which the headers here do not define.
constexpr DWORD kCotaEsgotada = 1295;

std::string TextoDoErro(int erro) {
  char espaco[256];
  if (strerror_s(espaco, sizeof espaco, erro) != 0) return "erro " + std::to_string(erro);
  return espaco;
}

// The system's text for a code, without the line end and full stop it comes with.
std::string TextoDoCodigo(DWORD codigo) {
  wchar_t espaco[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, codigo, 0, espaco,
                           static_cast<DWORD>(std::size(espaco)), nullptr);
  while (n > 0 && (espaco[n - 1] == L'\r' || espaco[n - 1] == L'\n' || espaco[n - 1] == L' ' || espaco[n - 1] == L'.')) {
    --n;
  }
  std::string texto;
  if (n > 0) {
    try {
      texto = Largo::ParaUtf8(std::wstring_view(espaco, n));
    } catch (const Falha&) {
    }
  }
  if (texto.empty()) texto = "erro do sistema";
  return texto + " (" + std::to_string(codigo) + ")";
}

}  // namespace

void FalhaDoSistema(int erro, std::string_view contexto, std::source_location onde) {
  auto tipo = (erro == EACCES || erro == EPERM) ? TipoDeFalha::AcessoNegado : TipoDeFalha::FalhaDeArquivo;
  std::string mensagem(contexto);
  mensagem += ": ";
  mensagem += TextoDoErro(erro);
  if (erro == ENOSPC) throw Falha(tipo, std::move(mensagem), Falha::SemEspaco{}, onde);
  throw Falha(tipo, std::move(mensagem), onde);
}

void FalhaDoSistema(std::string_view contexto, std::source_location onde) {
  FalhaDoSistema(errno, contexto, onde);
}

void FalhaDoWindows(unsigned long codigo, std::string_view contexto, std::source_location onde) {
  const bool recusado = codigo == ERROR_ACCESS_DENIED || codigo == ERROR_NETWORK_ACCESS_DENIED ||
                        codigo == ERROR_PRIVILEGE_NOT_HELD;
  const auto tipo = recusado ? TipoDeFalha::AcessoNegado : TipoDeFalha::FalhaDeArquivo;
  std::string mensagem(contexto);
  mensagem += ": ";
  mensagem += TextoDoCodigo(codigo);
  if (codigo == ERROR_DISK_FULL || codigo == ERROR_HANDLE_DISK_FULL || codigo == kCotaEsgotada) {
    throw Falha(tipo, std::move(mensagem), Falha::SemEspaco{}, onde);
  }
  throw Falha(tipo, std::move(mensagem), onde);
}

void FalhaDoWindows(std::string_view contexto, std::source_location onde) {
  FalhaDoWindows(GetLastError(), contexto, onde);
}
