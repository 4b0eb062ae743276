// The user's known folders. Each is computed anew on every call, from the
// environment of that moment.
#pragma once

#include <string>
#include <vector>

namespace Pastas {

std::string DadosLocais();      // local application data
std::string DadosDoUsuario();   // roaming application data (settings)
std::string AreaDeTrabalho();   // the desktop
std::string ProgramasDoMenu();  // where the start menu's program entries live
std::string Temporaria();       // the user's temporary folder
std::vector<std::string> Fontes();  // the system's font folders (some may be missing)
// The file of the system's bold interface font: the first that exists of its
// places in the font folders, else its usual place (which then is missing).
std::string FonteDaInterface();
// A per-user folder for runtime objects (locks), made on demand; fails when
// the name is taken by something that is not this user's private folder.
std::string DeExecucao();

}  // namespace Pastas
