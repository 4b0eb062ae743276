#include <windows.h>
#include <mlang.h>

#include <limits>

#include "Plataforma/Falha.hpp"
#include "Plataforma/Largo.hpp"
#include "Plataforma/Texto.hpp"
#include "Plataforma/TextoDoSistema.hpp"

namespace Texto {
namespace {

// The invariant locale's mapping of one character, taken only when it is one
// character again (a pair of surrogates stays a pair).
char32_t Mapear(char32_t c, DWORD bandeira) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return c;
  wchar_t de[2], para[2];
  int n = 1;
  if (c < 0x10000) {
    de[0] = static_cast<wchar_t>(c);
  } else {
    de[0] = static_cast<wchar_t>(0xD800 | ((c - 0x10000) >> 10));
    de[1] = static_cast<wchar_t>(0xDC00 | ((c - 0x10000) & 0x3FF));
    n = 2;
  }
  if (LCMapStringEx(LOCALE_NAME_INVARIANT, bandeira, de, n, para, 2, nullptr, nullptr, 0) != n) return c;
  if (n == 1) return (para[0] >= 0xD800 && para[0] <= 0xDFFF) ? c : para[0];
  if (para[0] < 0xD800 || para[0] > 0xDBFF || para[1] < 0xDC00 || para[1] > 0xDFFF) return c;
  return 0x10000 + ((static_cast<char32_t>(para[0]) - 0xD800) << 10) + (para[1] - 0xDC00);
}

// The identifier of the table's interface, which the SDK's uuid library lacks.
constexpr IID kIMultiLanguage2 = {0xDCCFC164, 0x2B38, 0x11D2, {0xB7, 0xEC, 0x00, 0xC0, 0x4F, 0x8F, 0x5D, 0x9A}};

// The code page that the system's own table of character-set names gives
// for `conjunto` (the names and aliases the web uses), absent when none.
std::optional<UINT> PaginaDoConjunto(const std::string& conjunto) {
  std::wstring nome;
  try {
    nome = Largo::DeUtf8(conjunto);
  } catch (const Falha&) {
    return std::nullopt;
  }
  // The table is a COM object of this process; a thread already in another
  // apartment uses the one it has.
  const HRESULT inicio = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::optional<UINT> pagina;
  IMultiLanguage2* tabela = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_CMultiLanguage, nullptr, CLSCTX_INPROC_SERVER, kIMultiLanguage2,
                                 reinterpret_cast<void**>(&tabela)))) {
    if (BSTR texto = SysAllocStringLen(nome.data(), static_cast<UINT>(nome.size()))) {
      MIMECSETINFO info{};
      if (tabela->GetCharsetInfo(texto, &info) == S_OK) pagina = info.uiInternetEncoding;
      SysFreeString(texto);
    }
    tabela->Release();
  }
  if (SUCCEEDED(inicio)) CoUninitialize();
  return pagina;
}

}  // namespace

// Linguistic casing of the invariant locale is the character database's own
// mapping; without it the call keeps to the file system's table, which leaves
// out letters such as the dotless i and the final sigma.
char32_t Sistema::Maiuscula(char32_t c) { return Mapear(c, LCMAP_UPPERCASE | LCMAP_LINGUISTIC_CASING); }
char32_t Sistema::Minuscula(char32_t c) { return Mapear(c, LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING); }

std::optional<std::string> DoConjunto(std::string_view bytes, const std::string& conjunto) {
  const std::optional<UINT> pagina = PaginaDoConjunto(conjunto);
  if (!pagina) return std::nullopt;
  if (*pagina == CP_UTF8) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return Utf8Corrigido(bytes);
  }
  if (bytes.empty()) return std::string();
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max() / 2))
    throw Falha(TipoDeFalha::DadosRecusados, "texto grande demais para decodificar");
  // Bytes that the code page does not map become U+FFFD (or the page's own
  // stand-in).
  const int tamanho = static_cast<int>(bytes.size());
  const int unidades = MultiByteToWideChar(*pagina, 0, bytes.data(), tamanho, nullptr, 0);
  if (unidades <= 0) {
    // A page that the table names but this system cannot convert.
    if (GetLastError() == ERROR_INVALID_PARAMETER) return std::nullopt;
    throw Falha(TipoDeFalha::DadosRecusados, "decodificação: código " + std::to_string(GetLastError()));
  }
  std::u16string texto(static_cast<size_t>(unidades), u'\0');
  MultiByteToWideChar(*pagina, 0, bytes.data(), tamanho, reinterpret_cast<wchar_t*>(texto.data()), unidades);
  return Utf8(texto);
}

}  // namespace Texto
