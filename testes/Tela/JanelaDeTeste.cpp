#include "Tela/JanelaDeTeste.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "Nucleo/NativeRaylib.hpp"
#include "Plataforma/ErrosFiltrados.hpp"
#include "Tela/Letras.hpp"
#include "Tela/Tela.hpp"
#include "Tela/Textos.hpp"

namespace {

// The replacements are lambdas without captures, stored in the function table, so they can reach
// the stage just through this pointer.
Palco* palco = nullptr;
Raylib originais;

// The pointer where the stage's window and mouse put it; no click between frames.
class PonteiroDoPalco final : public Ponteiro {
 public:
  std::optional<Ponto> NaTela() override {
    return Ponto{static_cast<int>(palco->JanelaEm.x + palco->Mouse.x),
                 static_cast<int>(palco->JanelaEm.y + palco->Mouse.y)};
  }
  std::vector<Aperto> Apertos() override { return {}; }
};

}  // namespace

bool Igual(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

std::string Cor(Color c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", " +
         std::to_string(c.a) + ")";
}

JanelaDeTeste::JanelaDeTeste(int largura, int altura) {
  Tela::Reiniciar();
  Textos::Reiniciar();
  NativeRaylib::Carregar();
  const Raylib& r = NativeRaylib::Funcoes();
  r.SetTraceLogLevel(LOG_WARNING);
  r.SetConfigFlags(FLAG_WINDOW_HIDDEN);
  {
    // Quiet about gamepads, as the launcher's own window is.
    ErrosFiltrados semControles({"Can't open /dev/input/"});
    r.InitWindow(largura, altura, "teste");
  }
  if (!r.IsWindowReady()) throw std::runtime_error("a janela de teste não abriu");
}

JanelaDeTeste::~JanelaDeTeste() {
  Tela::SoltarTexturas();
  Letras::Reiniciar();
  NativeRaylib::Funcoes().CloseWindow();
  NativeRaylib::Soltar();
}

// The picture is 1280 by 720 whatever the window's size. The caller hands the returned target to
// TerminarFoto, which closes both modes in reverse order and frees it.
RenderTexture2D JanelaDeTeste::ComecarFoto() {
  const Raylib& r = NativeRaylib::Funcoes();
  RenderTexture2D alvo = r.LoadRenderTexture(1280, 720);
  r.BeginDrawing();
  r.BeginTextureMode(alvo);
  r.ClearBackground(Color{0, 0, 0, 255});
  return alvo;
}

void JanelaDeTeste::TerminarFoto(RenderTexture2D alvo, const std::string& caminho) {
  const Raylib& r = NativeRaylib::Funcoes();
  r.EndTextureMode();
  r.EndDrawing();
  Image imagem = r.LoadImageFromTexture(alvo.texture);
  // OpenGL keeps a render texture with its bottom row first, so the image would be saved upside
  // down.
  r.ImageFlipVertical(&imagem);
  r.ExportImage(imagem, caminho.c_str());
  r.UnloadImage(imagem);
  r.UnloadRenderTexture(alvo);
}

Palco::Palco() {
  if (palco) throw std::logic_error("um palco de cada vez");
  palco = this;
  Raylib& r = NativeRaylib::FuncoesParaTrocar();
  originais = r;
  r.DrawTexturePro = [](Texture2D textura, Rectangle origem, Rectangle destino, Vector2 centro, float giro, Color cor) {
    palco->Desenhos.push_back({textura.id, origem, destino, cor});
    originais.DrawTexturePro(textura, origem, destino, centro, giro, cor);
  };
  r.DrawTextEx = [](Font fonte, const char* texto, Vector2 posicao, float tamanho, float espaco, Color cor) {
    palco->Textos.push_back({texto, posicao, tamanho, cor});
    originais.DrawTextEx(fonte, texto, posicao, tamanho, espaco, cor);
  };
  r.SetMouseCursor = [](int cursor) { palco->Cursores.push_back(cursor); };
  r.SetWindowPosition = [](int x, int y) {
    palco->Posicoes.push_back({static_cast<float>(x), static_cast<float>(y)});
  };
  r.GetWindowPosition = [] { return palco->JanelaEm; };
  r.MinimizeWindow = [] { ++palco->Minimizadas; };
  r.BeginBlendMode = [](int modo) {
    palco->Misturas.push_back(modo);
    originais.BeginBlendMode(modo);
  };
  r.EndBlendMode = [] {
    palco->Misturas.push_back(-1);
    originais.EndBlendMode();
  };
  r.GetScreenWidth = [] { return palco->Largura; };
  r.GetScreenHeight = [] { return palco->Altura; };
  r.GetMousePosition = [] { return palco->Mouse; };
  r.IsMouseButtonReleased = [](int botao) { return botao == MOUSE_BUTTON_LEFT && palco->Solto; };
  r.IsMouseButtonPressed = [](int botao) { return botao == MOUSE_BUTTON_LEFT && palco->Apertado; };
  r.IsMouseButtonDown = [](int botao) { return botao == MOUSE_BUTTON_LEFT && palco->Segurado; };
  r.IsKeyPressed = [](int tecla) {
    return std::find(palco->Teclas.begin(), palco->Teclas.end(), tecla) != palco->Teclas.end();
  };
  r.GetTime = [] { return palco->Agora; };
  r.BeginDrawing = [] {
    palco->Passos.push_back("BeginDrawing");
    if (palco->AcadaQuadro) palco->AcadaQuadro();
    originais.BeginDrawing();
  };
  r.BeginTextureMode = [](RenderTexture2D alvo) {
    palco->Passos.push_back("BeginTextureMode");
    originais.BeginTextureMode(alvo);
  };
  r.EndTextureMode = [] {
    palco->Passos.push_back("EndTextureMode");
    originais.EndTextureMode();
  };
  r.EndDrawing = [] {
    palco->Passos.push_back("EndDrawing");
    originais.EndDrawing();
  };
  r.PollInputEvents = [] {
    palco->Passos.push_back("PollInputEvents");
    originais.PollInputEvents();
  };
  r.GetFrameTime = [] { return palco->Passo; };
  Tela::PonteiroDoSistema = std::make_unique<PonteiroDoPalco>();
}

Palco::~Palco() {
  Tela::PonteiroDoSistema.reset();
  // Only while the same library is loaded: a release has emptied the table.
  Raylib& r = NativeRaylib::FuncoesParaTrocar();
  if (r.InitWindow) r = originais;
  palco = nullptr;
}

void Palco::Limpar() {
  Desenhos.clear();
  Textos.clear();
  Cursores.clear();
  Posicoes.clear();
  Misturas.clear();
  Minimizadas = 0;
  Passos.clear();
}

std::vector<Escrito> Palco::Escritos() const {
  // Each atlas glyph by where its picture lies in the atlas.
  struct Atlas {
    Font fonte;
    std::map<std::pair<int, int>, int> letras;  // glyph index
  };
  std::map<unsigned, Atlas> atlas;
  for (const Font& fonte : Letras::Carregadas()) {
    Atlas& a = atlas[fonte.texture.id];
    a.fonte = fonte;
    for (int i = 0; i < fonte.glyphCount; ++i) {
      a.letras[{static_cast<int>(fonte.recs[i].x), static_cast<int>(fonte.recs[i].y)}] = i;
    }
  }
  std::vector<Escrito> escritos;
  float ultimoX = 0;
  for (const Desenho& d : Desenhos) {
    auto achado = atlas.find(d.Textura);
    if (achado == atlas.end()) continue;
    const Font& fonte = achado->second.fonte;
    const int margem = fonte.glyphPadding;
    auto letra = achado->second.letras.find({static_cast<int>(d.Origem.x) + margem, static_cast<int>(d.Origem.y) + margem});
    if (letra == achado->second.letras.end()) continue;
    const GlyphInfo& glifo = fonte.glyphs[letra->second];
    const char16_t c = static_cast<char16_t>(glifo.value);
    // A new text: another font or colour, or a letter (not a mark) that does
    // not lie right of the one before.
    const bool marca = Letras::MarcaThai(c);
    if (escritos.empty() || escritos.back().Textura != d.Textura || !Igual(escritos.back().Cor, d.Cor) ||
        (!marca && d.Destino.x <= ultimoX)) {
      Escrito novo;
      const float escala = d.Destino.height / d.Origem.height;
      novo.X = d.Destino.x - (glifo.offsetX - margem) * escala;
      novo.Y = d.Destino.y - (glifo.offsetY - margem) * escala;
      novo.Cor = d.Cor;
      novo.Textura = d.Textura;
      novo.Pixels = escala * fonte.baseSize;
      novo.Tamanho = novo.Pixels / (Tela::Escala * Letras::Em(fonte));
      escritos.push_back(novo);
    }
    escritos.back().Texto += c;
    if (!marca) ultimoX = d.Destino.x;
  }
  for (size_t i = 0; i + 1 < escritos.size(); ++i) {
    escritos[i].Copia = escritos[i].Texto == escritos[i + 1].Texto && escritos[i].Textura == escritos[i + 1].Textura;
  }
  return escritos;
}

namespace {

// Spaces are never drawn, so texts read back have none.
std::u16string SemEspacos(std::u16string_view texto) {
  std::u16string sem;
  for (char16_t c : texto) {
    if (c != u' ') sem += c;
  }
  return sem;
}

}  // namespace

std::optional<Escrito> Palco::Achar(std::u16string_view texto) const {
  // The spaces of the wanted text go too, or "a b" would not match the "ab" read back.
  const std::u16string letras = SemEspacos(texto);
  for (const Escrito& e : Escritos()) {
    if (e.Texto == letras && !e.Copia) return e;
  }
  return std::nullopt;
}

std::optional<Escrito> Palco::AcharComeco(std::u16string_view comeco) const {
  const std::u16string letras = SemEspacos(comeco);
  for (const Escrito& e : Escritos()) {
    if (e.Texto.starts_with(letras) && !e.Copia) return e;
  }
  return std::nullopt;
}

// Destinations come in drawing order, one for each time the texture was drawn; a texture not drawn
// gives an empty list.
std::vector<Rectangle> Palco::DestinosDe(unsigned id) const {
  std::vector<Rectangle> destinos;
  for (const auto& desenho : Desenhos) {
    if (desenho.Textura == id) destinos.push_back(desenho.Destino);
  }
  return destinos;
}
