// The canvas, images, text and widgets, watched through the graphics
// functions: what DrawTexturePro receives, with the window size, the mouse and
// the clock given by the test. Pictures are stand-ins of the real pictures'
// sizes where a test needs to know what each source pixel is.
#include "Tela/Tela.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>

#include "Nucleo/NativeRaylib.hpp"
#include "Plataforma/Texto.hpp"
#include "Tela/JanelaDeTeste.hpp"
#include "Tela/Letras.hpp"
#include "Tela/Textos.hpp"

namespace {

const Raylib& R() { return NativeRaylib::Funcoes(); }

// A plain picture of that size, put in the cache under `nome`.
Texture2D Falsa(const std::string& nome, int w, int h) {
  Image imagem = R().GenImageColor(w, h, WHITE);
  Texture2D textura = R().LoadTextureFromImage(imagem);
  R().UnloadImage(imagem);
  Tela::Texturas[nome] = textura;
  return textura;
}

// The draws that came from one font's atlas: the text draws.
std::vector<Desenho> DaFonte(const Palco& palco, const Font& fonte) {
  std::vector<Desenho> desenhos;
  for (const auto& d : palco.Desenhos) {
    if (d.Textura == fonte.texture.id) desenhos.push_back(d);
  }
  return desenhos;
}

}  // namespace

TEST(Tela, CanvasNaJanela) {
  JanelaDeTeste janela;
  Palco palco;
  struct Caso {
    int w, h;
    float escala, dx, dy;
  };
  for (const Caso& caso : {Caso{1280, 720, 1, 0, 0}, Caso{1000, 720, 0.78125f, 0, 78.75f},
                           Caso{1920, 720, 1, 320, 0}, Caso{2560, 1440, 2, 0, 0}}) {
    SCOPED_TRACE(std::to_string(caso.w) + "x" + std::to_string(caso.h));
    palco.Largura = caso.w;
    palco.Altura = caso.h;
    Tela::Medir();
    EXPECT_FLOAT_EQ(Tela::Escala, caso.escala);
    EXPECT_FLOAT_EQ(Tela::Deslocamento.x, caso.dx);
    EXPECT_FLOAT_EQ(Tela::Deslocamento.y, caso.dy);
    // The canvas's far corner is the window's, on the fitting axis.
    const Vector2 canto = Tela::Pt(1280, 720);
    EXPECT_FLOAT_EQ(canto.x, caso.dx + 1280 * caso.escala);
    EXPECT_FLOAT_EQ(canto.y, caso.dy + 720 * caso.escala);
    palco.Mouse = Tela::Pt(640, 100);
    EXPECT_NEAR(Tela::Mouse().x, 640, 1e-3);
    EXPECT_NEAR(Tela::Mouse().y, 100, 1e-3);
  }
  palco.Solto = true;
  EXPECT_TRUE(Tela::Clicou());
  Tela::ModoFoto = true;
  EXPECT_FALSE(Tela::Clicou());
  EXPECT_EQ(Tela::Mouse().x, -1000);
  Tela::ModoFoto = false;
}

