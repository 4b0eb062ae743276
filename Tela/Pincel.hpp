// Pincel: every draw of the screen goes through here on its way to the
// graphics library.
//
// Drawing is immediate, as the library does it, unless a frame is being kept:
// between `Gravar(&quadro)` and `Gravar(nullptr)` each draw is only added to
// `quadro`, in its order, with everything that decides what it puts on the
// screen. Two kept frames that compare equal draw the same pixels (the
// textures they name do not change while loaded), so the window can keep the
// picture it shows instead of drawing the same frame again; `Repetir` draws a
// kept frame as the library would have drawn it.
//
// Main thread only, like the window.
#pragma once

#include <string>
#include <vector>

#include "raylib.h"

class Pincel {
 public:
  Pincel() = delete;

  // One draw of a frame.
  struct Traco {
    enum class Tipo : unsigned char { Textura, Texto, Limpar, Mistura, FimDaMistura };
    Tipo Qual = Tipo::Textura;
    Texture2D Imagem{};  // Textura; the font's atlas for Texto
    Rectangle Origem{};
    Rectangle Destino{};  // Texto: the position in x, y
    Color Cor{};
    int Modo = 0;            // Mistura
    float Tamanho = 0;       // Texto
    float Espaco = 0;        // Texto
    Font Fonte{};            // Texto: a font without an atlas of its own
    std::string Letras;      // Texto, UTF-8
    bool operator==(const Traco& outro) const;
  };
  using Quadro = std::vector<Traco>;

  static void Textura(Texture2D textura, Rectangle origem, Rectangle destino, Color cor);
  static void Texto(const Font& fonte, const std::string& utf8, Vector2 posicao, float tamanho, float espaco,
                    Color cor);
  static void Limpar(Color cor);
  static void Mistura(int modo);
  static void FimDaMistura();

  // Keeps the draws that follow in `quadro` (added to what it holds) instead
  // of drawing them; nullptr draws again.
  static void Gravar(Quadro* quadro);
  // Draws a kept frame.
  static void Repetir(const Quadro& quadro);
};
