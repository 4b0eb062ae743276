#include "apoio/MouseDeTeste.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <stdexcept>

namespace {

Display* X(void* tela) { return static_cast<Display*>(tela); }

}  // namespace

MouseDeTeste::MouseDeTeste() : tela_(XOpenDisplay(nullptr)) {
  if (!tela_) throw std::runtime_error("não há tela para o mouse de teste");
  int evento, erro, maior, menor;
  if (!XTestQueryExtension(X(tela_), &evento, &erro, &maior, &menor)) {
    XCloseDisplay(X(tela_));
    throw std::runtime_error("a tela não tem a extensão de teste");
  }
}

MouseDeTeste::~MouseDeTeste() { XCloseDisplay(X(tela_)); }

void MouseDeTeste::Mover(int x, int y) {
  XTestFakeMotionEvent(X(tela_), DefaultScreen(X(tela_)), x, y, CurrentTime);
  XSync(X(tela_), False);
}

void MouseDeTeste::Apertar() {
  XTestFakeButtonEvent(X(tela_), Button1, True, CurrentTime);
  XSync(X(tela_), False);
}

void MouseDeTeste::Soltar() {
  XTestFakeButtonEvent(X(tela_), Button1, False, CurrentTime);
  XSync(X(tela_), False);
}

void MouseDeTeste::Clicar() {
  XTestFakeButtonEvent(X(tela_), Button1, True, CurrentTime);
  XTestFakeButtonEvent(X(tela_), Button1, False, CurrentTime);
  XSync(X(tela_), False);
}

std::pair<int, int> MouseDeTeste::OndeEsta(unsigned long janela) {
  int x = 0, y = 0;
  Window filho;
  XTranslateCoordinates(X(tela_), janela, DefaultRootWindow(X(tela_)), 0, 0, &x, &y, &filho);
  return {x, y};
}

std::vector<uint32_t> MouseDeTeste::Pixels(unsigned long janela, int largura, int altura) {
  XImage* imagem = XGetImage(X(tela_), janela, 0, 0, largura, altura, AllPlanes, ZPixmap);
  if (!imagem) return {};
  std::vector<uint32_t> pixels;
  pixels.reserve(static_cast<size_t>(largura) * altura);
  for (int y = 0; y < altura; ++y) {
    for (int x = 0; x < largura; ++x) pixels.push_back(static_cast<uint32_t>(XGetPixel(imagem, x, y) & 0xFFFFFF));
  }
  XDestroyImage(imagem);
  return pixels;
}
