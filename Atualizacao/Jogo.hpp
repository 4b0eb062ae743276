// The one game this launcher updates, and the names of its files. Its
// identifier is the default game of a manifest and of the publication
// pointer; a manifest for any other identifier is refused.
#pragma once

#include <string_view>

namespace Jogo {

inline constexpr std::string_view Identificador = "vendrale-online";

// The game's executable in its folder, and its name without the extension
// (how its processes are found; also its folder of user data).
inline constexpr std::string_view Executavel = "Tessarine.exe";
inline constexpr std::string_view Nome = "Tessarine";
// In the game folder: the file that names the update origin, the folder
// that holds the update engine's own state, and the launcher's package
// marker (none of them part of a published build).
inline constexpr std::string_view LauncherJson = "launcher.json";
inline constexpr std::string_view PastaDoMotor = "atualizacao";
inline constexpr std::string_view PacoteDoLauncher = ".pacote_do_launcher";
// In a publication: the manifest, its signature and the publication pointer.
inline constexpr std::string_view ManifestoJson = "manifesto.json";
inline constexpr std::string_view AssinaturaJson = "manifesto.json.sig";
inline constexpr std::string_view VersaoJson = "versao.json";

}  // namespace Jogo