TEST(Tela, PosicoesDasFatias) {
  const Tela::Segs fatias = Tela::FazerSegs({{0, 100, u'f'}, {100, 200, u's'}, {200, 260, u't'}, {260, 300, u'x'}});
  struct Caso {
    const char* nome;
    float total, escala, extra;
    std::vector<float> posicoes;
  };
  const std::vector<Caso> casos = {
      // fixed 100, title 60, stretch 140 shares 400 - 100 - 60 = 240 as 100 : 40
      {"sobra para esticar", 400, 1, 0, {0, 100, 100 + 240 * 100.0f / 140, 160 + 240 * 100.0f / 140, 400}},
      {"escala e espaço extra do título", 400, 0.5f, 20, {0, 50, 50 + 300 * 100.0f / 140, 50 + 300 * 100.0f / 140 + 50, 400}},
      // The fixed slice keeps its size beyond the total; the others get nothing.
      {"fixo maior que o total", 50, 1, 0, {0, 100, 100, 160, 160}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    const auto posicoes = Tela::Posicoes(fatias, caso.total, caso.escala, caso.extra);
    ASSERT_EQ(posicoes.size(), caso.posicoes.size());
    for (size_t i = 0; i < posicoes.size(); ++i) EXPECT_NEAR(posicoes[i], caso.posicoes[i], 1e-3) << i;
  }
  EXPECT_EQ(Tela::Posicoes({}, 100, 1, 0), std::vector<float>{0});
  EXPECT_EQ((Tela::Seg{0, 140, u'f'}).Texto(), "Seg { De = 0, Ate = 140, Tipo = f }");
  EXPECT_EQ(Tela::LinhasDaJanela()[1], (Tela::Seg{140, 235, u's'}));
}

TEST(Tela, MontarFatiasSemCostura) {
  JanelaDeTeste janela;
  Palco palco;
  const Texture2D textura = Falsa("grade", 300, 300);
  const Tela::Segs linhas = Tela::FazerSegs({{0, 100, u'f'}, {100, 200, u's'}, {200, 300, u'f'}});
  const Tela::Segs colunas = Tela::FazerSegs({{0, 100, u'f'}, {100, 200, u's'}, {200, 300, u'f'}});

  // Three rows and one column list: every row uses it.
  palco.Largura = 1000;  // scale 0.78125: positions fall between pixels
  Tela::Medir();
  Tela::Montar("grade", linhas, {colunas}, 10.3f, 20.7f, 333.3f, 257.1f, 0.37f, 0, WHITE);
  const auto pecas = palco.DestinosDe(textura.id);
  ASSERT_EQ(pecas.size(), 9u);
  for (size_t r = 0; r < 3; ++r) {
    for (size_t c = 0; c < 3; ++c) {
      const Rectangle& peca = pecas[r * 3 + c];
      // Whole pixels, and each edge is its neighbour's.
      EXPECT_EQ(peca.x, std::round(peca.x));
      EXPECT_EQ(peca.height, std::round(peca.height));
      if (c > 0) {
        EXPECT_EQ(peca.x, pecas[r * 3 + c - 1].x + pecas[r * 3 + c - 1].width);
      }
      if (r > 0) {
        EXPECT_EQ(peca.y, pecas[(r - 1) * 3 + c].y + pecas[(r - 1) * 3 + c].height);
      }
      EXPECT_EQ(peca.x, pecas[c].x);
    }
  }
  // The fixed corner keeps its scaled size, within the rounding.
  EXPECT_NEAR(pecas[0].width, 100 * 0.37f * Tela::Escala, 1);
  // The stretch slices' sources are their own source pixels.
  EXPECT_EQ(palco.Desenhos[4].Origem.x, 100);
  EXPECT_EQ(palco.Desenhos[4].Origem.width, 100);

  // Fixed slices wider than the box: drawn whole; the stretch pieces, 0 wide, are not drawn.
  palco.Limpar();
  palco.Largura = 1280;
  Tela::Medir();
  Tela::Montar("grade", linhas, {colunas}, 0, 0, 150, 150, 1, 0, WHITE);
  const auto estreitas = palco.DestinosDe(textura.id);
  ASSERT_EQ(estreitas.size(), 4u);
  for (const Rectangle& peca : estreitas) {
    EXPECT_EQ(peca.width, 100);
    EXPECT_EQ(peca.height, 100);
  }
  // Halves go to the even pixel.
  palco.Limpar();
  Tela::Montar("grade", Tela::FazerSegs({{0, 300, u'f'}}), {Tela::FazerSegs({{0, 300, u'f'}})}, 0.5f, 1.5f, 10, 10,
               0.01f, 0, WHITE);
  ASSERT_EQ(palco.Desenhos.size(), 1u);
  EXPECT_EQ(palco.Desenhos[0].Destino.x, 0);
  EXPECT_EQ(palco.Desenhos[0].Destino.y, 2);
}

TEST(Tela, PlacaDoTituloCresceComOTitulo) {
  JanelaDeTeste janela;
  Palco palco;
  const Texture2D textura = Falsa("janela", 932, 480);
  Textos::Usar("pt-BR");
  Tela::Medir();
  const float k = 0.5f;
  // The width of the title plate: the two title-space slices of the top row.
  auto placa = [&](std::u16string_view titulo) {
    palco.Limpar();
    Tela::Janela(100, 100, 700, 400, titulo, k, 16);
    float largura = 0;
    for (const auto& d : palco.Desenhos) {
      if (d.Textura == textura.id && d.Origem.y == 0 && (d.Origem.x == 300 || d.Origem.x == 490)) {
        largura += d.Destino.width;
      }
    }
    return largura;
  };
  EXPECT_NEAR(placa(u"Idioma"), 280 * k, 1);
  const std::u16string longo = u"Um título comprido demais para a placa";
  const float comprido = Tela::Largura(longo, 16, true);
  ASSERT_GT(comprido + 44, 280 * k);
  EXPECT_NEAR(placa(longo), comprido + 44, 1);
  // The top row still spans the panel: its stretch pieces gave way.
  float topo = 0;
  for (const auto& d : palco.Desenhos) {
    if (d.Textura == textura.id && d.Origem.y == 0) topo += d.Destino.width;
  }
  EXPECT_NEAR(topo, 700, 0.5);
  // A panel too narrow for the plate a title asks: the top row stays within
  // the panel, and the title is fitted to the plate it gets.
  const float x = 934, w = 250, k3 = 0.3f;
  const float largo = Tela::Largura(u"Language", 16, true);
  ASSERT_GT(largo + 44 + 156, w);
  palco.Limpar();
  Tela::Janela(x, 384, w, 250, u"Language", k3, 16, true);
  float direita = 0, placa3 = 0;
  for (const auto& d : palco.Desenhos) {
    if (d.Textura != textura.id || d.Origem.y != 0) continue;
    EXPECT_GE(d.Destino.x, x - 0.5f);
    direita = std::max(direita, d.Destino.x + d.Destino.width);
    if (d.Origem.x == 300 || d.Origem.x == 490) placa3 += d.Destino.width;
  }
  EXPECT_NEAR(direita, x + w, 0.5);
  EXPECT_NEAR(placa3, w - 156, 2);  // two pieces, each rounded
  EXPECT_TRUE(Tela::Cortados.Vazio());
  palco.Limpar();
  Tela::Janela(x, 384, w, 250, u"Um título que não cabe na placa de jeito nenhum", k3, 16, true);
  EXPECT_EQ(Tela::Cortados.EmOrdem(), std::vector<std::u16string>{u"Um título que não cabe na placa de jeito nenhum"});

  // Without a title the top row has three pieces.
  palco.Limpar();
  Tela::Janela(100, 100, 700, 400, u"", k);
  int pecasDoTopo = 0;
  for (const auto& d : palco.Desenhos) pecasDoTopo += d.Textura == textura.id && d.Origem.y == 0;
  EXPECT_EQ(pecasDoTopo, 3);
}

TEST(Tela, AlinhamentoContornoESombra) {
  JanelaDeTeste janela;
  Palco palco;
  Textos::Usar("pt-BR");
  Tela::Medir();
  const std::u16string texto = u"Hello";
  const Font fonte = Tela::FonteDe(false, 20);
  const float px = 20 * Letras::Em(fonte);
  const Vector2 medida = Letras::Medir(fonte, texto, px, 0.5f);
  // Where the text's box begins, from the first glyph drawn in the text's colour.
  const GlyphInfo h = fonte.glyphs[Letras::Indices(fonte)[u'H']];
  const float escala = px / fonte.baseSize;
  auto inicio = [&](std::string_view alinhamento) {
    palco.Limpar();
    Tela::Texto(texto, 400, 300, 20, Tela::Paleta::Ouro, alinhamento, 2, false);
    const auto desenhos = DaFonte(palco, fonte);
    const Desenho& primeiro = desenhos[desenhos.size() - texto.size()];
    return Vector2{primeiro.Destino.x - (h.offsetX - fonte.glyphPadding) * escala,
                   primeiro.Destino.y - (h.offsetY - fonte.glyphPadding) * escala};
  };
  struct Caso {
    const char* alinhamento;
    float x, y;
  };
  const std::vector<Caso> casos = {
      {"lt", 400, 300},
      {"lm", 400, 300 - 0.52f * medida.y},
      {"ls", 400, 300 - medida.y * Letras::LinhaDeBase(fonte)},
      {"mm", 400 - medida.x / 2, 300 - 0.52f * medida.y},
      {"rm", 400 - medida.x, 300 - 0.52f * medida.y},
      {"r", 400 - medida.x, 300},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.alinhamento);
    const Vector2 p = inicio(caso.alinhamento);
    // The anchor is rounded to whole pixels.
    EXPECT_NEAR(p.x, std::nearbyint(caso.x), 1e-3);
    EXPECT_NEAR(p.y, std::nearbyint(caso.y), 1e-3);
  }

  // An outline is eight copies around the text; a shadow is one below it.
  palco.Limpar();
  Tela::Texto(texto, 400, 300, 20, Tela::Paleta::Ouro, "lt", 2, false);
  auto desenhos = DaFonte(palco, fonte);
  ASSERT_EQ(desenhos.size(), 9 * texto.size());
  for (size_t i = 0; i < 8 * texto.size(); ++i) EXPECT_TRUE(Igual(desenhos[i].Cor, Color{8, 10, 22, 230}));
  EXPECT_TRUE(Igual(desenhos.back().Cor, Tela::Paleta::Ouro));
  // The first copy is 2 units to the left.
  EXPECT_NEAR(desenhos[0].Destino.x, desenhos[8 * texto.size()].Destino.x - 2, 1e-3);

  palco.Limpar();
  Tela::Texto(texto, 400, 300, 28, Tela::Paleta::Creme, "lt", 0, false, Color{1, 2, 3, 4});
  const Font maior = Tela::FonteDe(false, 28);
  desenhos = DaFonte(palco, maior);
  ASSERT_EQ(desenhos.size(), 2 * texto.size());
  EXPECT_TRUE(Igual(desenhos[0].Cor, Color{0, 0, 0, 170}));
  EXPECT_NEAR(desenhos[0].Destino.y - desenhos[texto.size()].Destino.y, 2, 1e-3);  // 28 / 14
  EXPECT_NEAR(desenhos[0].Destino.x, desenhos[texto.size()].Destino.x, 1e-3);

  // Nothing at all for an empty text.
  palco.Limpar();
  Tela::Texto(u"", 400, 300, 20, Tela::Paleta::Ouro, "mm", 2, false);
  EXPECT_TRUE(palco.Desenhos.empty());
  EXPECT_EQ(Tela::Largura(u"", 20, false), 0);
}

