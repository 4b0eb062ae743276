// The fonts with the real graphics library and the launcher's own fonts, in a
// hidden window on a virtual display. Where glyphs land is read from the
// draws the fonts make.
#include "Tela/Letras.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <unordered_set>

#include "Nucleo/NativeRaylib.hpp"
#include "Plataforma/Texto.hpp"
#include "Tela/JanelaDeTeste.hpp"
#include "Tela/Textos.hpp"

namespace {

constexpr const char* kKanit = "fontes/Kanit-Medium.ttf";

int carregadas = 0;
int soltas = 0;

// Counts the fonts the library loads and unloads.
void ContarFontes() {
  static Raylib originais;
  carregadas = soltas = 0;
  Raylib& r = NativeRaylib::FuncoesParaTrocar();
  originais = r;
  r.LoadFontFromMemory = [](const char* tipo, const unsigned char* dados, int tamanho, int raster, const int* letras,
                            int quantas) {
    ++carregadas;
    return originais.LoadFontFromMemory(tipo, dados, tamanho, raster, letras, quantas);
  };
  r.LoadFontEx = [](const char* arquivo, int raster, const int* letras, int quantas) {
    ++carregadas;
    return originais.LoadFontEx(arquivo, raster, letras, quantas);
  };
  r.UnloadFont = [](Font fonte) {
    ++soltas;
    originais.UnloadFont(fonte);
  };
}

bool Tem(const std::vector<char16_t>& lista, char16_t c) {
  return std::find(lista.begin(), lista.end(), c) != lista.end();
}

}  // namespace

TEST(Letras, TamanhoDoRasterEDaFonteCarregada) {
  JanelaDeTeste janela;
  struct Caso {
    float tamanho;
    int raster;
  };
  for (const Caso& caso : {Caso{5, 14}, Caso{1, 12}, Caso{200, 320}, Caso{20, 54}}) {
    SCOPED_TRACE(caso.tamanho);
    EXPECT_EQ(Letras::TamanhoDoRaster(caso.tamanho, Letras::Medidas("fontes/Cinzel-Bold.ttf").Em), caso.raster);
    EXPECT_EQ(Letras::Titulo(caso.tamanho).baseSize, caso.raster);
  }
  const Font titulo = Letras::Titulo(5);
  EXPECT_FLOAT_EQ(Letras::Em(titulo), 1.348f);
  EXPECT_FLOAT_EQ(Letras::LinhaDeBase(titulo), 0.7240356f);
  // The base letters: 197, each in every font.
  EXPECT_EQ(Letras::LetrasBase().size(), 197u);
  EXPECT_EQ(titulo.glyphCount, 197);
}

TEST(Letras, CorpoPorIdiomaFicaGuardado) {
  JanelaDeTeste janela;
  ContarFontes();
  Textos::Usar("ja");
  const Font ja = Letras::Corpo(16);
  Textos::Usar("th");
  const Font th = Letras::Corpo(16);
  Textos::Usar("ja");
  const Font jaDeNovo = Letras::Corpo(16);
  EXPECT_EQ(carregadas, 2);
  EXPECT_EQ(ja.texture.id, jaDeNovo.texture.id);
  EXPECT_NE(ja.texture.id, th.texture.id);
  EXPECT_FLOAT_EQ(Letras::Em(th), 1.495f);
  // The body font holds the language's letters; the title font only the base set.
  const auto& indices = Letras::Indices(ja);
  EXPECT_GE(indices[u'時'], 0);
  EXPECT_LT(Letras::Indices(Letras::Titulo(16))[u'時'], 0);
  // Another size is another raster (the title font above was the third load).
  EXPECT_NE(Letras::Corpo(30).texture.id, ja.texture.id);
  EXPECT_EQ(carregadas, 4);
}

