// The one game this launcher updates. Its identifier is the default game of a
// manifest and of the publication pointer; a manifest for any other identifier
// is refused.
#pragma once

#include <string_view>

namespace Jogo {

inline constexpr std::string_view Identificador = "vendrale-online";

}  // namespace Jogo
