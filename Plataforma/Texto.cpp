#include "Plataforma/Texto.hpp"

#include "Plataforma/TextoDoSistema.hpp"

namespace Texto {
namespace {

constexpr char32_t kTroca = 0xFFFD;

// Decodes one code point at `i`, advancing it; invalid input yields U+FFFD and
// consumes the longest prefix that could have started a valid sequence.
char32_t Proximo(std::string_view s, size_t& i) {
  unsigned char b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // n counts the continuation bytes still to come; minimo is the smallest code point that needs a
  // sequence of this length.
  int n;
  char32_t cp;
  char32_t minimo;
  // C0 and C1 are left out because they could only spell code points below 0x80 in two bytes;
  // leads above F4 would pass U+10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 1, cp = b0 & 0x1F, minimo = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 2, cp = b0 & 0x0F, minimo = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 3, cp = b0 & 0x07, minimo = 0x10000;
  } else {
    ++i;
    return kTroca;
  }
  size_t j = i + 1;
  // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
  for (int k = 0; k < n; ++k, ++j) {
    if (j >= s.size()) {
      i = j;
      return kTroca;
    }
    unsigned char b = static_cast<unsigned char>(s[j]);
    // The second byte's range is narrower for E0, ED, F0 and F4.
    unsigned char baixo = 0x80, alto = 0xBF;
    // These bounds refuse overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
    if (k == 0) {
      if (b0 == 0xE0) baixo = 0xA0;
      if (b0 == 0xED) alto = 0x9F;
      if (b0 == 0xF0) baixo = 0x90;
      if (b0 == 0xF4) alto = 0x8F;
    }
    if (b < baixo || b > alto) {
      // The offending byte is not consumed, so E2 41 gives U+FFFD and then 'A'.
      i = j;
      return kTroca;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i = j;
  return cp < minimo ? kTroca : cp;
}

void PorUtf8(std::string& saida, char32_t cp) {
  if (cp < 0x80) {
    saida += static_cast<char>(cp);
  } else if (cp < 0x800) {
    saida += static_cast<char>(0xC0 | (cp >> 6));
    saida += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    saida += static_cast<char>(0xE0 | (cp >> 12));
    saida += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    saida += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    saida += static_cast<char>(0xF0 | (cp >> 18));
    saida += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    saida += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    saida += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void PorUtf16(std::u16string& saida, char32_t cp) {
  if (cp < 0x10000) {
    saida += static_cast<char16_t>(cp);
  } else {
    // U+1F600 leaves 0xF600 here: the top ten bits give D83D, the low ten DE00.
    cp -= 0x10000;
    saida += static_cast<char16_t>(0xD800 | (cp >> 10));
    saida += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
  }
}

template <class Funcao>
std::string MapearUtf8(std::string_view utf8, Funcao mapa) {
  std::string saida;
  saida.reserve(utf8.size());
  // The reserved size is only a first guess: one bad byte becomes the three bytes of U+FFFD, and a
  // mapped letter can change length.
  for (size_t i = 0; i < utf8.size();) PorUtf8(saida, mapa(Proximo(utf8, i)));
  return saida;
}

char32_t Maiuscula(char32_t c) { return c < 0x80 ? (c >= 'a' && c <= 'z' ? c - 32 : c) : Sistema::Maiuscula(c); }
char32_t Minuscula(char32_t c) { return c < 0x80 ? (c >= 'A' && c <= 'Z' ? c + 32 : c) : Sistema::Minuscula(c); }
char AsciiMaiuscula(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

std::u16string Utf16(std::string_view utf8) {
  std::u16string saida;
  // No UTF-8 sequence yields more UTF-16 units than it has bytes, so this reservation is enough.
  saida.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) PorUtf16(saida, Proximo(utf8, i));
  return saida;
}

std::string Utf8(std::u16string_view utf16) {
  std::string saida;
  saida.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra ++i skips the low half.
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kTroca;
    }
    PorUtf8(saida, c);
  }
  return saida;
}

std::string Utf8Corrigido(std::string_view bytes) {
  if (Utf8Valido(bytes)) return std::string(bytes);
  return MapearUtf8(bytes, [](char32_t c) { return c; });
}

bool Utf8Valido(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    size_t antes = i;
    if (Proximo(bytes, i) == kTroca) {
      // U+FFFD written out (EF BF BD) is valid; anything else that decodes to it is not.
      if (!(i - antes == 3 && static_cast<unsigned char>(bytes[antes]) == 0xEF)) return false;
    }
  }
  return true;
}

std::u16string Maiusculas(std::u16string_view texto) {
  // Through UTF-8 so that characters outside the basic plane map as a whole.
  return Utf16(Maiusculas(Utf8(texto)));
}

std::string Maiusculas(std::string_view utf8) { return MapearUtf8(utf8, Maiuscula); }
std::string Minusculas(std::string_view utf8) { return MapearUtf8(utf8, Minuscula); }

bool IguaisSemCaixa(std::string_view a, std::string_view b) {
  // Different sizes do not settle the answer, since case mapping can change the byte count: 'ı'
  // takes two bytes and its capital 'I' one.
  if (a.size() == b.size() && a == b) return true;
  return Maiusculas(a) == Maiusculas(b);
}

bool IguaisSemCaixaAscii(std::string_view a, std::string_view b) {
  // ASCII case mapping keeps the length, so here unequal sizes do settle it.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiMaiuscula(a[i]) != AsciiMaiuscula(b[i])) return false;
  }
  return true;
}

bool ComecaSemCaixaAscii(std::string_view texto, std::string_view prefixo) {
  return texto.size() >= prefixo.size() && IguaisSemCaixaAscii(texto.substr(0, prefixo.size()), prefixo);
}

bool EhEspacoBranco(char32_t c) {
  // The property has held these characters, and only these, since U+180E
  // left it (Unicode 6.3).
  switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0020: case 0x0085:
    case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool SoEspacos(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    // An invalid byte decodes to U+FFFD, which is not white space, so it makes the answer false.
    if (!EhEspacoBranco(Proximo(utf8, i))) return false;
  }
  return true;
}

std::string Aparado(std::string_view utf8) {
  // Every White_Space character is a single UTF-16 unit.
  std::u16string largo = Utf16(utf8);
  size_t inicio = 0, fim = largo.size();
  while (inicio < fim && EhEspacoBranco(largo[inicio])) ++inicio;
  while (fim > inicio && EhEspacoBranco(largo[fim - 1])) --fim;
  return Utf8(std::u16string_view(largo).substr(inicio, fim - inicio));
}

std::string_view AparadoAscii(std::string_view texto) {
  constexpr std::string_view kEspacos = " \t\n\v\f\r";
  const size_t inicio = texto.find_first_not_of(kEspacos);
  if (inicio == std::string_view::npos) return {};
  // The second search cannot fail once the first has found something; for "  ab " it takes 3 - 2 +
  // 1 = 2 characters from position 2. The result views the caller's bytes.
  return texto.substr(inicio, texto.find_last_not_of(kEspacos) - inicio + 1);
}

}  // namespace Texto
