// Letras: the screen's fonts and the files embedded in the executable.
//
// Fonts are rasterised by the graphics library into glyph atlases, once per
// (font, purpose, raster size), and kept until `Soltar`. Texts are drawn and
// measured glyph by glyph with our own glyph lookup: a character the font
// lacks is drawn as "?" and remembered in `SemGlifo`, zero-width characters
// are skipped, and Thai vowel and tone marks are placed over and under their
// consonant by measures taken from the font itself.
//
// Four fonts are known by name: "fontes/Cinzel-Bold.ttf" (titles),
// "fontes/MPLUSRounded1c-Bold.ttf" (Japanese), "fontes/Kanit-Medium.ttf"
// (Thai), and the marker "segoe", the system's bold interface font
// (Portuguese and English); when that file is missing, the Japanese font
// serves instead, looked for again at every request.
//
// Sizes and positions are in window pixels. A font comes back by value and
// stays owned here. Frame-loop thread only: fonts belong to its graphics
// context; nothing is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "raylib.h"

class Letras final {
 public:
  Letras() = delete;

  // The bytes of an embedded file ("fontes/Kanit-Medium.ttf", "arte/fundo.png"),
  // or none; each answer is kept for the whole process.
  static std::optional<std::string_view> Recurso(const std::string& nome);

  // The title font rasterised for `tamanho` pixels.
  static Font Titulo(float tamanho);
  // The current language's body font, holding the language's letters.
  static Font Corpo(float tamanho);
  // The font `fonte` holding the base letters and those of `texto`.
  static Font Avulsa(const std::string& fonte, std::u16string_view texto, float tamanho);

  // The em factor (the drawing size that gives one em) and the baseline
  // factor (the baseline's depth in a line box) of a loaded font; 1 and 0.8
  // for a font without measures (the library's default font).
  static float Em(const Font& fonte);
  static float LinhaDeBase(const Font& fonte);

  // Draws `texto` with its top-left corner at `posicao`, glyphs drawn at
  // `tamanho` pixels with `espacamento` pixels between them. Of a run of
  // Thai marks on one base only the first `kMarcasPorBase` are drawn: marks
  // take no width, and a text's drawing cost must follow its width.
  static void Desenhar(const Font& fonte, std::u16string_view texto, Vector2 posicao, float tamanho,
                       float espacamento, Color cor);
  // The width and height `Desenhar` would cover; the height is `tamanho`.
  static Vector2 Medir(const Font& fonte, std::u16string_view texto, float tamanho, float espacamento);
  // The widths `Medir` gives the prefixes of `texto`, each followed by `fim`,
  // in one walk over the text: `seguir`(p, width of texto[0, p) + fim) for
  // p = 0, 1, ... up to the text's length, until it returns false.
  static void Prefixos(const Font& fonte, std::u16string_view texto, std::u16string_view fim, float tamanho,
                       float espacamento, const std::function<bool(size_t, float)>& seguir);
  // No glyph of the font takes width away, so that no prefix of a text is
  // wider than the text: a walk over prefixes may stop at the first one too wide.
  static bool SoCresce(const Font& fonte);

  // Unicode's stream-safe limit of non-starters in a row.
  static constexpr int kMarcasPorBase = 30;
  // `texto` without the marks `Desenhar` leaves out, or none when it leaves
  // out none: a text drawn many times (an outline) drops them once.
  static std::optional<std::u16string> SemMarcasDemais(std::u16string_view texto);

  // Unloads every font and empties the font caches (the window is closing).
  static void Soltar();
  // `Soltar`, and forgets the rest as well, as before the first use: the
  // embedded files looked up, the system font's file, the characters
  // without glyphs and the count of code units measured.
  static void Reiniciar();

  // --- what the caching and placement rest on; open to tests ---------------

  struct Medida {
    float Em = 1.3301f;
    float LinhaDeBase = 0.8113069f;
  };
  // The factors of a font name; any unknown name gets those of "segoe".
  static Medida Medidas(const std::string& nome);

  // A loaded font by name, raster size and extra letters, under a purpose key.
  static Font Pegar(const std::string& nome, float tamanho, const std::vector<int32_t>& extras,
                    const std::string& proposito);
  // The raster size for a pixel size and em factor: twice the em in whole
  // pixels, kept within 12 to 320.
  static int TamanhoDoRaster(float tamanho, float em);

  // Glyph index per 16-bit code unit, -1 where the font has none.
  static const std::vector<int32_t>& Indices(const Font& fonte);
  // The glyph for `c`: its own, else that of "?" (and `c` is recorded in
  // `SemGlifo`), else glyph 0.
  static int Glifo(const std::vector<int32_t>& indices, char16_t c);
  // Zero-width characters, which neither draw nor advance.
  static bool Invisivel(char16_t c);

  // Thai classes of one code unit.
  static bool MarcaThai(char16_t c);  // drawn without advance, over or under its base
  static bool VogalDeCima(char16_t c);
  static bool Tom(char16_t c);
  static bool DeCima(char16_t c);
  static bool DeBaixo(char16_t c);
  static bool Alta(char16_t c);
  static bool ComRabo(char16_t c);

  // How far the Thai marks move, in pixels of the font's base size.
  struct Thai {
    float SobeVogal = 0;  // a tone mark over an upper vowel is raised
    float SobeAm = 0;     // a tone mark before SARA AM is raised
    float Esquerda = 0;   // an above mark over a tall consonant moves left
    float Desce = 0;      // a below vowel under a consonant with a tail is lowered
    bool operator==(const Thai& outra) const;
    // "Thai { SobeVogal = 1.5, SobeAm = 2, Esquerda = 3.1, Desce = 0 }"
    std::string Texto() const;
  };
  static Thai MedidasThai(const Font& fonte);
  // The offset of the mark at `posicao` of `texto`, whose base is `base`
  // (0 when it has none).
  static Vector2 AjusteThai(const Thai& medidas, std::u16string_view texto, size_t posicao, char16_t base);

  // The code points every font holds: printable ASCII, Latin-1, and the
  // typographic quotes, bullet and ellipsis (197 in all).
  static const std::vector<int32_t>& LetrasBase();
  // Every code unit drawn or measured without a glyph, in the order first met;
  // it only grows.
  static const std::vector<char16_t>& SemGlifo();

  // Every font loaded now, for tests that read back what was drawn.
  static std::vector<Font> Carregadas();

  // How many code units measuring has gone over in this process: what
  // fitting texts costs, for the tests and the frame benchmark.
  static uint64_t Medidos();

  // The system font's file; tests point it elsewhere.
  static const std::string& CaminhoDaFonteDoSistema();
  static void MudarFonteDoSistema(std::string caminho);
};

template <>
struct std::hash<Letras::Thai> {
  std::size_t operator()(const Letras::Thai& thai) const noexcept;
};
