#include "Tela/JanelaDeTeste.hpp"

#include <algorithm>
#include <stdexcept>

#include "Nucleo/NativeRaylib.hpp"
#include "Tela/Letras.hpp"
#include "Tela/Tela.hpp"

namespace {

Palco* palco = nullptr;
Raylib originais;

}  // namespace

JanelaDeTeste::JanelaDeTeste(int largura, int altura) {
  // Every test starts from the screen's first frame.
  Tela::Escala = 1;
  Tela::Deslocamento = {0, 0};
  Tela::ModoFoto = Tela::Bloqueado = Tela::ApontandoClicavel = false;
  Tela::Cortados.Esvaziar();
  Tela::Encolhidos.Esvaziar();
  NativeRaylib::Carregar();
  const Raylib& r = NativeRaylib::Funcoes();
  r.SetTraceLogLevel(LOG_WARNING);
  r.SetConfigFlags(FLAG_WINDOW_HIDDEN);
  r.InitWindow(largura, altura, "teste");
  if (!r.IsWindowReady()) throw std::runtime_error("a janela de teste não abriu");
}

JanelaDeTeste::~JanelaDeTeste() {
  Tela::SoltarTexturas();
  Letras::Soltar();
  NativeRaylib::Funcoes().CloseWindow();
  NativeRaylib::Soltar();
}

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
  r.GetFrameTime = [] { return palco->Passo; };
}

Palco::~Palco() {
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
}

std::vector<Rectangle> Palco::DestinosDe(unsigned id) const {
  std::vector<Rectangle> destinos;
  for (const auto& desenho : Desenhos) {
    if (desenho.Textura == id) destinos.push_back(desenho.Destino);
  }
  return destinos;
}
