// The drawing layer of the screen: canvas, images, text and widgets.
#include "Tela/Tela.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "Nucleo/NativeRaylib.hpp"
#include "Tela/Letras.hpp"
#include "Tela/Pincel.hpp"
#include "Tela/Textos.hpp"

namespace {

const Raylib& R() { return NativeRaylib::Funcoes(); }

// Whole pixels, halves to the even neighbour (the default rounding mode).
float Arredondar(float valor) { return std::nearbyint(valor); }

// Whole-pixel positions for slice corners and text origins: two slices given the same canvas edge
// get the same pixel edge.
Vector2 Arredondar(Vector2 ponto) { return {Arredondar(ponto.x), Arredondar(ponto.y)}; }

// Half a canvas unit between glyphs, in window pixels. Measuring and drawing must be given the
// same value, or the measured widths would not match what is drawn.
float Espacamento() { return 0.5f * Tela::Escala; }

// The drawing size whose em is `tamanho` canvas units. With size 20, scale 1.5 and an em factor of
// 1.3301 it is 39.903 pixels.
float TamanhoEmPixels(const Font& fonte, float tamanho) { return tamanho * Tela::Escala * Letras::Em(fonte); }

// A size as a whole number, for the list of shrunk texts.
std::u16string Inteiro(float valor) {
  // Halves go away from zero here, unlike in `Arredondar`: 12.5 is listed as 13. The digits and
  // the sign are ASCII, so each char widens to one code unit.
  const long long inteiro = std::llround(valor);
  std::u16string texto;
  for (char c : std::to_string(inteiro)) texto += static_cast<char16_t>(c);
  return texto;
}

// One row of a picture's full height, fixed: the single row of buttons, bars and the band.
Tela::Segs UmaLinha(float altura) { return {{0, altura, u'f'}}; }

}  // namespace

// --- palette and slices -------------------------------------------------------

std::string Tela::Seg::Texto() const {
  std::ostringstream texto;
  // The classic locale keeps the decimal point and leaves out digit grouping, whatever the global
  // locale is.
  texto.imbue(std::locale::classic());
  texto << "Seg { De = " << De << ", Ate = " << Ate << ", Tipo = " << static_cast<char>(Tipo) << " }";
  return texto.str();
}

Tela::Segs Tela::FazerSegs(std::initializer_list<std::tuple<float, float, char16_t>> fatias) {
  Segs segs;
  for (const auto& [de, ate, tipo] : fatias) segs.push_back({de, ate, tipo});
  return segs;
}

const Tela::Segs& Tela::LinhasDaJanela() {
  // Five rows, matched one to one by the column lists in `Janela`. 322 pixels are fixed and 158
  // stretch, so a panel 638 high at scale 1 shares 316 between the two stretching rows: 190 and
  // 126.
  static const Segs segs = FazerSegs({{0, 140, u'f'}, {140, 235, u's'}, {235, 305, u'f'}, {305, 368, u's'}, {368, 480, u'f'}});
  return segs;
}

const Tela::Segs& Tela::TopoComTitulo() {
  // The two 't' slices are 140 each; `Janela` relies on their sum, 280, as a literal, so both must
  // change together. The fixed slices add up to 520.
  static const Segs segs = FazerSegs({{0, 120, u'f'},
                                      {120, 185, u's'},
                                      {185, 300, u'f'},
                                      {300, 440, u't'},
                                      {440, 490, u'f'},
                                      {490, 630, u't'},
                                      {630, 748, u'f'},
                                      {748, 815, u's'},
                                      {815, 932, u'f'}});
  return segs;
}

const Tela::Segs& Tela::TopoSemTitulo() {
  // The source jumps from 185 to 815, leaving the title plate out. Only slice lengths count in the
  // destination, so the pieces still join without a gap.
  static const Segs segs = FazerSegs({{0, 120, u'f'}, {120, 185, u's'}, {815, 932, u'f'}});
  return segs;
}