TEST(Letras, FonteDoSistemaEASuaSubstituta) {
  JanelaDeTeste janela;
  Textos::Usar("pt-BR");
  // The stand-in for the system font, with the factors of its own header.
  const Font sistema = Letras::Corpo(16);
  EXPECT_NEAR(Letras::Em(sistema), (1901.0 + 483.0) / 2048.0, 1e-6);
  EXPECT_NEAR(Letras::LinhaDeBase(sistema), 1901.0 / (1901.0 + 483.0), 1e-6);

  // Missing, it gives way to the Japanese font, looked for again each time.
  const std::string antes = Letras::CaminhoDaFonteDoSistema();
  Letras::MudarFonteDoSistema("/nao/existe/fonte.ttf");
  const Font substituta = Letras::Corpo(16);
  EXPECT_FLOAT_EQ(Letras::Em(substituta), 1.395f);
  EXPECT_FLOAT_EQ(Letras::LinhaDeBase(substituta), 0.7706093f);
  EXPECT_NE(substituta.texture.id, sistema.texture.id);
  Letras::MudarFonteDoSistema(antes);
  EXPECT_EQ(Letras::Corpo(16).texture.id, sistema.texture.id);
}

TEST(Letras, LetraSemGlifoViraInterrogacaoEFicaAnotada) {
  JanelaDeTeste janela;
  Textos::Usar("pt-BR");
  const Font fonte = Letras::Corpo(20);
  const auto& indices = Letras::Indices(fonte);
  const int interrogacao = indices[u'?'];
  ASSERT_GE(interrogacao, 0);

  // Measuring alone records the character, and measures it as "?".
  EXPECT_FLOAT_EQ(Letras::Medir(fonte, u"日", 20, 0).x, Letras::Medir(fonte, u"?", 20, 0).x);
  EXPECT_TRUE(Tem(Letras::SemGlifo(), u'日'));
  EXPECT_FALSE(Tem(Letras::SemGlifo(), u'本'));

  // Drawing does too, with the "?" glyph's picture.
  Palco palco;
  Letras::Desenhar(fonte, u"本", {0, 0}, 20, 0, WHITE);
  ASSERT_EQ(palco.Desenhos.size(), 1u);
  EXPECT_EQ(palco.Desenhos[0].Origem.x, fonte.recs[interrogacao].x - fonte.glyphPadding);
  EXPECT_TRUE(Tem(Letras::SemGlifo(), u'本'));
  EXPECT_FALSE(Tem(Letras::SemGlifo(), u'A'));
}

