// The user's interface language, as the system's numeric language identifier
// (the primary language in the low 10 bits, the country above them: 0x0416 is
// Portuguese of Brazil, 0x0411 Japanese). Read anew on every call. Safe on any
// thread that does not change the environment meanwhile.
//
// `DaInterface` asks the system (IdiomaLinux.cpp, IdiomaWindows.cpp);
// `DoLocal` is the same everywhere (Idioma.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace Idioma {

// The identifier of the user's interface language, absent when the system
// cannot tell. Windows answers with the user's default interface language;
// Linux reads LC_ALL, LC_MESSAGES or LANG, whichever is first set and not
// empty, and has none when that one names no language ("C", "POSIX", not a
// locale name) or none is set.
std::optional<uint16_t> DaInterface();

// The identifier for a locale name of the form language[_COUNTRY][.charset][@variant],
// such as "pt_BR.UTF-8"; absent for "C", "POSIX" and what is not such a name.
std::optional<uint16_t> DoLocal(std::string_view local);

}  // namespace Idioma