const Tela::Segs& Tela::MeioDaJanela() {
  static const Segs segs = FazerSegs({{0, 52, u'f'}, {52, 880, u's'}, {880, 932, u'f'}});
  return segs;
}

const Tela::Segs& Tela::BaseDaJanela() {
  static const Segs segs = FazerSegs({{0, 120, u'f'}, {120, 385, u's'}, {385, 550, u'f'}, {550, 815, u's'}, {815, 932, u'f'}});
  return segs;
}

const Tela::Segs& Tela::ColunasDaFaixa() {
  static const Segs segs =
      FazerSegs({{0, 111, u'f'}, {111, 684, u's'}, {684, 740, u'f'}, {740, 1337, u's'}, {1337, 1450, u'f'}});
  return segs;
}

const Tela::Segs& Tela::ColunasDaBarra() {
  // The fixed ends are 90 source pixels each; `Barra` uses the same 90 to place the fill between
  // them.
  static const Segs segs = FazerSegs({{0, 90, u'f'}, {90, 1406, u's'}, {1406, 1496, u'f'}});
  return segs;
}

const std::map<std::string, Tela::Segs>& Tela::ColunasDosBotoes() {
  static const std::map<std::string, Segs> colunas = {
      {"ouro", FazerSegs({{0, 149, u'f'}, {149, 347, u's'}, {347, 488, u'f'}, {488, 690, u's'}, {690, 838, u'f'}})},
      {"azul", FazerSegs({{0, 134, u'f'}, {134, 337, u's'}, {337, 477, u'f'}, {477, 685, u's'}, {685, 811, u'f'}})},
  };
  return colunas;
}

const std::array<Vector2, 8>& Tela::Direcoes() {
  // 0.7 is close to 1/√2, so the diagonal copies lie about as far out as the straight ones and the
  // outline looks evenly thick.
  static const std::array<Vector2, 8> direcoes{Vector2{-1, 0},       Vector2{1, 0},       Vector2{0, -1},
                                               Vector2{0, 1},        Vector2{-0.7f, -0.7f}, Vector2{0.7f, -0.7f},
                                               Vector2{-0.7f, 0.7f}, Vector2{0.7f, 0.7f}};
  return direcoes;
}

// --- the screen's state ------------------------------------------------------

void Tela::Reiniciar() { Estado = EstadoDaTela{}; }

// --- canvas and input ---------------------------------------------------------

void Tela::Medir() {
  const float w = static_cast<float>(R().GetScreenWidth());
  const float h = static_cast<float>(R().GetScreenHeight());
  // The smaller ratio lets the whole canvas fit. A 1920 x 1200 window gives min(1.5, 1.667) = 1.5,
  // and the 120 pixels left in height become an offset of (0, 60).
  Escala = std::min(w / 1280.0f, h / 720.0f);
  Deslocamento = {(w - 1280.0f * Escala) / 2, (h - 720.0f * Escala) / 2};
}

Vector2 Tela::Pt(float x, float y) { return {x * Escala + Deslocamento.x, y * Escala + Deslocamento.y}; }

void Tela::LerToques() {
  ToqueDoQuadro.reset();
  if (ModoFoto || !PonteiroDoSistema) return;
  const bool viu = R().IsMouseButtonPressed(MOUSE_BUTTON_LEFT) || R().IsMouseButtonDown(MOUSE_BUTTON_LEFT) ||
                   R().IsMouseButtonReleased(MOUSE_BUTTON_LEFT);
  if (const auto aperto = Toques.Quadro(PonteiroDoSistema->Apertos(), viu)) {
    ToqueDoQuadro = Vector2{static_cast<float>(aperto->X), static_cast<float>(aperto->Y)};
  }
}

Vector2 Tela::Mouse() {
  if (ModoFoto) return {-1000, -1000};
  const Vector2 janela = ToqueDoQuadro ? *ToqueDoQuadro : R().GetMousePosition();
  return {(janela.x - Deslocamento.x) / Escala, (janela.y - Deslocamento.y) / Escala};
}