TEST(Tela, CaberEncolheECorta) {
  JanelaDeTeste janela;
  Textos::Usar("pt-BR");
  Tela::Medir();
  const std::u16string texto = u"Verificar arquivos";
  const float em13 = Tela::Largura(texto, 13, false);
  ASSERT_LT(em13, Tela::Largura(texto, 14, false));

  // Fits at 13: shrunk and recorded with both sizes.
  auto [encolhido, tamanho] = Tela::Caber(texto, 16, em13 + 0.01f, false);
  EXPECT_EQ(encolhido, texto);
  EXPECT_EQ(tamanho, 13);
  EXPECT_EQ(Tela::Encolhidos.EmOrdem(), std::vector<std::u16string>{texto + u" (16→13)"});
  EXPECT_TRUE(Tela::Cortados.Vazio());

  // Does not fit at 11: cut with an ellipsis, recorded only as cut.
  Tela::Encolhidos.Esvaziar();
  const float largura = Tela::Largura(u"Verificar", 11, false);
  auto [cortado, em11] = Tela::Caber(texto, 16, largura, false);
  EXPECT_EQ(em11, 11);
  ASSERT_GE(cortado.size(), 2u);
  EXPECT_EQ(cortado.back(), u'…');
  EXPECT_EQ(cortado.substr(0, cortado.size() - 1), texto.substr(0, cortado.size() - 1));
  EXPECT_LE(Tela::Largura(cortado, 11, false), largura);
  EXPECT_EQ(Tela::Cortados.EmOrdem(), std::vector<std::u16string>{texto});
  EXPECT_TRUE(Tela::Encolhidos.Vazio());

  // One character is never cut: left whole at 11, recorded as shrunk.
  auto [um, tamanhoDoUm] = Tela::Caber(u"W", 16, 1, false);
  EXPECT_EQ(um, u"W");
  EXPECT_EQ(tamanhoDoUm, 11);
  EXPECT_EQ(Tela::Encolhidos.EmOrdem(), std::vector<std::u16string>{u"W (16→11)"});
  // A size of 11 or less is never lowered; a text that fits is untouched and unrecorded.
  Tela::Encolhidos.Esvaziar();
  EXPECT_EQ(Tela::Caber(u"W", 10, 1, false).second, 10);
  EXPECT_EQ(Tela::Caber(texto, 16, 10000, false), std::make_pair(texto, 16.0f));
  EXPECT_TRUE(Tela::Encolhidos.Vazio());
}

