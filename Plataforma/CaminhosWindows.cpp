#include "Plataforma/Caminhos.hpp"

#include <windows.h>

#include "Plataforma/Falha.hpp"
#include "Plataforma/FalhaDoSistema.hpp"
#include "Plataforma/Largo.hpp"

namespace Caminhos {
namespace {

bool EhSeparador(char c) { return c == '/' || c == '\\'; }

bool EhLetra(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// How many characters of `caminho` make its root: "C:\" 3, "C:" 2, "\" 1,
// "\\server\share\" and "\\?\C:\" whole; 0 for a relative path.
size_t Raiz(std::string_view caminho) {
  if (caminho.size() >= 2 && EhSeparador(caminho[0]) && EhSeparador(caminho[1])) {
    size_t inicio = 2;
    // "\\?\C:\..." and "\\.\C:\..." keep a drive after the prefix.
    if (caminho.size() >= 4 && (caminho[2] == '?' || caminho[2] == '.') && EhSeparador(caminho[3])) {
      std::string_view resto = caminho.substr(4);
      if (resto.size() >= 2 && EhLetra(resto[0]) && resto[1] == ':') {
        return 4 + ((resto.size() >= 3 && EhSeparador(resto[2])) ? 3 : 2);
      }
      inicio = 4;
      if (resto.size() >= 4 && (resto.substr(0, 3) == "UNC" || resto.substr(0, 3) == "unc") && EhSeparador(resto[3])) {
        inicio = 8;
      }
    }
    // Server and share.
    size_t fim = inicio;
    for (int segmento = 0; segmento < 2 && fim < caminho.size(); ++segmento) {
      while (fim < caminho.size() && !EhSeparador(caminho[fim])) ++fim;
      if (fim < caminho.size()) ++fim;
    }
    return fim;
  }
  if (caminho.size() >= 2 && EhLetra(caminho[0]) && caminho[1] == ':') {
    return (caminho.size() >= 3 && EhSeparador(caminho[2])) ? 3 : 2;
  }
  return (!caminho.empty() && EhSeparador(caminho[0])) ? 1 : 0;
}

size_t UltimoSeparador(std::string_view caminho) { return caminho.find_last_of("/\\"); }

}  // namespace

std::string Juntar(std::string_view base, std::string_view relativo) {
  if (base.empty()) return std::string(relativo);
  if (relativo.empty()) return std::string(base);
  while (!relativo.empty() && EhSeparador(relativo.front())) relativo.remove_prefix(1);
  std::string junto(base);
  while (junto.size() > 1 && EhSeparador(junto.back())) junto.pop_back();
  if (!EhSeparador(junto.back())) junto += kSeparador;
  junto += relativo;
  return junto;
}

// The system resolves "." and ".." and the current folder (of the drive
// named, for "C:x") lexically, as the full path of a folder given on the
// command line is meant to be.
std::string Completo(std::string_view caminho) {
  if (caminho.empty()) throw Falha(TipoDeFalha::Outra, "caminho vazio");
  const std::wstring largo = Largo::DeUtf8(caminho);
  const std::wstring completo = Largo::Completo(largo, caminho);
  return Largo::ParaUtf8(completo);
}

std::string Real(std::string_view caminho) {
  const std::string texto(caminho);
  try {
    HANDLE manipulo = CreateFileW(Largo::Caminho(texto).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (manipulo == INVALID_HANDLE_VALUE) return texto;
    std::wstring real(MAX_PATH, L'\0');
    DWORD n;
    for (;;) {
      n = GetFinalPathNameByHandleW(manipulo, real.data(), static_cast<DWORD>(real.size()), VOLUME_NAME_DOS);
      if (n == 0 || n < real.size()) break;
      real.resize(n);
    }
    CloseHandle(manipulo);
    if (n == 0) return texto;
    real.resize(n);
    // The system answers with the long-path prefix, which its users never write.
    if (real.starts_with(L"\\\\?\\UNC\\")) {
      real = L"\\\\" + real.substr(8);
    } else if (real.starts_with(L"\\\\?\\")) {
      real = real.substr(4);
    }
    return Largo::ParaUtf8(real);
  } catch (const Falha&) {
    return texto;
  }
}

std::string Pai(std::string_view caminho) {
  const size_t raiz = Raiz(caminho);
  size_t corte = UltimoSeparador(caminho);
  if (corte == std::string_view::npos || corte + 1 < raiz) return {};
  std::string_view pai = caminho.substr(0, corte);
  while (pai.size() > raiz && EhSeparador(pai.back())) pai.remove_suffix(1);
  if (pai.size() <= raiz) {
    // Only the root holds "C:\x"; the root itself has no parent.
    std::string_view resto = caminho.substr(std::min(raiz, caminho.size()));
    if (resto.find_first_not_of("/\\") == std::string_view::npos || raiz == 0) return {};
    return std::string(caminho.substr(0, raiz));
  }
  return std::string(pai);
}

std::string Nome(std::string_view caminho) {
  size_t corte = UltimoSeparador(caminho);
  if (corte == std::string_view::npos) {
    // "C:x" names x on drive C.
    if (caminho.size() >= 2 && EhLetra(caminho[0]) && caminho[1] == ':') return std::string(caminho.substr(2));
    return std::string(caminho);
  }
  return std::string(caminho.substr(corte + 1));
}

std::string SemSeparadorNoFim(std::string_view caminho) {
  const size_t raiz = std::max<size_t>(Raiz(caminho), 1);
  while (caminho.size() > raiz && EhSeparador(caminho.back())) caminho.remove_suffix(1);
  return std::string(caminho);
}

std::string SemBarrasNoFim(std::string_view caminho) {
  while (!caminho.empty() && EhSeparador(caminho.back())) caminho.remove_suffix(1);
  return std::string(caminho);
}

}  // namespace Caminhos