bool Tela::Dentro(Vector2 ponto, float x, float y, float w, float h) {
  // Half-open edges keep two widgets that share a border from both being under the mouse. A width
  // or height of 0 contains no point.
  return x <= ponto.x && ponto.x < x + w && y <= ponto.y && ponto.y < y + h;
}

bool Tela::Dentro(Vector2 ponto, Rectangle retangulo) {
  return Dentro(ponto, retangulo.x, retangulo.y, retangulo.width, retangulo.height);
}

bool Tela::Clicou() { return !ModoFoto && (ToqueDoQuadro || R().IsMouseButtonReleased(MOUSE_BUTTON_LEFT)); }

// --- images -------------------------------------------------------------------

Texture2D Tela::Tex(const std::string& nome) {
  // Misses are found here too: a texture with id 0 is stored like any other, so a missing picture
  // is not looked for again in every frame.
  if (auto achada = Texturas.find(nome); achada != Texturas.end()) return achada->second;
  Texture2D textura{};
  if (auto bytes = Letras::Recurso("arte/" + nome + ".png")) {
    Image imagem = R().LoadImageFromMemory(".png", reinterpret_cast<const unsigned char*>(bytes->data()),
                                           static_cast<int>(bytes->size()));
    textura = R().LoadTextureFromImage(imagem);
    R().UnloadImage(imagem);
    if (textura.id != 0) {
      // The mipmaps are what trilinear filtering blends when large art is drawn small. The call
      // updates the texture struct through its pointer, so it has to come before the copy goes
      // into `Texturas`.
      R().GenTextureMipmaps(&textura);
      R().SetTextureFilter(textura, TEXTURE_FILTER_TRILINEAR);
    }
  }
  Texturas.emplace(nome, textura);
  return textura;
}

void Tela::SoltarTexturas() {
  SoltarCopia();
  for (auto& [nome, textura] : Texturas) {
    if (textura.id != 0) R().UnloadTexture(textura);
  }
  Texturas.clear();
}

std::vector<float> Tela::Posicoes(const Segs& fatias, float total, float escala, float extraDoTitulo) {
  // The first pass adds up the lengths by kind, the second hands out the space. Fixed and title
  // slices are served first; stretching ones share what is left in proportion to their source
  // length.
  float fixo = 0, titulo = 0, estica = 0;
  for (const Seg& fatia : fatias) {
    const float comprimento = fatia.Ate - fatia.De;
    if (fatia.Tipo == u'f') {
      fixo += comprimento * escala;
    } else if (fatia.Tipo == u't') {
      titulo += comprimento;
    } else {
      estica += comprimento;
    }
  }
  // `extraDoTitulo` is in output units and is ignored when there is no 't' slice, so `Montar` can
  // pass the same extra for every row.
  const float espacoDoTitulo = titulo * escala + (titulo > 0 ? extraDoTitulo : 0);
  // When the fixed and title slices already exceed `total`, the stretching ones shrink to nothing
  // and the last position lies beyond `total`. `TopoComTitulo` with total 1000, scale 1 and extra
  // 50 leaves 1000 - 520 - 330 = 150.
  const float livre = std::max(0.0f, total - fixo - espacoDoTitulo);
  std::vector<float> posicoes{0};
  for (const Seg& fatia : fatias) {
    const float comprimento = fatia.Ate - fatia.De;
    float tamanho;
    if (fatia.Tipo == u'f') {
      tamanho = comprimento * escala;
    } else if (fatia.Tipo == u't') {
      tamanho = comprimento * espacoDoTitulo / titulo;
    } else {
      tamanho = estica > 0 ? comprimento * livre / estica : 0;
    }
    posicoes.push_back(posicoes.back() + tamanho);
  }
  return posicoes;
}