namespace {

// The fitting rule as it reads, one step at a time and each step measured
// whole: the reference for what fitting gives, however it gets there.
std::pair<std::u16string, float> CaberPassoAPasso(std::u16string_view entrada, float tamanho, float largura,
                                                  bool titulo) {
  std::u16string texto(entrada);
  float tam = tamanho;
  while (tam > 11 && Tela::Largura(texto, tam, titulo) > largura) tam -= 1;
  while (texto.size() > 1 && Tela::Largura(texto, tam, titulo) > largura) {
    texto = texto.substr(0, texto.size() - 2) + u'…';
  }
  return {texto, tam};
}

}  // namespace

// Fitting gives what the rule gives, to the code unit and the size, and
// records the same: over Latin, Thai with its marks, Japanese, surrogate
// pairs, zero-width characters and texts that fit to the pixel, in every
// font and at a scale that is not 1.
TEST(Tela, CaberDaOQueARegraDa) {
  JanelaDeTeste janela;
  const std::vector<std::u16string> textos = {
      u"",
      u"W",
      u"Wi",
      u"Verificar arquivos",
      u"Um texto… que já tem reticências",
      u"กำลังตรวจสอบ...",
      u"ปี่ฎุน้ำ กิ่ ป่",
      u"ิ่เริ่มที่ตัวไม่มีฐาน",
      u"ก" + std::u16string(40, u'่') + u"ขค" + std::u16string(35, u'ิ') + u"ง",
      u"確認中...停止中稼働中",
      u"\U0001F600\U0001F525ab\U0001F600cd\U0001F600",
      u"a\u200Bb\u200Cc\u200Dd\uFEFFe\u200B\u200B\u200Bfgh",
      u"Ember Loom — Norte, o servidor mais antigo",
  };
  struct Fonte {
    const char* idioma;
    bool titulo;
  };
  const std::vector<Fonte> fontes = {{"pt-BR", false}, {"pt-BR", true}, {"ja", false}, {"th", false}};
  size_t casos = 0, cortados = 0;
  for (float escala : {1.0f, 0.78125f}) {
    Tela::Escala = escala;
    for (const Fonte& fonte : fontes) {
      Textos::Usar(fonte.idioma);
      for (const std::u16string& texto : textos) {
        for (float tamanho : {18.0f, 14.0f, 12.5f, 11.0f, 10.0f}) {
          // Widths on either side of each place where the answer changes: the
          // whole text at each size, and each head with "…" at the smallest.
          std::vector<float> larguras = {-5, 0, 1, 10000};
          for (float tam = tamanho; tam >= 10; tam -= 1) larguras.push_back(Tela::Largura(texto, tam, fonte.titulo));
          for (size_t p = 0; p < texto.size(); p += 1 + texto.size() / 12) {
            larguras.push_back(Tela::Largura(texto.substr(0, p) + u"…", std::min(tamanho, 11.0f), fonte.titulo));
          }
          for (float exata : std::vector<float>(larguras)) {
            larguras.push_back(std::nextafter(exata, -1e9f));
          }
          for (float largura : larguras) {
            SCOPED_TRACE(testing::Message() << fonte.idioma << (fonte.titulo ? " título" : "") << " escala "
                                            << escala << " tamanho " << tamanho << " largura " << largura
                                            << " texto " << Texto::Utf8(texto));
            const auto esperado = CaberPassoAPasso(texto, tamanho, largura, fonte.titulo);
            Tela::Cortados.Esvaziar();
            Tela::Encolhidos.Esvaziar();
            ASSERT_EQ(Tela::Caber(texto, tamanho, largura, fonte.titulo), esperado);
            const bool cortado = esperado.first != texto;
            EXPECT_EQ(Tela::Cortados.EmOrdem(), cortado ? std::vector<std::u16string>{texto}
                                                        : std::vector<std::u16string>{});
            EXPECT_EQ(Tela::Encolhidos.Tamanho(), !cortado && esperado.second != tamanho ? 1u : 0u);
            ++casos;
            cortados += cortado;
          }
        }
      }
    }
  }
  Tela::Escala = 1;
  // The widths did probe both sides: many texts cut, many not.
  EXPECT_GT(cortados, casos / 5);
  EXPECT_LT(cortados, casos * 4 / 5);
}

