// Largo: the UTF-16 ("wide") texts that the Windows calls take, for the
// Windows sources of Plataforma only. Paths are UTF-8 everywhere else.
// Safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace Largo {

// UTF-16 of a UTF-8 text. Bytes that are not UTF-8 raise a Falha
// (`FalhaDeArquivo`) instead of standing for some other text.
std::wstring DeUtf8(std::string_view texto);
// UTF-8 of a UTF-16 text; a lone surrogate raises a Falha (`FalhaDeArquivo`).
std::string ParaUtf8(std::wstring_view texto);
// The full path of `largo` as the system resolves it (".", "..", the current
// folder); `caminho` names it in the failure.
std::wstring Completo(const std::wstring& largo, std::string_view caminho);
// A path as the W calls take it: absolute (resolved against the current
// folder), '\' between segments ('/' accepted in the input), with the "\\?\"
// prefix ("\\?\UNC\" for a share) so that paths of any length work. A path
// with the prefix already, or a device path ("\\.\"), is kept as it is.
std::wstring Caminho(std::string_view caminho);

}  // namespace Largo
