// Values fixed when the launcher is built (CMake cache settings): the public
// keys that the launcher accepts for manifests and the publisher's site root.
#pragma once

#include <string_view>

namespace Compilacao {

// Base64 of the DER SubjectPublicKeyInfo of a P-256 key, or empty: no key.
extern const std::string_view ChaveAtual;
extern const std::string_view ChaveProxima;
// The test key: set only in builds made with TESTES=ON, empty otherwise.
extern const std::string_view ChaveDeTeste;
// The publisher's website root, without a trailing "/".
extern const std::string_view SiteDoEditor;

}  // namespace Compilacao