// Fitting a text costs about one or two measures of it, however long it is and
// wherever the cut falls: the code units that measuring went over, counted.
TEST(Tela, CaberMedeOTextoUmaVez) {
  JanelaDeTeste janela;
  const size_t n = 20'000;
  auto repetir = [](std::u16string_view pedaco, size_t tamanho) {
    std::u16string texto;
    while (texto.size() < tamanho) texto += pedaco;
    return texto;
  };
  struct Caso {
    const char* nome;
    const char* idioma;
    std::u16string texto;
    float largura;
  };
  const std::vector<Caso> casos = {
      {"nome de servidor comprido", "pt-BR", repetir(u"Norte ", n), 135},
      {"japonês", "ja", repetir(u"確認中稼働中", n), 264},
      {"emoji", "pt-BR", repetir(u"\U0001F600", n), 135},
      {"invisíveis entre as letras", "pt-BR", repetir(u"a\u200B\u200B\u200B", n), 135},
      {"cabe inteiro", "th", u"ก" + std::u16string(n, u'่'), 135},
      // The cut comes after a long run without width: all of it stays.
      {"corte depois das marcas", "th", u"ก" + std::u16string(n, u'่') + repetir(u"ข", 200), 0},
      {"corte depois dos invisíveis", "pt-BR", u"a" + std::u16string(n, u'\u200B') + repetir(u"b", 200), 0},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    Textos::Usar(caso.idioma);
    // 0: just wide enough for the first letter and "…", not for one letter more.
    const float largura = caso.largura > 0 ? caso.largura : Tela::Largura(caso.texto.substr(0, 1) + u"…", 11, false);
    const uint64_t antes = Letras::Medidos();
    const auto [texto, tamanho] = Tela::Caber(caso.texto, 18, largura, false);
    const uint64_t medidos = Letras::Medidos() - antes;
    EXPECT_LE(medidos, 2 * caso.texto.size() + 2'000);
    // What came out is the rule's: it fits, one more code unit would not.
    EXPECT_LE(Tela::Largura(texto, tamanho, false), largura);
    if (texto != caso.texto) {
      ASSERT_EQ(texto.back(), u'…');
      const size_t cabeca = texto.size() - 1;
      EXPECT_EQ(texto.substr(0, cabeca), caso.texto.substr(0, cabeca));
      EXPECT_EQ(tamanho, 11);
      EXPECT_GT(Tela::Largura(caso.texto.substr(0, cabeca + 1) + u"…", 11, false), largura);
    }
  }
  // The cut after the marks keeps every one of them.
  Textos::Usar("th");
  EXPECT_EQ(Tela::Caber(casos[5].texto, 18, Tela::Largura(u"ก…", 11, false), false).first,
            casos[5].texto.substr(0, n + 1) + u"…");
}

TEST(Tela, BotaoTintaCorEClique) {
  JanelaDeTeste janela;
  Palco palco;
  Textos::Usar("pt-BR");
  const Texture2D ouro = Falsa("btn_ouro", 838, 200);
  const Texture2D azul = Falsa("btn_azul", 811, 195);
  Tela::Medir();
  struct Caso {
    const char* nome;
    std::string estilo;
    bool desativado, emCima, segurado, solto, bloqueado;
    Color tinta, rotulo, contorno;
    bool clicou;
  };
  const Color normal{232, 228, 222, 255}, apagado{110, 108, 118, 255}, apertado{205, 200, 195, 255};
  const Color rotuloOuro{255, 250, 236, 255}, rotuloApagado{150, 150, 160, 255};
  const Color bordaOuro{84, 44, 6, 255}, bordaAzul{6, 12, 36, 255};
  const std::vector<Caso> casos = {
      {"parado", "ouro", false, false, false, false, false, normal, rotuloOuro, bordaOuro, false},
      {"sob o mouse", "ouro", false, true, false, false, false, WHITE, rotuloOuro, bordaOuro, false},
      {"apertado", "ouro", false, true, true, false, false, apertado, rotuloOuro, bordaOuro, false},
      {"solto em cima: clique", "ouro", false, true, false, true, false, WHITE, rotuloOuro, bordaOuro, true},
      {"solto fora", "ouro", false, false, false, true, false, normal, rotuloOuro, bordaOuro, false},
      {"desativado", "ouro", true, true, false, true, false, apagado, rotuloApagado, bordaOuro, false},
      {"bloqueado pelo menu", "azul", false, true, false, true, true, normal, Tela::Paleta::Creme, bordaAzul, false},
      {"azul clicado", "azul", false, true, false, true, false, WHITE, Tela::Paleta::Creme, bordaAzul, true},
  };
  const Font fonte = Tela::FonteDe(false, 16);
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    palco.Limpar();
    palco.Mouse = caso.emCima ? Vector2{150, 120} : Vector2{10, 10};
    palco.Segurado = caso.segurado;
    palco.Solto = caso.solto;
    Tela::Bloqueado = caso.bloqueado;
    const bool clicou = Tela::Botao(100, 100, 236, 56, u"JOGAR", caso.estilo, 16, caso.desativado);
    Tela::Bloqueado = false;
    EXPECT_EQ(clicou, caso.clicou);
    EXPECT_EQ(Tela::ApontandoClicavel, caso.emCima && !caso.desativado && !caso.bloqueado);
    Tela::ApontandoClicavel = false;
    const unsigned arte = caso.estilo == "ouro" ? ouro.id : azul.id;
    const auto pecas = palco.DestinosDe(arte);
    ASSERT_EQ(pecas.size(), 5u);
    for (const auto& d : palco.Desenhos) {
      if (d.Textura == arte) {
        EXPECT_TRUE(Igual(d.Cor, caso.tinta)) << Cor(d.Cor);
      }
    }
    // The caps keep the art's proportions: 149 of 200 pixels at a height of 56.
    if (caso.estilo == "ouro") {
      EXPECT_NEAR(pecas[0].width, 149 * 56 / 200.0, 1);
    }
    const auto letras = DaFonte(palco, fonte);
    ASSERT_EQ(letras.size(), 9 * 5u);
    EXPECT_TRUE(Igual(letras.front().Cor, caso.contorno)) << Cor(letras.front().Cor);
    EXPECT_TRUE(Igual(letras.back().Cor, caso.rotulo)) << Cor(letras.back().Cor);
  }
  palco.Segurado = palco.Solto = false;
}

