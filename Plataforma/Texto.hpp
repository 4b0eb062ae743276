// Text helpers shared by every layer: UTF-8 <-> UTF-16 conversion and the
// culture-independent case mapping and white-space test. Text is UTF-8 in
// std::string everywhere; UTF-16 is used only where code units are counted.
// Pure functions, safe on any thread.
//
// All are in Texto.cpp but `DoConjunto`, each system's (TextoLinux.cpp,
// TextoWindows.cpp); the case mapping outside ASCII asks the system too,
// through TextoDoSistema.hpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Texto {

// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD.
std::u16string Utf16(std::string_view utf8);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8(std::u16string_view utf16);
// The bytes decoded as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string Utf8Corrigido(std::string_view bytes);
bool Utf8Valido(std::string_view bytes);
// `bytes`, written in the character set of that name (a name or alias that
// the system knows, in any letter case: "ISO-8859-1", "windows-1252",
// "utf-8"), as UTF-8; what does not decode becomes U+FFFD, and a leading UTF-8
// byte-order mark is no part of the text. Absent when the system knows no
// character set of that name; a text too long to decode raises a Falha
// (`DadosRecusados`).
std::optional<std::string> DoConjunto(std::string_view bytes, const std::string& conjunto);

// Simple, culture-independent upper and lower case of every character.
std::u16string Maiusculas(std::u16string_view texto);
std::string Maiusculas(std::string_view utf8);
std::string Minusculas(std::string_view utf8);
// Ordinal comparison after the invariant upper-case mapping.
bool IguaisSemCaixa(std::string_view a, std::string_view b);
// Equality with ASCII letters compared without regard to case; other bytes exact.
bool IguaisSemCaixaAscii(std::string_view a, std::string_view b);
bool ComecaSemCaixaAscii(std::string_view texto, std::string_view prefixo);

// The Unicode White_Space property.
bool EhEspacoBranco(char32_t c);
// True when the text is empty or made only of White_Space characters.
bool SoEspacos(std::string_view utf8);
// `utf8` without White_Space characters at either end (an invalid sequence
// becomes U+FFFD).
std::string Aparado(std::string_view utf8);
// `texto` without ASCII white space (space, \t \n \v \f \r) at either end:
// for texts that other programs write or read in the C locale.
std::string_view AparadoAscii(std::string_view texto);

}  // namespace Texto
