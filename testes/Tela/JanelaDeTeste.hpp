// What the screen's tests stand on.
//
// `JanelaDeTeste`: a virtual display and, on it, a hidden window of the real
// graphics library, loaded from the launcher's own resources, so that fonts,
// images and render textures are real. It opens on the screen's and the
// language's state as they are before the launcher's first frame, and closes
// everything again in the order the launcher does, forgetting what the fonts
// learnt, so that a test that follows in the same process starts afresh.
//
// `Palco`: the graphics functions the screen reads its input from and draws
// with, replaced by the test's own. Draws are recorded (and still reach the
// library); the window size, the mouse, the keys and the clock come from the
// test, and so does the pointer on the screen (the window's position plus the
// mouse). Taken on a loaded library; the library's own functions come back
// when it is released.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apoio/TelaVirtual.hpp"
#include "raylib.h"

class JanelaDeTeste {
 public:
  explicit JanelaDeTeste(int largura = 1280, int altura = 720);
  ~JanelaDeTeste();
  JanelaDeTeste(const JanelaDeTeste&) = delete;
  JanelaDeTeste& operator=(const JanelaDeTeste&) = delete;

  // Draws `quadro` into a 1280 x 720 render texture and writes it as a PNG.
  template <typename F>
  void Fotografar(const std::string& caminho, F quadro) {
    RenderTexture2D alvo = ComecarFoto();
    quadro();
    TerminarFoto(alvo, caminho);
  }

 private:
  RenderTexture2D ComecarFoto();
  void TerminarFoto(RenderTexture2D alvo, const std::string& caminho);
  TelaVirtual tela_;
};

// Colours compare member by member; a colour prints as "(r, g, b, a)".
bool Igual(Color a, Color b);
std::string Cor(Color c);

// One DrawTexturePro call.
struct Desenho {
  unsigned Textura = 0;
  Rectangle Origem{};
  Rectangle Destino{};
  Color Cor{};
};

// One DrawTextEx call (a font without an atlas).
struct TextoDesenhado {
  std::string Texto;
  Vector2 Posicao{};
  float Tamanho = 0;
  Color Cor{};
};

// One text as drawn: its letters read back from the glyph atlases, where its
// first glyph landed (window pixels), its drawing size in canvas units and its
// colour. Outlines and shadows are texts of their own colours.
struct Escrito {
  std::u16string Texto;
  float X = 0, Y = 0;  // top-left of the text's box, window pixels (the rounded anchor)
  float Pixels = 0;    // drawing size in pixels: the box's height
  float Tamanho = 0;   // canvas size: pixel size / (scale × em)
  Color Cor{};
  unsigned Textura = 0;
  // An outline's or shadow's copy: the same letters are drawn again right after.
  bool Copia = false;
};

class Palco {
 public:
  Palco();
  ~Palco();
  Palco(const Palco&) = delete;
  Palco& operator=(const Palco&) = delete;

  // What the screen drew since the last `Limpar`.
  std::vector<Desenho> Desenhos;
  std::vector<TextoDesenhado> Textos;
  std::vector<int> Cursores;          // SetMouseCursor
  std::vector<Vector2> Posicoes;      // SetWindowPosition
  std::vector<int> Misturas;          // BeginBlendMode; -1 for EndBlendMode
  int Minimizadas = 0;                // MinimizeWindow
  // The frame's steps, in order: "BeginDrawing", "BeginTextureMode",
  // "EndTextureMode", "EndDrawing", "PollInputEvents".
  std::vector<std::string> Passos;
  void Limpar();

  // What the screen reads.
  int Largura = 1280, Altura = 720;   // GetScreenWidth, GetScreenHeight
  Vector2 Mouse{-1, -1};              // GetMousePosition
  bool Solto = false;                 // IsMouseButtonReleased(left)
  bool Apertado = false;              // IsMouseButtonPressed(left)
  bool Segurado = false;              // IsMouseButtonDown(left)
  std::vector<int> Teclas;            // IsKeyPressed
  double Agora = 0;                   // GetTime
  float Passo = 1.0f / 60;            // GetFrameTime
  Vector2 JanelaEm{100, 100};         // GetWindowPosition
  // Called as each frame begins (BeginDrawing), to script a run of frames.
  std::function<void()> AcadaQuadro;

  // Clicks of one frame: the mouse at (x, y), released there.
  void Clicar(float x, float y) {
    Mouse = {x, y};
    Solto = true;
  }
  // The destination rectangles drawn from texture `id`.
  std::vector<Rectangle> DestinosDe(unsigned id) const;
  // The texts drawn so far, in order, read back through the fonts loaded now.
  std::vector<Escrito> Escritos() const;
  // The first text drawn with exactly these letters (not a copy), or none;
  // spaces, which are never drawn, do not count.
  std::optional<Escrito> Achar(std::u16string_view texto) const;
  // The first text (not a copy) whose letters begin with `comeco`.
  std::optional<Escrito> AcharComeco(std::u16string_view comeco) const;
};
