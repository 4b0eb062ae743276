// Textos: every text the launcher shows, in Portuguese, English, Japanese and
// Thai. Portuguese is the source language and each Portuguese text is its own
// key: the screen translates its fixed texts when it draws them, and the
// workflow keeps its headline and detail in Portuguese (`TextosDoTrabalho`)
// for the screen to translate. A text that has no row (a server's name, an
// engine's error) is shown as it is in every language.
//
// Textos also formats sizes and remaining times, tells the fonts which body
// font the language needs and which letters it must hold, chooses the
// language when the window opens (TESS_IDIOMA, then the settings file, then
// the system's language) and saves the player's choice.
//
// Texts are 16-bit code units, the unit in which the table is compared and in
// which the screen fits and draws text. Everything here belongs to the frame
// loop's thread; nothing is locked.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Textos final {
 public:
  Textos() = delete;

  // One language of the menu: its code, its own name and its body font (a
  // resource name, or the marker "segoe" for the system's interface font).
  struct Lingua {
    std::string Codigo;
    std::u16string Nome;
    std::string Fonte;
  };
  // One row of the table: the Portuguese key, then English, Japanese, Thai.
  struct Linha {
    std::u16string Chave;
    std::array<std::u16string, 3> Traducoes;
  };

  // The four languages in menu order: "pt-BR", "en", "ja", "th".
  static const std::array<Lingua, 4>& Idiomas();
  // The current language's code; "pt-BR" until `Escolher` or `Usar` runs.
  static const std::string& Idioma();
  // The translation column of the current language: 0 English, 1 Japanese,
  // 2 Thai, -1 Portuguese.
  static int Coluna();
  // The table's rows, in the order they are defined.
  static const std::vector<Linha>& Tabela();
  // The workflow's two size details, "{0} para baixar." and "Feche o jogo
  // para atualizar ({0}).", in this order (`TextosDoTrabalho::ParaBaixar`
  // and `TextosDoTrabalho::FecheOJogo`).
  static const std::array<std::u16string, 2>& ModelosComTamanho();

  // The translation of `texto` in the current language, or `texto` itself.
  static std::u16string T(std::u16string_view texto);
  // A workflow headline or detail as shown: translated, and a size inside a
  // size template refilled from `bytes` with this language's size text.
  static std::u16string DoTrabalho(std::u16string_view texto, int64_t bytes);
  // `modelo` with each "{0}" to "{9}" replaced by the value at that position;
  // a placeholder without a value stays as it is.
  static std::u16string Preencher(std::u16string_view modelo, const std::vector<std::u16string>& valores);
  // "1,5 MB" in Portuguese, "1.5 MB" in the other languages.
  static std::u16string Tamanho(int64_t bytes);
  // The whole remaining-time text for `segundos`: "Faltam 1 min 05 s".
  static std::u16string Restante(double segundos);

  // The current language's body font: a resource name or "segoe".
  static std::string FonteDoCorpo();
  // The code points the body font must hold beyond the fonts' base set;
  // computed on first use after each change of language.
  static const std::vector<int32_t>& LetrasDoIdioma();
  // The letters of the current language's time units.
  static std::u16string UnidadesDoTempo();

  // Makes the language of `codigo` current: "pt" and "pt-BR" are Portuguese,
  // "en", "ja" and "th" themselves, anything else English.
  static void Usar(std::string_view codigo);
  // Puts the language back as it is before `Escolher` or `Usar` first runs.
  static void Reiniciar();
  // Chooses the starting language: TESS_IDIOMA when set and not empty, else
  // the settings file, else the system's language.
  static void Escolher();
  // The settings file: "configuracoes.txt" in TESS_SALVOS when set and not
  // empty, else in "Tessarine" in the user's roaming application data.
  static std::string ArquivoDasOpcoes();
  // How much of the settings file the launcher takes in: a file of a few
  // settings lines fits many times over.
  static constexpr int64_t kMaiorArquivoDasOpcoes = 1 << 20;
  // The value of the settings file's first usable "idioma=" line, blanks
  // trimmed; absent without a file, without such a line or when it can't be
  // read. Only the whole lines within the file's first
  // `kMaiorArquivoDasOpcoes` bytes are looked at.
  static std::optional<std::string> DasOpcoes();
  // Saves `Idioma` into the settings file, keeping its other lines. A file
  // failure, a refused access or a file longer than `kMaiorArquivoDasOpcoes`
  // (which would have to be read whole) is logged ("idioma: ...") and leaves
  // the file as it was, with nothing of the save left beside it; other
  // failures propagate.
  static void Gravar();
  // The code of the system's interface language ("pt-BR" when the system
  // cannot tell).
  static std::string DoSistema();
  // The code for a system language identifier: its primary language (the
  // identifier's low 10 bits) 0x11 "ja", 0x16 "pt-BR", 0x1E "th", else "en";
  // no identifier gives "pt-BR".
  static std::string DoIdentificador(std::optional<uint16_t> identificador);
};