TEST(Tela, BotaoDeImagemEImagens) {
  JanelaDeTeste janela;
  Palco palco;
  const Texture2D fechar = Falsa("janela_fechar", 179, 177);
  Tela::Medir();
  palco.Mouse = {1240, 30};
  palco.Solto = true;
  EXPECT_TRUE(Tela::BotaoImagem("janela_fechar", 1228, 18, 32, 32));
  EXPECT_TRUE(Tela::ApontandoClicavel);
  ASSERT_EQ(palco.Desenhos.size(), 1u);
  EXPECT_TRUE(Igual(palco.Desenhos[0].Cor, WHITE));
  // Height from the picture when none is given.
  palco.Limpar();
  palco.Mouse = {0, 0};
  EXPECT_FALSE(Tela::BotaoImagem("janela_fechar", 1228, 18, 32));
  EXPECT_NEAR(palco.Desenhos[0].Destino.height, 177 * 32 / 179.0, 1e-3);
  EXPECT_TRUE(Igual(palco.Desenhos[0].Cor, Color{228, 224, 218, 255}));
  palco.Solto = false;

  // A picture covering a box of another shape is cropped around its centre.
  const Texture2D foto = Falsa("cartao_mundo", 544, 184);
  palco.Limpar();
  Tela::ImagemCobrindo("cartao_mundo", 10, 20, 280, 82);
  ASSERT_EQ(palco.Desenhos.size(), 1u);
  const Rectangle origem = palco.Desenhos[0].Origem;
  EXPECT_NEAR(origem.width, 544, 1e-3);
  EXPECT_NEAR(origem.height, 544 * 82 / 280.0, 1e-2);
  EXPECT_NEAR(origem.y, (184 - origem.height) / 2, 1e-2);
  palco.Limpar();
  Tela::ImagemCobrindo("cartao_mundo", 10, 20, 100, 100);
  EXPECT_NEAR(palco.Desenhos[0].Origem.width, 184, 1e-3);
  EXPECT_NEAR(palco.Desenhos[0].Origem.x, 180, 1e-3);
  (void)foto;
  (void)fechar;

  // The background covers the whole window, whatever its shape.
  const Texture2D fundo = Falsa("fundo", 1280, 720);
  palco.Limpar();
  palco.Largura = 1000;
  Tela::Medir();
  Tela::Fundo("fundo");
  ASSERT_EQ(palco.DestinosDe(fundo.id).size(), 1u);
  const Desenho& tudo = palco.Desenhos[0];
  EXPECT_EQ(tudo.Destino.width, 1000);
  EXPECT_EQ(tudo.Destino.height, 720);
  EXPECT_NEAR(tudo.Origem.width, 1000, 1e-3);
  EXPECT_NEAR(tudo.Origem.x, 140, 1e-3);
}