void Tela::Montar(const std::string& nome, const Segs& linhas, const std::vector<Segs>& colunas, float x, float y,
                  float w, float h, float escala, float extraDoTitulo, Color tinta) {
  const Texture2D textura = Tex(nome);
  if (textura.id == 0 || colunas.empty()) return;
  const std::vector<float> py = Posicoes(linhas, h, escala, 0);
  for (size_t r = 0; r < linhas.size(); ++r) {
    const Segs& fatias = colunas[std::min(r, colunas.size() - 1)];
    const std::vector<float> px = Posicoes(fatias, w, escala, extraDoTitulo);
    for (size_t c = 0; c < fatias.size(); ++c) {
      // Corners are rounded, not sizes: neighbours share one edge, without seams.
      const Vector2 a = Arredondar(Pt(x + px[c], y + py[r]));
      const Vector2 b = Arredondar(Pt(x + px[c + 1], y + py[r + 1]));
      const Rectangle destino{a.x, a.y, b.x - a.x, b.y - a.y};
      if (destino.width <= 0 || destino.height <= 0) continue;
      const Rectangle origem{fatias[c].De, linhas[r].De, fatias[c].Ate - fatias[c].De, linhas[r].Ate - linhas[r].De};
      Pincel::Textura(textura, origem, destino, tinta);
    }
  }
}

void Tela::Imagem(const std::string& nome, float x, float y, float w, float h, Color tinta) {
  const Texture2D textura = Tex(nome);
  if (textura.id == 0) return;
  if (h <= 0) h = static_cast<float>(textura.height) * w / static_cast<float>(textura.width);
  const Vector2 p = Pt(x, y);
  Pincel::Textura(textura, Rectangle{0, 0, static_cast<float>(textura.width), static_cast<float>(textura.height)},
                  Rectangle{p.x, p.y, w * Escala, h * Escala}, tinta);
}

void Tela::ImagemCobrindo(const std::string& nome, float x, float y, float w, float h, Color tinta) {
  const Texture2D textura = Tex(nome);
  if (textura.id == 0 || w <= 0 || h <= 0) return;
  const float tw = static_cast<float>(textura.width), th = static_cast<float>(textura.height);
  float sw = tw, sh = th;
  if (tw / th > w / h) {
    sw = th * w / h;
  } else {
    sh = tw * h / w;
  }
  const Vector2 p = Pt(x, y);
  Pincel::Textura(textura, Rectangle{(tw - sw) / 2, (th - sh) / 2, sw, sh}, Rectangle{p.x, p.y, w * Escala, h * Escala},
                  tinta);
}

void Tela::Fundo(const std::string& nome) {
  Pincel::Limpar(Color{5, 7, 18, 255});
  const Texture2D textura = Tex(nome);
  if (textura.id == 0) return;
  // The whole window, not only the canvas: no bars beside a canvas of another shape.
  const float w = static_cast<float>(R().GetScreenWidth()), h = static_cast<float>(R().GetScreenHeight());
  const float tw = static_cast<float>(textura.width), th = static_cast<float>(textura.height);
  const float m = std::max(w / tw, h / th);
  Pincel::Textura(textura, Rectangle{(tw - w / m) / 2, (th - h / m) / 2, w / m, h / m}, Rectangle{0, 0, w, h}, WHITE);
}

// --- text ---------------------------------------------------------------------

Font Tela::FonteDe(bool titulo, float tamanho) {
  return titulo ? Letras::Titulo(tamanho * Escala) : Letras::Corpo(tamanho * Escala);
}

float Tela::Largura(std::u16string_view texto, float tamanho, bool titulo, const Font* fonte) {
  const Font f = fonte ? *fonte : FonteDe(titulo, tamanho);
  // Measured in window pixels, then divided by the scale, so callers compare canvas units with
  // canvas units. A given `fonte` takes precedence over `titulo`.
  return Letras::Medir(f, texto, TamanhoEmPixels(f, tamanho), Espacamento()).x / Escala;
}