// Thai marks on Kanit. Each case names a mark by its place in the text and the
// shift it must get; the mark must land where its base's pen ends, moved by
// that shift (in base-size pixels, scaled).
TEST(Letras, MarcasThaiNoLugar) {
  JanelaDeTeste janela;
  const float tamanho = 40;
  const std::u16string todas = u"กิ่ปี่ฎุน้ำิ";
  const Font fonte = Letras::Avulsa(kKanit, todas, tamanho);
  const Letras::Thai thai = Letras::MedidasThai(fonte);
  // Every measure is there, so every case below moves something.
  EXPECT_GT(thai.SobeVogal, 0);
  EXPECT_GT(thai.SobeAm, 0);
  EXPECT_GT(thai.Esquerda, 0);
  EXPECT_GT(thai.Desce, 0);

  const auto& indices = Letras::Indices(fonte);
  const float escala = tamanho / fonte.baseSize;
  const float margem = fonte.glyphPadding;
  auto glifo = [&](char16_t c) { return fonte.glyphs[indices[c]]; };

  struct Marca {
    size_t posicao;
    float dx, dy;
  };
  struct Caso {
    const char* nome;
    std::u16string texto;
    std::vector<Marca> marcas;
  };
  const std::vector<Caso> casos = {
      {"tom sobre vogal de cima sobe", u"กิ่", {{1, 0, 0}, {2, 0, -thai.SobeVogal}}},
      {"tom sobre consoante alta vai para a esquerda", u"ป่", {{1, -thai.Esquerda, 0}}},
      {"vogal e tom sobre consoante alta", u"ปี่", {{1, -thai.Esquerda, 0}, {2, -thai.Esquerda, -thai.SobeVogal}}},
      {"vogal de baixo sob consoante com rabo desce", u"ฎุ", {{1, 0, thai.Desce}}},
      {"tom antes de SARA AM sobe", u"น้ำ", {{1, 0, -thai.SobeAm}}},
      {"marca sem consoante alta nem vogal", u"ก่", {{1, 0, 0}}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    Palco palco;
    const Vector2 em{100, 200};
    Letras::Desenhar(fonte, caso.texto, em, tamanho, 0, WHITE);
    ASSERT_EQ(palco.Desenhos.size(), caso.texto.size());
    // The base is the first glyph: its pen starts at the position.
    const float penaDepoisDaBase = glifo(caso.texto[0]).advanceX * escala;
    for (const Marca& marca : caso.marcas) {
      const GlyphInfo g = glifo(caso.texto[marca.posicao]);
      const Rectangle destino = palco.Desenhos[marca.posicao].Destino;
      EXPECT_NEAR(destino.x, em.x + penaDepoisDaBase + (g.offsetX + marca.dx - margem) * escala, 1e-3)
          << "marca " << marca.posicao;
      EXPECT_NEAR(destino.y, em.y + (g.offsetY + marca.dy - margem) * escala, 1e-3) << "marca " << marca.posicao;
    }
  }

  // Raised over SARA I, the tone's ink clears the vowel's.
  {
    Palco palco;
    Letras::Desenhar(fonte, u"กิ่", {0, 0}, tamanho, 0, WHITE);
    const Rectangle vogal = palco.Desenhos[1].Destino, tom = palco.Desenhos[2].Destino;
    EXPECT_LT(tom.y + tom.height - margem * escala, vogal.y + margem * escala);
  }
  // SARA AM advances like a consonant: the text is as wide as NO NU and SARA AM.
  EXPECT_FLOAT_EQ(Letras::Medir(fonte, u"น้ำ", tamanho, 0).x, Letras::Medir(fonte, u"นำ", tamanho, 0).x);
  EXPECT_GT(Letras::Medir(fonte, u"นำ", tamanho, 0).x, Letras::Medir(fonte, u"น", tamanho, 0).x);
}

TEST(Letras, InvisiveisEMarcaSemBase) {
  JanelaDeTeste janela;
  const Font fonte = Letras::Avulsa(kKanit, u"กิ่ป", 40);
  auto destinos = [&](std::u16string_view texto) {
    Palco palco;
    Letras::Desenhar(fonte, texto, {10, 20}, 40, 2, WHITE);
    std::vector<std::pair<float, float>> pontos;
    for (const auto& d : palco.Desenhos) pontos.emplace_back(d.Destino.x, d.Destino.y);
    return pontos;
  };
  // A zero-width character between the consonant and its marks changes nothing.
  for (std::u16string_view texto : {u"ก\u200Bิ่", u"ก\u200C\u200Dิ่", u"\uFEFFกิ่"}) {
    EXPECT_EQ(destinos(texto), destinos(u"กิ่"));
  }
  EXPECT_EQ(destinos(u"ป\u200B่"), destinos(u"ป่"));
  // A mark that opens the text has no base: drawn at the position, unshifted.
  const auto& indices = Letras::Indices(fonte);
  const GlyphInfo sara = fonte.glyphs[indices[u'ิ']];
  const float escala = 40.0f / fonte.baseSize;
  const auto inicio = destinos(u"ิป");
  ASSERT_EQ(inicio.size(), 2u);
  EXPECT_FLOAT_EQ(inicio[0].first, 10 + (sara.offsetX - fonte.glyphPadding) * escala);
}

// A flood of marks on one base is drawn as its first marks only, so that
// drawing costs what the text's width says; the texts of the table, whose
// bases carry a few marks each, keep every one.
TEST(Letras, MarcasDemaisNumaBaseNaoSeDesenham) {
  JanelaDeTeste janela;
  const Font fonte = Letras::Avulsa(kKanit, u"กขิ่", 30);
  const size_t limite = Letras::kMarcasPorBase;
  auto desenhos = [&](std::u16string_view texto) {
    Palco palco;
    Letras::Desenhar(fonte, texto, {10, 20}, 30, 1, WHITE);
    return palco.Desenhos;
  };
  auto marcas = [](size_t quantas, std::u16string_view marca) {
    std::u16string texto;
    for (size_t i = 0; i < quantas; ++i) texto += marca;
    return texto;
  };
  struct Caso {
    const char* nome;
    std::u16string texto;
    size_t desenhos;
  };
  const std::vector<Caso> casos = {
      {"uma base e 340 mil tons", u"ก" + marcas(340'000, u"่"), 1 + limite},
      {"vogais e tons alternados", u"ก" + marcas(50'000, u"ิ่"), 1 + limite},
      {"invisíveis entre as marcas", u"ก" + marcas(50'000, u"\u200B่"), 1 + limite},
      {"marcas sem base", marcas(1'000, u"่") + u"ข", limite + 1},
      {"cada base com as suas", u"ก" + marcas(40, u"่") + u"ข" + marcas(40, u"่"), 2 + 2 * limite},
      {"no limite, todas", u"ก" + marcas(limite, u"่"), 1 + limite},
  };
  auto pontos = [](const std::vector<Desenho>& desenhos) {
    std::vector<std::pair<float, float>> lista;
    for (const Desenho& d : desenhos) lista.emplace_back(d.Destino.x, d.Destino.y);
    return lista;
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    const auto todos = desenhos(caso.texto);
    EXPECT_EQ(todos.size(), caso.desenhos);
    // Dropped beforehand, the marks past the limit leave the same drawing.
    const auto aparado = Letras::SemMarcasDemais(caso.texto);
    EXPECT_EQ(aparado.has_value(), caso.texto.size() > caso.desenhos);
    EXPECT_EQ(pontos(desenhos(aparado.value_or(caso.texto))), pontos(todos));
  }
  // The marks that are drawn are the first ones, where they always were.
  const auto comLimite = desenhos(u"ก" + marcas(limite, u"่") + u"ข");
  const auto inundado = desenhos(u"ก" + marcas(10'000, u"่") + u"ข");
  ASSERT_EQ(inundado.size(), comLimite.size());
  for (size_t i = 0; i < comLimite.size(); ++i) {
    EXPECT_EQ(inundado[i].Destino.x, comLimite[i].Destino.x) << i;
    EXPECT_EQ(inundado[i].Destino.y, comLimite[i].Destino.y) << i;
  }

  // Every text of the table, in Thai, draws each of its letters and marks.
  Textos::Usar("th");
  const Font corpo = Letras::Corpo(20);
  for (const Textos::Linha& linha : Textos::Tabela()) {
    const std::u16string& texto = linha.Traducoes[2];
    size_t desenhaveis = 0;
    for (char16_t c : texto) desenhaveis += c != u' ' && !Letras::Invisivel(c);
    Palco palco;
    Letras::Desenhar(corpo, texto, {0, 0}, 20, 1, WHITE);
    EXPECT_EQ(palco.Desenhos.size(), desenhaveis) << Texto::Utf8(texto);
  }
}

TEST(Letras, Medidas) {
  JanelaDeTeste janela;
  const Font fonte = Letras::Avulsa(kKanit, u"กิ", 30);
  struct Caso {
    const char* nome;
    std::u16string a, b;
    float espaco;
    float diferenca;  // width of a minus width of b
  };
  const std::vector<Caso> casos = {
      {"SARA I não soma nada", u"กิ", u"ก", 0, 0},
      {"invisível não soma nada", u"A\u200BB", u"AB", 3, 0},
      {"um espaçamento entre dois glifos", u"AB", u"AB", 0, 0},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    EXPECT_FLOAT_EQ(Letras::Medir(fonte, caso.a, 30, caso.espaco).x - Letras::Medir(fonte, caso.b, 30, caso.espaco).x,
                    caso.diferenca);
  }
  EXPECT_FLOAT_EQ(Letras::Medir(fonte, u"AB", 30, 7).x - Letras::Medir(fonte, u"AB", 30, 0).x, 7);
  EXPECT_FLOAT_EQ(Letras::Medir(fonte, u"A", 30, 7).x, Letras::Medir(fonte, u"A", 30, 0).x);
  const Vector2 vazio = Letras::Medir(fonte, u"", 30, 7);
  EXPECT_EQ(vazio.x, 0);
  EXPECT_EQ(vazio.y, 30);
  // Drawing and measuring agree for glyphs that advance.
  Palco palco;
  Letras::Desenhar(fonte, u"AB", {0, 0}, 30, 7, WHITE);
  const float escala = 30.0f / fonte.baseSize;
  const GlyphInfo b = fonte.glyphs[Letras::Indices(fonte)[u'B']];
  const float fimDoB = palco.Desenhos[1].Destino.x - (b.offsetX - fonte.glyphPadding) * escala + b.advanceX * escala;
  EXPECT_NEAR(fimDoB, Letras::Medir(fonte, u"AB", 30, 7).x, 1e-3);
}

TEST(Letras, SoltarDescarregaEOutraRodadaCarregaDeNovo) {
  JanelaDeTeste janela;
  ContarFontes();
  Textos::Usar("th");
  const Font corpo = Letras::Corpo(14);
  Letras::Titulo(14);
  // A font that is not embedded is the library's default font: never unloaded.
  const Font padrao = Letras::Avulsa("fontes/NaoHa.ttf", u"x", 14);
  EXPECT_EQ(padrao.texture.id, NativeRaylib::Funcoes().GetFontDefault().texture.id);
  EXPECT_FLOAT_EQ(Letras::Em(padrao), 1.0f);
  EXPECT_FLOAT_EQ(Letras::LinhaDeBase(padrao), 0.8f);
  EXPECT_EQ(carregadas, 2);
  Letras::Soltar();
  EXPECT_EQ(soltas, 2);
  // The measures went with the fonts; a new round loads them again.
  EXPECT_FLOAT_EQ(Letras::Em(corpo), 1.0f);
  const Font deNovo = Letras::Corpo(14);
  EXPECT_EQ(carregadas, 3);
  EXPECT_FLOAT_EQ(Letras::Em(deNovo), 1.495f);
  // The embedded file's answer stays, also the missing one.
  EXPECT_TRUE(Letras::Recurso(kKanit).has_value());
  EXPECT_FALSE(Letras::Recurso("fontes/NaoHa.ttf").has_value());
}

TEST(Letras, ThaiComparaImprimeEEspalha) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Letras::Thai a{1.5f, 2, nan, 0};
  const Letras::Thai b{1.5f, 2, nan, 0};
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<Letras::Thai>{}(a), std::hash<Letras::Thai>{}(b));
  EXPECT_FALSE(a == (Letras::Thai{1.5f, 2, 3, 0}));
  EXPECT_EQ((Letras::Thai{1.5f, 2, 3.25f, 0}).Texto(), "Thai { SobeVogal = 1.5, SobeAm = 2, Esquerda = 3.25, Desce = 0 }");
}

// A sheet of every font and script at a few sizes, for a reader to look at.
TEST(Letras, FolhaDeAmostra) {
  JanelaDeTeste janela;
  std::filesystem::create_directories(PASTA_DE_FOTOS);
  const std::string caminho = std::string(PASTA_DE_FOTOS) + "/letras.png";
  janela.Fotografar(caminho, [] {
    float y = 20;
    auto linha = [&](const Font& fonte, std::u16string_view texto, float tamanho) {
      Letras::Desenhar(fonte, texto, {20, y}, tamanho * Letras::Em(fonte), 0.5f, Color{240, 235, 220, 255});
      y += tamanho * 1.6f;
    };
    for (float tamanho : {14.0f, 24.0f, 44.0f}) {
      linha(Letras::Titulo(tamanho * Letras::Medidas("fontes/Cinzel-Bold.ttf").Em), u"EMBER LOOM Novidades ATUALIZAÇÃO", tamanho);
      Textos::Usar("pt-BR");
      linha(Letras::Corpo(tamanho * 1.2f), u"Baixando atualização · 46% · Faltam 1 min 05 s", tamanho);
      const std::u16string ja = u"アップデートをダウンロード中 残り 1分5秒";
      linha(Letras::Avulsa("fontes/MPLUSRounded1c-Bold.ttf", ja, tamanho * 1.4f), ja, tamanho);
      const std::u16string th = u"กำลังดาวน์โหลดอัปเดต ปี่ กิ่ ฎุ น้ำ ที่ไปได้แล้ว เหลืออีก 1 นาที";
      linha(Letras::Avulsa(kKanit, th, tamanho * 1.5f), th, tamanho);
    }
  });
  EXPECT_TRUE(std::filesystem::exists(caminho));
}
