#include "Tela/Letras.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <unordered_map>

#include "Nucleo/NativeRaylib.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Pastas.hpp"
#include "Plataforma/Recursos.hpp"
#include "Plataforma/Texto.hpp"
#include "Tela/ConjuntoEmOrdem.hpp"
#include "Tela/Pincel.hpp"
#include "Tela/Textos.hpp"

namespace {

constexpr const char* kSistema = "segoe";
constexpr const char* kTitulo = "fontes/Cinzel-Bold.ttf";
constexpr const char* kJapones = "fontes/MPLUSRounded1c-Bold.ttf";
constexpr const char* kThai = "fontes/Kanit-Medium.ttf";

const Raylib& R() { return NativeRaylib::Funcoes(); }

using Chave = std::tuple<std::string, std::string, int>;  // font name, purpose, raster size

struct Estado {
  std::optional<std::string> caminhoDoSistema;
  std::optional<Letras::Medida> medidasDoSistema;  // read from the file's own header
  std::unordered_map<std::string, std::optional<std::string_view>> recursos;
  std::map<Chave, Font> fontes;
  std::unordered_map<unsigned, Letras::Medida> medidasPorTextura;
  std::unordered_map<unsigned, std::vector<int32_t>> indicesPorTextura;
  std::unordered_map<unsigned, Letras::Thai> thaiPorTextura;
  std::unordered_map<unsigned, bool> cresce;  // by atlas texture: `SoCresce`
  uint64_t medidos = 0;
  ConjuntoEmOrdem<char16_t> semGlifo;
};

// Destroying this at exit unloads no font, since Font is a plain struct; Soltar has to run while
// the graphics context still exists.
Estado& Global() {
  static Estado estado;
  return estado;
}

// Such a font has no glyph arrays to index, so Desenhar and Medir leave it to raylib.
bool SemAtlas(const Font& fonte) { return fonte.glyphCount <= 0 || fonte.texture.id == 0 || !fonte.glyphs; }

// The width a glyph adds to a measure, in pixels of the base size.
float Avanco(const Font& fonte, int g) {
  const GlyphInfo& glifo = fonte.glyphs[g];
  return glifo.advanceX > 0 ? static_cast<float>(glifo.advanceX) : static_cast<float>(glifo.offsetX) + fonte.recs[g].width;
}

// A measure from its count of glyphs and their sum; every measure ends here,
// so that a prefix walked and the same text measured whole agree to the bit.
float Largura(int quantos, float soma, float escala, float espacamento) {
  return static_cast<float>(std::max(0, quantos - 1)) * espacamento + escala * soma;
}

// Reads a big-endian number, as TrueType stores them: 03 E8 gives 1000. The caller checks that the
// bytes exist.
uint32_t Be(const std::string& bytes, size_t em, int largura) {
  uint32_t valor = 0;
  for (int i = 0; i < largura; ++i) valor = (valor << 8) | static_cast<unsigned char>(bytes[em + i]);
  return valor;
}

// The em and baseline factors from a TrueType file's own header tables:
// (ascender - descender) / units per em and ascender / (ascender - descender).
std::optional<Letras::Medida> MedidasDoArquivo(const std::string& caminho) {
  std::string bytes;
  try {
    bytes = Arquivos::LerTudo(caminho);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (bytes.size() < 12) return std::nullopt;
  const uint32_t tabelas = Be(bytes, 4, 2);
  std::optional<size_t> head, hhea;
  for (uint32_t i = 0; i < tabelas; ++i) {
    // The table directory follows a 12-byte header with 16 bytes per record, the tag first and the
    // table's offset at byte 8; record 2 starts at 12 + 32 = 44.
    const size_t registro = 12 + 16 * size_t{i};
    if (registro + 16 > bytes.size()) return std::nullopt;
    const std::string etiqueta = bytes.substr(registro, 4);
    const size_t inicio = Be(bytes, registro + 8, 4);
    if (etiqueta == "head") head = inicio;
    if (etiqueta == "hhea") hhea = inicio;
  }
  // The limits cover the last field read from each table: two bytes at 18 in head, two at 6 in
  // hhea.
  if (!head || !hhea || *head + 20 > bytes.size() || *hhea + 8 > bytes.size()) return std::nullopt;
  const double unidades = Be(bytes, *head + 18, 2);
  // Both values are signed, and the descender is usually negative. With 1000 units, ascender 1050
  // and descender -350, the height is 1400 and the result 1.4 and 0.75.
  const double ascendente = static_cast<int16_t>(Be(bytes, *hhea + 4, 2));
  const double descendente = static_cast<int16_t>(Be(bytes, *hhea + 6, 2));
  const double altura = ascendente - descendente;
  if (unidades <= 0 || altura <= 0) return std::nullopt;
  return Letras::Medida{static_cast<float>(altura / unidades), static_cast<float>(ascendente / altura)};
}

// A failed check counts as absence, which lets Pegar fall back to another font instead of raising.
bool Existe(const std::string& caminho) {
  try {
    return Arquivos::ExisteArquivo(caminho);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::optional<std::string_view> Letras::Recurso(const std::string& nome) {
  auto& recursos = Global().recursos;
  auto achado = recursos.find(nome);
  if (achado != recursos.end()) return achado->second;
  auto bytes = Recursos::Achar(nome);
  // Absence is remembered too, so a resource registered after a failed lookup stays absent here.
  recursos.emplace(nome, bytes);
  return bytes;
}

const std::string& Letras::CaminhoDaFonteDoSistema() {
  auto& caminho = Global().caminhoDoSistema;
  if (!caminho) caminho = Pastas::FonteDaInterface();
  return *caminho;
}

void Letras::MudarFonteDoSistema(std::string caminho) {
  Global().caminhoDoSistema = std::move(caminho);
  // The measures came from the old file and must be read again. Fonts already loaded stay in the
  // cache until Soltar.
  Global().medidasDoSistema.reset();
}

Letras::Medida Letras::Medidas(const std::string& nome) {
  if (nome == kTitulo) return {1.348f, 0.7240356f};
  if (nome == kJapones) return {1.395f, 0.7706093f};
  if (nome == kThai) return {1.495f, 0.73578596f};
  if (nome == kSistema) {
    // The stand-in for the system font has measures of its own: they come
    // from its file, the same way the embedded fonts' values were found.
    auto& sistema = Global().medidasDoSistema;
    // An unreadable or malformed file gives the default Medida, which is kept as well, so the file
    // is not read again on every call.
    if (!sistema) sistema = MedidasDoArquivo(CaminhoDaFonteDoSistema()).value_or(Medida{});
    return *sistema;
  }
  return Medida{};
}

// The 197 letters every atlas holds: printable ASCII, Latin-1 without its control codes, and six
// common punctuation marks.
const std::vector<int32_t>& Letras::LetrasBase() {
  static const std::vector<int32_t> base = [] {
    std::vector<int32_t> letras;
    for (int32_t c = 0x20; c <= 0x7E; ++c) letras.push_back(c);
    for (int32_t c = 0xA0; c <= 0xFF; ++c) letras.push_back(c);
    for (int32_t c : {0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2026}) letras.push_back(c);
    return letras;
  }();
  return base;
}

const std::vector<char16_t>& Letras::SemGlifo() { return Global().semGlifo.EmOrdem(); }

// Rasterising at twice the needed height leaves the bilinear filter detail to scale down from.
// Size 20 with em 1.348 gives 26.96, rounded up to 27 and doubled to 54; size 200 would give 540
// and is held at 320.
int Letras::TamanhoDoRaster(float tamanho, float em) {
  const double duplo = 2.0 * std::ceil(static_cast<double>(tamanho) * static_cast<double>(em));
  return static_cast<int>(std::clamp(duplo, 12.0, 320.0));
}

Font Letras::Pegar(const std::string& pedido, float tamanho, const std::vector<int32_t>& extras,
                   const std::string& proposito) {
  std::string nome = pedido;
  // The fallback comes before the measures and the key are worked out, so both describe the font
  // really loaded.
  if (nome == kSistema && !Existe(CaminhoDaFonteDoSistema())) nome = kJapones;
  const Medida medida = Medidas(nome);
  const int raster = TamanhoDoRaster(tamanho, medida.Em);

  Estado& estado = Global();
  // The extra letters are not part of the key, so the purpose must stand for them: two calls with
  // the same purpose but different extras would share the first one's atlas.
  const Chave chave{nome, proposito, raster};
  if (auto achada = estado.fontes.find(chave); achada != estado.fontes.end()) return achada->second;

  std::vector<int32_t> letras = LetrasBase();
  letras.insert(letras.end(), extras.begin(), extras.end());
  // Extras may repeat each other or the base letters; unique only drops neighbours, hence the
  // sort.
  std::sort(letras.begin(), letras.end());
  letras.erase(std::unique(letras.begin(), letras.end()), letras.end());
  const int quantas = static_cast<int>(letras.size());

  Font fonte;
  if (nome == kSistema) {
    fonte = R().LoadFontEx(CaminhoDaFonteDoSistema().c_str(), raster, letras.data(), quantas);
  } else if (auto bytes = Recurso(nome)) {
    fonte = R().LoadFontFromMemory(".ttf", reinterpret_cast<const unsigned char*>(bytes->data()),
                                   static_cast<int>(bytes->size()), raster, letras.data(), quantas);
  } else {
    fonte = R().GetFontDefault();
  }
  R().SetTextureFilter(fonte.texture, TEXTURE_FILTER_BILINEAR);
  // The default font gets no entry, so Em and LinhaDeBase answer with their fallbacks for it. This
  // covers a missing resource and also a failed load, where raylib hands back its default font.
  if (fonte.texture.id != R().GetFontDefault().texture.id) estado.medidasPorTextura[fonte.texture.id] = medida;
  estado.fontes.emplace(chave, fonte);
  return fonte;
}

Font Letras::Titulo(float tamanho) { return Pegar(kTitulo, tamanho, {}, ""); }

Font Letras::Corpo(float tamanho) {
  // The language is in the purpose, so changing it brings an atlas with that language's letters.
  return Pegar(Textos::FonteDoCorpo(), tamanho, Textos::LetrasDoIdioma(), "corpo:" + Textos::Idioma());
}

Font Letras::Avulsa(const std::string& fonte, std::u16string_view texto, float tamanho) {
  std::vector<int32_t> extras(texto.begin(), texto.end());
  // The text itself is the purpose: each distinct text gets an atlas of its own, which stays
  // loaded until Soltar.
  return Pegar(fonte, tamanho, extras, Texto::Utf8(texto));
}

float Letras::Em(const Font& fonte) {
  auto& medidas = Global().medidasPorTextura;
  auto achada = medidas.find(fonte.texture.id);
  return achada == medidas.end() ? 1.0f : achada->second.Em;
}

float Letras::LinhaDeBase(const Font& fonte) {
  auto& medidas = Global().medidasPorTextura;
  auto achada = medidas.find(fonte.texture.id);
  return achada == medidas.end() ? 0.8f : achada->second.LinhaDeBase;
}

// The table has a slot for every char16_t, so any unit can index it without a range check; -1
// means no glyph. The reference holds until Soltar, since growing an unordered_map does not move
// its elements.
const std::vector<int32_t>& Letras::Indices(const Font& fonte) {
  auto& tabelas = Global().indicesPorTextura;
  auto achada = tabelas.find(fonte.texture.id);
  if (achada != tabelas.end()) return achada->second;
  std::vector<int32_t> tabela(65536, -1);
  for (int i = 0; i < fonte.glyphCount; ++i) {
    const int c = fonte.glyphs[i].value;
    if (c >= 0 && c <= 0xFFFF) tabela[c] = i;
  }
  return tabelas.emplace(fonte.texture.id, std::move(tabela)).first->second;
}

int Letras::Glifo(const std::vector<int32_t>& indices, char16_t c) {
  // A missing character is noted for SemGlifo and shown as '?', or as glyph 0 when the font lacks
  // that too, so the result is never negative.
  if (indices[c] >= 0) return indices[c];
  Global().semGlifo.Por(c);
  return std::max(indices[u'?'], 0);
}

// Zero-width characters are skipped before the glyph lookup; otherwise they would draw '?' and be
// noted as missing.
bool Letras::Invisivel(char16_t c) { return c == 0x200B || c == 0x200C || c == 0x200D || c == 0xFEFF; }

// Marks that sit above or below a consonant and take no width. Sara am (0x0E33) is not one of
// them: it moves the pen like a letter.
bool Letras::MarcaThai(char16_t c) { return c == 0x0E31 || (c >= 0x0E34 && c <= 0x0E3A) || (c >= 0x0E47 && c <= 0x0E4E); }
bool Letras::VogalDeCima(char16_t c) { return c == 0x0E31 || (c >= 0x0E34 && c <= 0x0E37) || c == 0x0E47 || c == 0x0E4D; }
// Besides the four tone marks this takes 0x0E4C, the silencing mark, which stacks at the same
// height.
bool Letras::Tom(char16_t c) { return c >= 0x0E48 && c <= 0x0E4C; }
bool Letras::DeCima(char16_t c) { return VogalDeCima(c) || Tom(c) || c == 0x0E4E; }
bool Letras::DeBaixo(char16_t c) { return c >= 0x0E38 && c <= 0x0E3A; }
// Consonants whose stem rises into the space of the marks above.
bool Letras::Alta(char16_t c) { return c == 0x0E1B || c == 0x0E1D || c == 0x0E1F || c == 0x0E2C; }
// Consonants with a tail below the baseline, where the lower vowels would go.
bool Letras::ComRabo(char16_t c) { return c == 0x0E0E || c == 0x0E0F; }

bool Letras::Thai::operator==(const Thai& outra) const {
  // Plain == would make a value holding NaN differ from itself, and such a key could never be
  // found again in a hashed container.
  auto igual = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  return igual(SobeVogal, outra.SobeVogal) && igual(SobeAm, outra.SobeAm) && igual(Esquerda, outra.Esquerda) &&
         igual(Desce, outra.Desce);
}

std::string Letras::Thai::Texto() const {
  std::ostringstream texto;
  // The classic locale keeps the decimal point a '.' whatever the global locale is.
  texto.imbue(std::locale::classic());
  texto << "Thai { SobeVogal = " << SobeVogal << ", SobeAm = " << SobeAm << ", Esquerda = " << Esquerda
        << ", Desce = " << Desce << " }";
  return texto.str();
}

// Derives the Thai shifts from the glyph boxes of this atlas, in raster pixels with y growing
// downwards; Desenhar scales them to the text size. A missing glyph counts as 0 in each measure.
Letras::Thai Letras::MedidasThai(const Font& fonte) {
  auto& cache = Global().thaiPorTextura;
  if (auto achada = cache.find(fonte.texture.id); achada != cache.end()) return achada->second;
  const auto& indices = Indices(fonte);
  auto glifo = [&](char16_t c) -> const GlyphInfo* {
    const int i = indices[c];
    return i >= 0 ? &fonte.glyphs[i] : nullptr;
  };
  auto topo = [&](char16_t c) -> float {
    const GlyphInfo* g = glifo(c);
    return g ? static_cast<float>(g->offsetY) : 0.0f;
  };
  auto fundo = [&](char16_t c) -> float {
    const GlyphInfo* g = glifo(c);
    return g ? static_cast<float>(g->offsetY) + fonte.recs[indices[c]].height : 0.0f;
  };
  auto avanco = [&](char16_t c) -> float {
    const GlyphInfo* g = glifo(c);
    return g ? static_cast<float>(g->advanceX) : 0.0f;
  };
  // A gap of 3% of the raster size between stacked marks.
  const float k = 0.03f * static_cast<float>(fonte.baseSize);
  Thai thai;
  // The tone mark rises by its overlap with the vowel plus the gap: bottom 30, top 25 and gap 3
  // give 8. When it already clears the vowel the result is negative and becomes 0.
  thai.SobeVogal = std::max(0.0f, fundo(0x0E48) - topo(0x0E34) + k);
  thai.SobeAm = std::max(0.0f, fundo(0x0E48) - topo(0x0E33) + k);
  thai.Esquerda = 0.28f * avanco(0x0E1B);
  // How much deeper the tailed 0x0E0E reaches than the tailless 0x0E01.
  thai.Desce = std::max(0.0f, fundo(0x0E0E) - fundo(0x0E01));
  cache.emplace(fonte.texture.id, thai);
  return thai;
}

Vector2 Letras::AjusteThai(const Thai& medidas, std::u16string_view texto, size_t posicao, char16_t base) {
  const char16_t c = texto[posicao];
  Vector2 ajuste{0, 0};
  if (Tom(c)) {
    // A tone mark rises only when something shares its space: an upper vowel just before it, or
    // the ring of a sara am just after. Alone it keeps the font's position.
    if (posicao > 0 && VogalDeCima(texto[posicao - 1])) {
      ajuste.y = -medidas.SobeVogal;
    } else if (posicao + 1 < texto.size() && texto[posicao + 1] == 0x0E33) {
      ajuste.y = -medidas.SobeAm;
    }
  }
  // The sideways shift is separate from the height, so a tone over a vowel on a tall consonant
  // gets both.
  if (DeCima(c) && Alta(base)) ajuste.x = -medidas.Esquerda;
  if (DeBaixo(c) && ComRabo(base)) ajuste.y = medidas.Desce;
  return ajuste;
}

std::optional<std::u16string> Letras::SemMarcasDemais(std::u16string_view texto) {
  std::optional<std::u16string> aparado;
  int marcas = 0;
  for (size_t i = 0; i < texto.size(); ++i) {
    const char16_t c = texto[i];
    if (!Invisivel(c)) marcas = MarcaThai(c) ? marcas + 1 : 0;
    if (marcas <= kMarcasPorBase) {
      if (aparado) *aparado += c;
    } else if (!aparado) {
      aparado = std::u16string(texto.substr(0, i));
    }
  }
  return aparado;
}

void Letras::Desenhar(const Font& fonte, std::u16string_view texto, Vector2 posicao, float tamanho,
                      float espacamento, Color cor) {
  if (SemAtlas(fonte)) {
    const auto aparado = SemMarcasDemais(texto);
    Pincel::Texto(fonte, Texto::Utf8(aparado ? *aparado : texto), posicao, tamanho, espacamento, cor);
    return;
  }
  const auto& indices = Indices(fonte);
  const float escala = tamanho / static_cast<float>(fonte.baseSize);
  const float margem = static_cast<float>(fonte.glyphPadding);
  float pena = 0;
  int postos = 0;
  char16_t base = 0;
  int marcas = 0;  // marks in a row on the current base; zero-width characters do not break a run
  std::optional<Thai> thai;
  for (size_t i = 0; i < texto.size(); ++i) {
    const char16_t c = texto[i];
    if (Invisivel(c)) continue;
    if (!MarcaThai(c)) {
      marcas = 0;
    } else if (++marcas > kMarcasPorBase) {
      continue;
    }
    const int g = Glifo(indices, c);
    const GlyphInfo& glifo = fonte.glyphs[g];
    const Rectangle& retangulo = fonte.recs[g];
    Vector2 ajuste{0, 0};
    if (MarcaThai(c)) {
      if (!thai) thai = MedidasThai(fonte);
      ajuste = AjusteThai(*thai, texto, i, base);
    } else {
      if (postos > 0) pena += espacamento;
      ++postos;
    }
    if (c != u' ') {
      const Rectangle origem{retangulo.x - margem, retangulo.y - margem, retangulo.width + 2 * margem,
                             retangulo.height + 2 * margem};
      const Rectangle destino{posicao.x + pena + (glifo.offsetX + ajuste.x - margem) * escala,
                              posicao.y + (glifo.offsetY + ajuste.y - margem) * escala,
                              (retangulo.width + 2 * margem) * escala, (retangulo.height + 2 * margem) * escala};
      Pincel::Textura(fonte.texture, origem, destino, cor);
    }
    if (!MarcaThai(c)) {
      base = c;
      pena += (glifo.advanceX != 0 ? static_cast<float>(glifo.advanceX) : retangulo.width) * escala;
    }
  }
}

Vector2 Letras::Medir(const Font& fonte, std::u16string_view texto, float tamanho, float espacamento) {
  Global().medidos += texto.size();
  if (SemAtlas(fonte)) return R().MeasureTextEx(fonte, Texto::Utf8(texto).c_str(), tamanho, espacamento);
  const auto& indices = Indices(fonte);
  int quantos = 0;
  float soma = 0;
  for (char16_t c : texto) {
    if (Invisivel(c) || MarcaThai(c)) continue;
    ++quantos;
    soma += Avanco(fonte, Glifo(indices, c));
  }
  return Vector2{Largura(quantos, soma, tamanho / static_cast<float>(fonte.baseSize), espacamento), tamanho};
}

void Letras::Prefixos(const Font& fonte, std::u16string_view texto, std::u16string_view fim, float tamanho,
                      float espacamento, const std::function<bool(size_t, float)>& seguir) {
  if (SemAtlas(fonte)) {
    // The library's own measure cannot be taken a letter at a time.
    std::u16string prefixo;
    for (size_t p = 0;; ++p) {
      if (!seguir(p, Medir(fonte, prefixo + std::u16string(fim), tamanho, espacamento).x) || p == texto.size()) return;
      prefixo += texto[p];
    }
  }
  const auto& indices = Indices(fonte);
  const float escala = tamanho / static_cast<float>(fonte.baseSize);
  std::vector<float> doFim;
  for (char16_t c : fim) {
    if (!Invisivel(c) && !MarcaThai(c)) doFim.push_back(Avanco(fonte, Glifo(indices, c)));
  }
  int quantos = 0;
  float soma = 0;
  // The sum runs in the text's order and the end's glyphs come last, as in `Medir`.
  auto largura = [&] {
    float total = soma;
    for (float avanco : doFim) total += avanco;
    return Largura(quantos + static_cast<int>(doFim.size()), total, escala, espacamento);
  };
  size_t p = 0;
  bool seguindo = seguir(0, largura());
  while (seguindo && p < texto.size()) {
    const char16_t c = texto[p++];
    if (!Invisivel(c) && !MarcaThai(c)) {
      ++quantos;
      soma += Avanco(fonte, Glifo(indices, c));
    }
    seguindo = seguir(p, largura());
  }
  Global().medidos += p + fim.size();
}

bool Letras::SoCresce(const Font& fonte) {
  if (SemAtlas(fonte)) return false;
  auto& cresce = Global().cresce;
  if (auto achado = cresce.find(fonte.texture.id); achado != cresce.end()) return achado->second;
  bool sempre = true;
  for (int g = 0; g < fonte.glyphCount && sempre; ++g) sempre = Avanco(fonte, g) >= 0;
  cresce.emplace(fonte.texture.id, sempre);
  return sempre;
}

uint64_t Letras::Medidos() { return Global().medidos; }

// The copies share their atlases with the cache, so they are not the caller's to unload and are
// dead after Soltar. The default font can appear more than once.
std::vector<Font> Letras::Carregadas() {
  std::vector<Font> fontes;
  for (const auto& [chave, fonte] : Global().fontes) fontes.push_back(fonte);
  return fontes;
}

void Letras::Soltar() {
  Estado& estado = Global();
  if (!estado.fontes.empty()) {
    const unsigned padrao = R().GetFontDefault().texture.id;
    for (auto& [chave, fonte] : estado.fontes) {
      if (fonte.texture.id != padrao) R().UnloadFont(fonte);
    }
  }
  estado.fontes.clear();
  estado.indicesPorTextura.clear();
  estado.thaiPorTextura.clear();
  estado.medidasPorTextura.clear();
  estado.cresce.clear();
}

void Letras::Reiniciar() {
  Soltar();
  Global() = Estado{};
}

std::size_t std::hash<Letras::Thai>::operator()(const Letras::Thai& thai) const noexcept {
  // NaN members compare equal, so they must hash alike.
  auto um = [](float valor) { return std::isnan(valor) ? std::size_t{0x7fc00000} : std::hash<float>{}(valor); };
  std::size_t h = um(thai.SobeVogal);
  // Multiplying before each mix makes the order count, so equal values in different members tend
  // to hash apart.
  for (float valor : {thai.SobeAm, thai.Esquerda, thai.Desce}) h = h * 1000003u ^ um(valor);
  return h;
}
