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
// In the game folder: the file that names the update origin, and the folder
// that holds the update engine's own state.
inline constexpr std::string_view LauncherJson = "launcher.json";
inline constexpr std::string_view PastaDoMotor = "atualizacao";
// In a publication: the manifest and its signature.
inline constexpr std::string_view ManifestoJson = "manifesto.json";
inline constexpr std::string_view AssinaturaJson = "manifesto.json.sig";

}  // namespace Jogo