void Tela::Texto(std::u16string_view inteiro, float x, float y, float tamanho, Color cor, std::string_view alinhamento,
                 int contorno, bool titulo, std::optional<Color> corDoContorno, const Font* fonte) {
  if (inteiro.empty()) return;
  // The marks that would not be drawn are dropped once, not in each of the
  // nine draws of an outline; they take no width either.
  const std::optional<std::u16string> aparado = Letras::SemMarcasDemais(inteiro);
  const std::u16string_view texto = aparado ? std::u16string_view(*aparado) : inteiro;
  const Font f = fonte ? *fonte : FonteDe(titulo, tamanho);
  const float px = TamanhoEmPixels(f, tamanho);
  const Vector2 medida = Letras::Medir(f, texto, px, Espacamento());
  Vector2 p = Pt(x, y);
  if (!alinhamento.empty()) {
    if (alinhamento[0] == 'm') p.x -= medida.x / 2;
    if (alinhamento[0] == 'r') p.x -= medida.x;
  }
  if (alinhamento.size() > 1) {
    if (alinhamento[1] == 'b') p.y -= medida.y;
    if (alinhamento[1] == 'm') p.y -= 0.52f * medida.y;
    if (alinhamento[1] == 's') p.y -= medida.y * Letras::LinhaDeBase(f);
  }
  p = Arredondar(p);
  if (contorno > 0) {
    const Color borda = corDoContorno.value_or(Color{8, 10, 22, 230});
    const float n = static_cast<float>(contorno) * Escala;
    for (const Vector2& direcao : Direcoes()) {
      Letras::Desenhar(f, texto, Vector2{p.x + n * direcao.x, p.y + n * direcao.y}, px, Espacamento(), borda);
    }
  } else {
    const float queda = std::max(1.0f, tamanho * Escala / 14);
    Letras::Desenhar(f, texto, Vector2{p.x, p.y + queda}, px, Espacamento(), Color{0, 0, 0, 170});
  }
  Letras::Desenhar(f, texto, p, px, Espacamento(), cor);
}

std::pair<std::u16string, float> Tela::Caber(std::u16string_view entrada, float tamanho, float largura, bool titulo) {
  // A text may be as long as anything the screen is given, and this runs for
  // every text of every frame. Each smaller size is tried by a walk over the
  // text's prefixes that stops at the first one too wide (where the font lets
  // no glyph take width away), and the cut is found in one such walk, not by
  // measuring each shorter text again.
  auto cabe = [&](float pixels) { return !(pixels / Escala > largura); };
  auto largo = [&](std::u16string_view texto, float tam) {
    const Font fonte = FonteDe(titulo, tam);
    const bool cresce = Letras::SoCresce(fonte);
    bool passou = false;
    Letras::Prefixos(fonte, texto, u"", TamanhoEmPixels(fonte, tam), Espacamento(), [&](size_t p, float w) {
      if (p == texto.size() || (cresce && !cabe(w))) {
        passou = !cabe(w);
        return false;
      }
      return true;
    });
    return passou;
  };
  float tam = tamanho;
  // The first measure takes the whole text, so that every letter the font
  // lacks is noted, also those past a cut.
  bool passou = Largura(entrada, tam, titulo) > largura;
  if (tam > 11 && passou) {
    // Marks and zero-width characters take no width at any size: the smaller
    // sizes are tried on the other letters alone, which measure the same, so
    // that a long run of them is not walked again for each size.
    std::u16string letras;
    for (char16_t c : entrada) {
      if (!Letras::Invisivel(c) && !Letras::MarcaThai(c)) letras += c;
    }
    while (tam > 11 && passou) {
      tam -= 1;
      passou = largo(letras, tam);
    }
  }
  if (entrada.size() > 1 && passou) {
    // The longest head, of at most all but two of its code units, that fits
    // with "…" after it; none fits: "…" alone.
    const Font fonte = FonteDe(titulo, tam);
    const bool cresce = Letras::SoCresce(fonte);
    const size_t ate = entrada.size() - 2;
    size_t corte = 0;
    Letras::Prefixos(fonte, entrada, u"…", TamanhoEmPixels(fonte, tam), Espacamento(), [&](size_t p, float w) {
      if (cabe(w)) {
        corte = p;
      } else if (cresce) {
        return false;
      }
      return p < ate;
    });
    Cortados.Por(std::u16string(entrada));
    return {std::u16string(entrada.substr(0, corte)) + u'…', tam};
  }
  if (tam != tamanho) Encolhidos.Por(std::u16string(entrada) + u" (" + Inteiro(tamanho) + u"→" + Inteiro(tam) + u")");
  return {std::u16string(entrada), tam};
}

