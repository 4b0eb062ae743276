// Manifesto: one release of the game: its number, version texts and files.
//
// A plain data record with the static rules that every manifest passes:
// `DeJson` reads and validates a manifest text and is the only way the system
// accepts one; `ParaJson` writes the exact bytes that are signed and stored.
//
// Absence: a text member is `std::optional<std::string>`, absent (empty
// optional) only after a JSON null was read into it and then left out when
// written; an absent text is distinct from "". `Arquivos` and the lists inside
// it can be absent or hold absent elements in the same way (see Lista.hpp).
// A manifest returned by `DeJson` holds no absent list or element and no absent
// text other than `Versao` and `Data`, so its users iterate it plainly.
//
// The static operations are pure and safe on any thread. A record is not
// synchronized: concurrent readers are fine while nobody changes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Atualizacao/ArquivoDaVersao.hpp"
#include "Atualizacao/Jogo.hpp"
#include "Atualizacao/Lista.hpp"

struct Manifesto final {
  int32_t Formato = 1;
  std::optional<std::string> DoJogo = std::string(Jogo::Identificador);  // "jogo"
  int64_t Numero = 0;  // publication number, above 0 when valid
  std::optional<std::string> Versao = std::string();
  std::optional<std::string> Data = std::string();
  Lista<ArquivoDaVersao> Arquivos;

  // The longest manifest text the launcher takes in, 128 MiB; a longer one is
  // refused while it arrives, before it fills memory. In the written form a
  // file takes about 140 bytes plus its path and each chunk about 175 (a
  // chunk holds about 1 MiB of content, at most 4 MiB), so this holds, for
  // instance, 100,000 files with 100-character paths and 5 chunks each.
  static constexpr int64_t kMaiorTexto = int64_t{128} << 20;

  // Sum of the files' sizes, computed on every call; throws std::overflow_error
  // when it exceeds the 64-bit range (a validated manifest cannot).
  int64_t Total() const;

  // "pedacos/" + the first two hash digits + "/" + the hash, + ".z" when the
  // chunk is stored compressed. Callers pass validated hashes.
  static std::string CaminhoDoPedaco(std::string_view sha, bool comprimido);

  // The manifest in the launcher's record JSON form (UTF-8, no byte-order mark).
  static std::string ParaJson(const Manifesto& manifesto);

  // The manifest read from `texto` when it parses and is a valid manifest of
  // this game; nothing otherwise (no reason, never an exception). Besides the
  // rules of every manifest, the engine adds two of its own, comparing paths
  // ignoring case like the duplicate test: no file may be listed under the
  // name of another file's ".novo" or ".velho" copy, since updating the other
  // file would overwrite it, swap it in wrongly and delete it as a leftover;
  // and no folder of a listed path may have the name of a listed file or of
  // such a copy ("a" beside "a/b", or "a.novo/b"), since the one cannot be
  // created where the other stands.
  static std::optional<Manifesto> DeJson(std::string_view texto) noexcept;

  // True when `caminho` can be created safely below the game folder. A text
  // that is not valid UTF-8 is never safe.
  static bool Seguro(std::optional<std::string_view> caminho);
  // True when one path segment names a reserved device (CON, COM1, ...).
  static bool Reservado(std::string_view segmento);
  // True when `sha` is exactly 64 lower-case hexadecimal digits.
  static bool ShaValido(std::optional<std::string_view> sha);
};