TEST(Tela, ImagemQueFaltaNaoDesenhaENemSeProcuraDeNovo) {
  JanelaDeTeste janela;
  Palco palco;
  int procuras = 0;
  static int* contador = nullptr;
  contador = &procuras;
  static Raylib originais;
  originais = NativeRaylib::Funcoes();
  NativeRaylib::FuncoesParaTrocar().LoadImageFromMemory = [](const char* tipo, const unsigned char* dados, int n) {
    ++*contador;
    return originais.LoadImageFromMemory(tipo, dados, n);
  };
  // The executable holds the bar's track: the cache's mark of a missing
  // picture stands for it here.
  Tela::Texturas["barra_trilho"] = Texture2D{};
  Tela::Medir();
  palco.Mouse = {10, 10};
  palco.Solto = true;
  for (int i = 0; i < 3; ++i) {
    Tela::Imagem("nao_ha", 0, 0, 100);
    Tela::Montar("nao_ha", Tela::LinhasDaJanela(), {Tela::MeioDaJanela()}, 0, 0, 100, 100, 1, 0, WHITE);
    Tela::Barra(0, 0, 300, 17, 0.5f);
    // The button keeps its label and its click without its art.
    EXPECT_TRUE(Tela::BotaoImagem("nao_ha", 0, 0, 50, 50));
  }
  EXPECT_TRUE(palco.Desenhos.empty());
  EXPECT_EQ(Tela::Texturas.count("nao_ha"), 1u);
  EXPECT_EQ(Tela::Texturas["nao_ha"].id, 0u);
  // The embedded pictures are read from the executable: "nao_ha" is not
  // there, and the track is known to be missing.
  EXPECT_EQ(procuras, 0);
  // A picture that is there is decoded once, however often it is drawn.
  for (int i = 0; i < 3; ++i) Tela::Imagem("logo", 0, 0, 100);
  EXPECT_EQ(procuras, 1);
  EXPECT_EQ(palco.Desenhos.size(), 3u);
  palco.Solto = false;
}

TEST(Tela, BarraDeProgresso) {
  JanelaDeTeste janela;
  Palco palco;
  const Texture2D trilho = Falsa("barra_trilho", 1496, 133);
  const Texture2D cheio = Falsa("barra_cheio", 1430, 75);
  Tela::Medir();
  const float k = 17 / 133.0f;
  // A narrow bar, where 0.4 % of it is less than one unit.
  const float inteira = 200 - 2 * 90 * k;
  struct Caso {
    float fracao;
    float largura;  // of the fill; 0: none
  };
  for (const Caso& caso : {Caso{0.004f, 0}, Caso{0, 0}, Caso{0.46f, inteira * 0.46f}, Caso{1.7f, inteira},
                           Caso{NAN, 0}}) {
    SCOPED_TRACE(caso.fracao);
    palco.Limpar();
    Tela::Barra(392, 672, 200, 17, caso.fracao);
    EXPECT_EQ(palco.DestinosDe(trilho.id).size(), 3u);
    const auto enchimento = palco.DestinosDe(cheio.id);
    if (caso.largura == 0) {
      EXPECT_TRUE(enchimento.empty());
      EXPECT_TRUE(palco.Misturas.empty());
      continue;
    }
    // The fill and its glow, added over it.
    ASSERT_EQ(enchimento.size(), 2u);
    EXPECT_NEAR(enchimento[0].width, caso.largura, 1e-3);
    EXPECT_NEAR(enchimento[0].x, 392 + 90 * k, 1e-3);
    EXPECT_NEAR(enchimento[0].y, 672 + 0.19f * 17, 1e-3);
    EXPECT_NEAR(enchimento[0].height, 0.62f * 17, 1e-3);
    EXPECT_EQ(palco.Misturas, (std::vector<int>{BLEND_ADDITIVE, -1}));
  }
  // The glow breathes with the clock: from 25 to 76 of 255.
  std::set<int> alfas;
  for (double agora : {0.0, 0.49, 0.98, 1.47}) {
    palco.Limpar();
    palco.Agora = agora;
    Tela::Barra(392, 672, 300, 17, 0.5f);
    const int alfa = palco.Desenhos.back().Cor.a;
    EXPECT_GE(alfa, 25);
    EXPECT_LE(alfa, 76);
    alfas.insert(alfa);
  }
  EXPECT_GE(alfas.size(), 3u);
}

