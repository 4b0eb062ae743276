// The window's notices on an X display, read on a connection of our own: the
// server sends the window's map, visibility, exposure and property events to
// every client that asks for them. A window manager that keeps a minimized
// window mapped (for its thumbnails) still marks it iconic in WM_STATE. The X
// library is loaded at run time, as the graphics library loads it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <cstdint>
#include <utility>

#include "Plataforma/Biblioteca.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/Vista.hpp"

namespace {

class VistaX final : public Vista {
 public:
  static std::unique_ptr<Vista> Abrir(Window janela) {
    std::unique_ptr<Biblioteca> x11;
    try {
      x11 = Biblioteca::Abrir("libX11.so.6");
    } catch (const Falha&) {
      return nullptr;
    }
    auto vista = std::unique_ptr<VistaX>(new VistaX(std::move(x11), janela));
    if (!vista->Ligar()) return nullptr;
    return vista;
  }

  ~VistaX() override {
    if (tela_) fechar_(tela_);
  }

  bool Visivel() override {
    Ler();
    return mapeada_ && !coberta_ && !iconica_;
  }

  bool Estragada() override {
    Ler();
    return std::exchange(estragada_, false);
  }

  void Esperar(double segundos) override {
    Ler();
    pollfd espera{conexao_(tela_), POLLIN, 0};
    poll(&espera, 1, static_cast<int>(segundos * 1000));
    Ler();
  }

 private:
  VistaX(std::unique_ptr<Biblioteca> x11, Window janela) : x11_(std::move(x11)), janela_(janela) {}

  bool Ligar() {
    decltype(&XOpenDisplay) abrir;
    decltype(&XSelectInput) escolher;
    decltype(&XGetWindowAttributes) atributos;
    decltype(&XInternAtom) atomo;
    if (!x11_->Funcao("XOpenDisplay", abrir) || !x11_->Funcao("XCloseDisplay", fechar_) ||
        !x11_->Funcao("XSelectInput", escolher) || !x11_->Funcao("XGetWindowAttributes", atributos) ||
        !x11_->Funcao("XPending", pendentes_) || !x11_->Funcao("XNextEvent", proximo_) ||
        !x11_->Funcao("XConnectionNumber", conexao_) || !x11_->Funcao("XInternAtom", atomo) ||
        !x11_->Funcao("XGetWindowProperty", propriedade_) || !x11_->Funcao("XFree", soltar_)) {
      return false;
    }
    tela_ = abrir(nullptr);
    if (!tela_) return false;
    estadoDoGerente_ = atomo(tela_, "WM_STATE", False);
    escolher(tela_, janela_, StructureNotifyMask | VisibilityChangeMask | ExposureMask | PropertyChangeMask);
    // Asked after choosing the events: a change between the two is not lost.
    XWindowAttributes agora{};
    if (!atributos(tela_, janela_, &agora)) return false;
    mapeada_ = agora.map_state != IsUnmapped;
    iconica_ = Iconica();
    return true;
  }

  // WM_STATE says iconic: its first value, a 32-bit state.
  bool Iconica() {
    Atom tipo = None;
    int formato = 0;
    unsigned long quantos = 0, resto = 0;
    unsigned char* dados = nullptr;
    if (propriedade_(tela_, janela_, estadoDoGerente_, 0, 2, False, AnyPropertyType, &tipo, &formato, &quantos,
                     &resto, &dados) != Success) {
      return false;
    }
    const bool iconica = dados && formato == 32 && quantos >= 1 && *reinterpret_cast<long*>(dados) == IconicState;
    if (dados) soltar_(dados);
    return iconica;
  }

  void Ler() {
    while (pendentes_(tela_) > 0) {
      XEvent evento;
      proximo_(tela_, &evento);
      switch (evento.type) {
        case MapNotify:
          mapeada_ = true;
          estragada_ = true;
          break;
        case UnmapNotify:
          mapeada_ = false;
          break;
        case VisibilityNotify:
          coberta_ = evento.xvisibility.state == VisibilityFullyObscured;
          if (!coberta_) estragada_ = true;
          break;
        case Expose:
          estragada_ = true;
          break;
        case PropertyNotify:
          if (evento.xproperty.atom == estadoDoGerente_) {
            const bool antes = iconica_;
            iconica_ = Iconica();
            if (antes && !iconica_) estragada_ = true;
          }
          break;
        default:
          break;
      }
    }
  }

  std::unique_ptr<Biblioteca> x11_;
  const Window janela_;
  Display* tela_ = nullptr;
  decltype(&XCloseDisplay) fechar_ = nullptr;
  decltype(&XPending) pendentes_ = nullptr;
  decltype(&XNextEvent) proximo_ = nullptr;
  decltype(&XConnectionNumber) conexao_ = nullptr;
  decltype(&XGetWindowProperty) propriedade_ = nullptr;
  decltype(&XFree) soltar_ = nullptr;
  Atom estadoDoGerente_ = None;
  bool mapeada_ = true;
  bool iconica_ = false;
  bool coberta_ = false;
  bool estragada_ = false;
};

}  // namespace

std::unique_ptr<Vista> Vista::Observar(void* janela) {
  if (!janela) return nullptr;
  return VistaX::Abrir(static_cast<Window>(reinterpret_cast<uintptr_t>(janela)));
}
