#include "Plataforma/Largo.hpp"

#include <windows.h>

#include <climits>

#include "Plataforma/Falha.hpp"
#include "Plataforma/FalhaDoSistema.hpp"

namespace Largo {

std::wstring DeUtf8(std::string_view texto) {
  if (texto.empty()) return {};
  if (texto.size() > INT_MAX) throw Falha(TipoDeFalha::FalhaDeArquivo, "texto longo demais");
  const int n = static_cast<int>(texto.size());
  int tamanho = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, texto.data(), n, nullptr, 0);
  if (tamanho <= 0) FalhaDoWindows("converter para UTF-16 um texto que não é UTF-8");
  std::wstring largo(static_cast<size_t>(tamanho), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, texto.data(), n, largo.data(), tamanho);
  return largo;
}

std::string ParaUtf8(std::wstring_view texto) {
  if (texto.empty()) return {};
  if (texto.size() > INT_MAX) throw Falha(TipoDeFalha::FalhaDeArquivo, "texto longo demais");
  const int n = static_cast<int>(texto.size());
  int tamanho = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, texto.data(), n, nullptr, 0, nullptr, nullptr);
  if (tamanho <= 0) FalhaDoWindows("converter um nome para UTF-8");
  std::string estreito(static_cast<size_t>(tamanho), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, texto.data(), n, estreito.data(), tamanho, nullptr, nullptr);
  return estreito;
}

std::wstring Completo(const std::wstring& largo, std::string_view caminho) {
  std::wstring completo(largo.size() + MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFullPathNameW(largo.c_str(), static_cast<DWORD>(completo.size()), completo.data(), nullptr);
    if (n == 0) FalhaDoWindows("resolver o caminho " + std::string(caminho));
    if (n < completo.size()) {
      completo.resize(n);
      break;
    }
    completo.resize(n);
  }
  return completo;
}

std::wstring Caminho(std::string_view caminho) {
  std::wstring largo = DeUtf8(caminho);
  if (largo.starts_with(L"\\\\?\\") || largo.starts_with(L"\\\\.\\")) return largo;
  if (largo.empty()) return largo;  // the call that takes it fails as for any missing path
  for (wchar_t& c : largo) {
    if (c == L'/') c = L'\\';
  }
  // The full path resolves "." and ".." as the prefix no longer would.
  const std::wstring completo = Completo(largo, caminho);
  if (completo.starts_with(L"\\\\?\\") || completo.starts_with(L"\\\\.\\")) return completo;
  if (completo.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + completo.substr(2);
  return L"\\\\?\\" + completo;
}

}  // namespace Largo
