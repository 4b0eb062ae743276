#include "Tela/Pincel.hpp"

#include "Nucleo/NativeRaylib.hpp"

namespace {

const Raylib& R() { return NativeRaylib::Funcoes(); }

Pincel::Quadro* gravando = nullptr;

bool Igual(const Rectangle& a, const Rectangle& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
bool Igual(const Color& a, const Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }
bool Igual(const Texture2D& a, const Texture2D& b) {
  return a.id == b.id && a.width == b.width && a.height == b.height;
}

void Desenhar(const Pincel::Traco& traco) {
  using Tipo = Pincel::Traco::Tipo;
  switch (traco.Qual) {
    case Tipo::Textura:
      R().DrawTexturePro(traco.Imagem, traco.Origem, traco.Destino, Vector2{0, 0}, 0, traco.Cor);
      break;
    case Tipo::Texto:
      R().DrawTextEx(traco.Fonte, traco.Letras.c_str(), Vector2{traco.Destino.x, traco.Destino.y}, traco.Tamanho,
                     traco.Espaco, traco.Cor);
      break;
    case Tipo::Limpar:
      R().ClearBackground(traco.Cor);
      break;
    case Tipo::Mistura:
      R().BeginBlendMode(traco.Modo);
      break;
    case Tipo::FimDaMistura:
      R().EndBlendMode();
      break;
  }
}

void Por(Pincel::Traco traco) {
  if (gravando) {
    gravando->push_back(std::move(traco));
  } else {
    Desenhar(traco);
  }
}

}  // namespace

bool Pincel::Traco::operator==(const Traco& outro) const {
  // A font without an atlas is the library's own: its texture and glyph table name it.
  return Qual == outro.Qual && Igual(Imagem, outro.Imagem) && Igual(Origem, outro.Origem) &&
         Igual(Destino, outro.Destino) && Igual(Cor, outro.Cor) && Modo == outro.Modo && Tamanho == outro.Tamanho &&
         Espaco == outro.Espaco && Igual(Fonte.texture, outro.Fonte.texture) && Fonte.glyphs == outro.Fonte.glyphs &&
         Fonte.baseSize == outro.Fonte.baseSize && Letras == outro.Letras;
}

void Pincel::Textura(Texture2D textura, Rectangle origem, Rectangle destino, Color cor) {
  if (!gravando) {
    R().DrawTexturePro(textura, origem, destino, Vector2{0, 0}, 0, cor);
    return;
  }
  Traco& traco = gravando->emplace_back();
  traco.Imagem = textura;
  traco.Origem = origem;
  traco.Destino = destino;
  traco.Cor = cor;
}

void Pincel::Texto(const Font& fonte, const std::string& utf8, Vector2 posicao, float tamanho, float espaco,
                   Color cor) {
  Traco traco;
  traco.Qual = Traco::Tipo::Texto;
  traco.Fonte = fonte;
  traco.Imagem = fonte.texture;
  traco.Letras = utf8;
  traco.Destino = Rectangle{posicao.x, posicao.y, 0, 0};
  traco.Tamanho = tamanho;
  traco.Espaco = espaco;
  traco.Cor = cor;
  Por(std::move(traco));
}

void Pincel::Limpar(Color cor) {
  Traco traco;
  traco.Qual = Traco::Tipo::Limpar;
  traco.Cor = cor;
  Por(std::move(traco));
}

void Pincel::Mistura(int modo) {
  Traco traco;
  traco.Qual = Traco::Tipo::Mistura;
  traco.Modo = modo;
  Por(std::move(traco));
}

void Pincel::FimDaMistura() {
  Traco traco;
  traco.Qual = Traco::Tipo::FimDaMistura;
  Por(std::move(traco));
}

void Pincel::Gravar(Quadro* quadro) { gravando = quadro; }

void Pincel::Repetir(const Quadro& quadro) {
  for (const Traco& traco : quadro) Desenhar(traco);
}