void Tela::Caber(std::u16string_view texto, float x, float y, float tamanho, float largura, Color cor,
                 std::string_view alinhamento, int contorno, bool titulo) {
  const auto [cabe, tam] = Caber(texto, tamanho, largura, titulo);
  Texto(cabe, x, y, tam, cor, alinhamento, contorno, titulo);
}

// --- widgets ------------------------------------------------------------------

void Tela::Janela(float x, float y, float w, float h, std::u16string_view titulo, float escala, float tamanhoDoTitulo,
                  std::optional<bool> fonteDeTitulo) {
  // Unless the caller decides, only Portuguese and English titles use the title font; other
  // languages take the body font, which holds their letters.
  const bool fonte = fonteDeTitulo.value_or(Textos::Idioma() == "pt-BR" || Textos::Idioma() == "en");
  // The two title-space slices are 280 source pixels together: the plate is
  // that wide, or the title's width and a margin, whichever is more.
  float extra = titulo.empty() ? 0 : std::max(0.0f, Largura(titulo, tamanhoDoTitulo, fonte) + 44 - 280 * escala);
  // But never wider than the panel leaves it: a wider plate would push the
  // top row's corner past the panel's own border. The title then has to fit
  // the plate.
  float fixos = 0;
  for (const Seg& fatia : TopoComTitulo()) {
    if (fatia.Tipo == u'f') fixos += (fatia.Ate - fatia.De) * escala;
  }
  // What the top row can spare for the plate. With w = 900 and scale 1 it is 900 - 520 - 280 =
  // 100; a title 400 wide asks for 400 + 44 - 280 = 164, gets 100, and is then fitted into 380.
  const float maximo = std::max(0.0f, w - fixos - 280 * escala);
  std::u16string texto(titulo);
  float tamanho = tamanhoDoTitulo;
  if (extra > maximo) {
    extra = maximo;
    std::tie(texto, tamanho) = Caber(titulo, tamanhoDoTitulo, 280 * escala + extra, fonte);
  }
  // One list per row of `LinhasDaJanela`. Only the titled top row has 't' slices, so `extra`
  // leaves the other rows alone.
  const std::vector<Segs> colunas{titulo.empty() ? TopoSemTitulo() : TopoComTitulo(), MeioDaJanela(), MeioDaJanela(),
                                  MeioDaJanela(), BaseDaJanela()};
  Montar("janela", LinhasDaJanela(), colunas, x, y, w, h, escala, extra, WHITE);
  if (!texto.empty()) Texto(texto, x + w / 2, y + 66 * escala, tamanho, Paleta::Ouro, "mm", 2, fonte);
}

void Tela::Faixa(float x, float y, float w, float h) {
  // The picture's row is 104 pixels high, so a scale of h / 104 makes it exactly `h`; at h = 52
  // the left end is 55.5 wide.
  Montar("faixa", UmaLinha(104), {ColunasDaFaixa()}, x, y, w, h, h / 104, 0, WHITE);
}

