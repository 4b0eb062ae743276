// What Texto asks of the system, for the sources of Texto only: the simple,
// culture-independent case mapping of one character outside ASCII, in
// TextoLinux.cpp and TextoWindows.cpp.
#pragma once

namespace Texto::Sistema {

// The character itself when it has no such mapping.
char32_t Maiuscula(char32_t c);
char32_t Minuscula(char32_t c);

}  // namespace Texto::Sistema
