// Instalacao: making sure the launcher runs from a game folder, and the
// shortcuts that start it.
//
// Started anywhere else, the launcher copies itself as "Ember Loom.exe" into a
// per-user programs folder (through "Ember Loom.exe.tmp" beside it, so that a
// copy cut short never stands as the installed launcher), marks that folder
// with launcher.json, makes shortcuts on the desktop and in the start menu,
// starts the copy and ends.
// Shortcuts of the game's former name that point into the game folder are
// replaced by shortcuts of the current name, in the background, each time the
// window starts without a folder given.
//
// The shortcuts themselves are the system's (Plataforma/Atalhos.hpp): ".lnk"
// files on Windows, desktop entries with the window's icon beside the
// installed executable as "Ember Loom.png" elsewhere.
//
// Environment: TESS_INSTALAR_EM (the target, when not empty), TESS_ATALHOS_EM
// (root of the two shortcut folders, when not empty), TESS_SEM_ATALHOS and
// TESS_NAO_ABRIR (exactly "1": no shortcuts, do not start the copy).
//
// No state of its own: everything lives in the file system. `Garantir` runs on
// the main thread before the folder lock is taken; `Migrar` runs on a
// background thread; the rest may be called from any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Plataforma/Atalhos.hpp"

class Instalacao final {
 public:
  Instalacao() = delete;

  // Shortcut file names, current and former.
  static inline const std::string kAtalho = ::Atalhos::Arquivo("Ember Loom");
  static inline const std::string kAtalhoAntigo = ::Atalhos::Arquivo("Vendrale Online");
  static constexpr std::string_view kExecutavel = "Ember Loom.exe";
  // The shortcuts' icon beside the installed executable (desktop entries only).
  static constexpr std::string_view kIcone = "Ember Loom.png";

  // The running launcher's executable; raises `FalhaDeArquivo` when the
  // system does not say where it is.
  static std::string Executavel();

  // The folder holds "Tessarine.exe", launcher.json or the folder "atualizacao".
  static bool EhPastaDeJogo(const std::string& pasta);

  // Installs the launcher unless it runs from a game folder. First: whether
  // start-up must end now; second: the exit code to end with (always 0).
  // Failures other than a tolerated copy failure reach the caller.
  static std::pair<bool, int> Garantir();

  // Writes launcher.json, naming the publisher's endpoint, when the folder has
  // none; a failure to write it is logged ("launcher.json: ") and swallowed.
  static void MarcarPasta(const std::string& pasta);

  // The desktop, then the start menu's programs folder.
  static std::vector<std::string> PastasDosAtalhos();

  // Both name the same folder: full paths, trailing separators dropped,
  // compared without regard to letter case.
  static bool MesmaPasta(const std::string& a, const std::string& b);

  // Replaces former-name shortcuts that point into `pasta`, first copying the
  // launcher there (the same way) when "Ember Loom.exe" is missing. Input/output
  // failures and refusals of access are logged ("migrar os atalhos: ");
  // other failures reach the caller, whose background task drops them.
  static void Migrar(const std::string& pasta);

  // In each shortcut folder: makes the current-name shortcut (to `executavel`,
  // working in `pasta`) when `criar` or when a former-name shortcut there
  // points into `pasta`, and then removes that former-name one once its
  // replacement exists. Logs what did not work; never raises for a shortcut.
  static void Atalhos(const std::vector<std::string>& pastas, const std::string& pasta,
                      const std::string& executavel, bool criar);
};