bool Tela::Botao(float x, float y, float w, float h, std::u16string_view rotulo, const std::string& estilo,
                 float tamanhoDoRotulo, bool desativado) {
  const bool emCima = !desativado && !Bloqueado && Dentro(Mouse(), x, y, w, h);
  Color tinta{232, 228, 222, 255};
  if (desativado) {
    tinta = Color{110, 108, 118, 255};
  } else if (emCima && !ModoFoto && R().IsMouseButtonDown(MOUSE_BUTTON_LEFT)) {
    tinta = Color{205, 200, 195, 255};
  } else if (emCima) {
    tinta = WHITE;
  }
  const Texture2D arte = Tex("btn_" + estilo);
  const auto colunas = ColunasDosBotoes().find(estilo);
  // Without the art or the style's slices, the label is still drawn and the button still reacts to
  // the mouse.
  if (arte.id != 0 && colunas != ColunasDosBotoes().end()) {
    const float altura = static_cast<float>(arte.height);
    Montar("btn_" + estilo, UmaLinha(altura), {colunas->second}, x, y, w, h, h / altura, 0, tinta);
  }
  const Color cor = desativado ? Color{150, 150, 160, 255} : estilo == "azul" ? Paleta::Creme : Color{255, 250, 236, 255};
  const Color borda = estilo == "ouro" ? Color{84, 44, 6, 255} : Color{6, 12, 36, 255};
  // The room for the label leaves out 0.6 of the height at each side: a 200 x 50 button offers
  // 140.
  const auto [texto, tamanho] = Caber(rotulo, tamanhoDoRotulo, w - 1.2f * h, false);
  Texto(texto, x + w / 2, y + h / 2 + 1, tamanho, cor, "mm", 2, false, borda);
  if (!emCima) return false;
  ApontandoClicavel = true;
  return Clicou();
}

bool Tela::BotaoImagem(const std::string& nome, float x, float y, float w, float h) {
  const Texture2D textura = Tex(nome);
  // The height is worked out here as well because `Imagem` changes only its own copy, and the hit
  // test below would contain no point with a height of 0.
  if (h <= 0 && textura.id != 0) h = static_cast<float>(textura.height) * w / static_cast<float>(textura.width);
  const bool emCima = !Bloqueado && Dentro(Mouse(), x, y, w, h);
  Imagem(nome, x, y, w, h, emCima ? WHITE : Color{228, 224, 218, 255});
  if (!emCima) return false;
  ApontandoClicavel = true;
  return Clicou();
}

void Tela::Barra(float x, float y, float w, float h, float fracao) {
  const Texture2D trilho = Tex("barra_trilho");
  if (trilho.id == 0) return;
  const float altura = static_cast<float>(trilho.height);
  const float k = h / altura;
  Montar("barra_trilho", UmaLinha(altura), {ColunasDaBarra()}, x, y, w, h, k, 0, WHITE);
  // Not a number counts as nothing done.
  const float feito = std::isnan(fracao) ? 0.0f : std::clamp(fracao, 0.0f, 1.0f);
  const float largura = (w - 2 * 90 * k) * feito;
  if (largura < 1) return;
  Imagem("barra_cheio", x + 90 * k, y + 0.19f * h, largura, 0.62f * h, WHITE);
  // A slow glow over the fill, added on top.
  Pincel::Mistura(BLEND_ADDITIVE);
  const double onda = (0.5 + 0.5 * std::sin(3.2 * R().GetTime())) * 0.2 + 0.1;
  const auto alfa = static_cast<unsigned char>(onda * 255);
  Imagem("barra_cheio", x + 90 * k, y + 0.19f * h, largura, 0.62f * h, Color{255, 255, 255, alfa});
  Pincel::FimDaMistura();
}

void Tela::Cursor() {
  if (!ModoFoto) R().SetMouseCursor(ApontandoClicavel ? MOUSE_CURSOR_POINTING_HAND : MOUSE_CURSOR_DEFAULT);
  // Reset for the next frame, in which the widgets must set it again. A widget drawn after this
  // call would affect only the following frame's cursor.
  ApontandoClicavel = false;
}