TEST(Tela, ModoFotoNaoTemMouseNemCursor) {
  JanelaDeTeste janela;
  Palco palco;
  Falsa("btn_azul", 811, 195);
  Tela::Medir();
  palco.Mouse = {150, 120};
  palco.Solto = palco.Segurado = true;
  Tela::ModoFoto = true;
  EXPECT_FALSE(Tela::Botao(100, 100, 236, 56, u"Pausar", "azul", 16, false));
  EXPECT_FALSE(Tela::BotaoImagem("btn_azul", 100, 100, 236, 56));
  EXPECT_FALSE(Tela::ApontandoClicavel);
  Tela::Cursor();
  EXPECT_TRUE(palco.Cursores.empty());
  Tela::ModoFoto = false;
  palco.Solto = palco.Segurado = false;

  // Outside screenshot mode the cursor follows what is under the mouse, each frame.
  EXPECT_FALSE(Tela::Botao(100, 100, 236, 56, u"Pausar", "azul", 16, false));
  Tela::Cursor();
  Tela::Cursor();
  EXPECT_EQ(palco.Cursores, (std::vector<int>{MOUSE_CURSOR_POINTING_HAND, MOUSE_CURSOR_DEFAULT}));
}

// The art as the widgets draw it, on one sheet for a reader to look at: the
// panel at several sizes with and without a title, both buttons in each
// state, the bar at 0, 46 and 100 %, the band and the window buttons.
TEST(Tela, FolhaDosWidgets) {
  JanelaDeTeste janela;
  Palco palco;
  Textos::Usar("pt-BR");
  std::filesystem::create_directories(PASTA_DE_FOTOS);
  const std::string caminho = std::string(PASTA_DE_FOTOS) + "/widgets.png";
  janela.Fotografar(caminho, [&] {
    Tela::Medir();
    Tela::Fundo("fundo");
    Tela::Janela(20, 20, 300, 190, u"", 0.26f);
    Tela::Janela(340, 20, 250, 250, u"Idioma", 0.3f, 16);
    Tela::Janela(610, 20, 420, 300, u"Um título bem mais comprido", 0.4f, 18);
    Tela::Janela(1050, 20, 210, 130, u"", 0.2f);
    // Each state of each style: normal, under the mouse, pressed, disabled.
    struct Estado {
      Vector2 mouse;
      bool segurado, desativado;
    };
    float y = 340;
    for (const char* estilo : {"ouro", "azul"}) {
      float x = 20;
      for (const Estado& estado : {Estado{{-1, -1}, false, false}, Estado{{x + 250 + 100, y + 20}, false, false},
                                   Estado{{x + 500 + 100, y + 20}, true, false}, Estado{{-1, -1}, false, true}}) {
        palco.Mouse = estado.mouse;
        palco.Segurado = estado.segurado;
        Tela::Botao(x, y, 236, 56, u"JOGAR", estilo, 24, estado.desativado);
        x += 250;
      }
      y += 70;
    }
    palco.Mouse = {-1, -1};
    palco.Segurado = false;
    Tela::Botao(1030, 340, 200, 42, u"Verificar arquivos", "azul", 15, false);
    Tela::Botao(1030, 410, 268 - 60, 36, u"Comunidade no Discord", "azul", 14, false);
    float yb = 500;
    for (float fracao : {0.0f, 0.46f, 1.0f}) {
      Tela::Barra(20, yb, 300, 17, fracao);
      yb += 30;
    }
    Tela::Barra(360, 500, 600, 34, 0.46f);
    Tela::Faixa(14, 636, 1252, 70);
    Tela::BotaoImagem("janela_min", 1000, 560, 32, 32);
    Tela::BotaoImagem("janela_fechar", 1040, 560, 32, 32);
    Tela::BotaoImagem("btn_opcoes", 1090, 552, 48, 48);
    Tela::Imagem("selo_pronto", 1150, 552, 36, 38);
    Tela::Imagem("caixa", 1200, 560, 22, 22);
    Tela::Imagem("caixa_marcada", 1230, 560, 22, 22);
    Tela::Imagem("logo", 360, 550, 150);
  });
  EXPECT_TRUE(std::filesystem::exists(caminho));
}
