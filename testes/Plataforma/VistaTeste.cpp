// What the system says about a window on a real X server (a virtual one):
// minimized (unmapped, or marked iconic by a window manager that keeps it
// mapped), shown again, and a wait that a notice about the window ends.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "Plataforma/Vista.hpp"
#include "apoio/Esperar.hpp"
#include "apoio/TelaVirtual.hpp"

using namespace std::chrono_literals;

namespace {

// A plain window of the test's own connection, as a window manager or the
// player's clicks would treat it.
class JanelaX {
 public:
  JanelaX() : tela_(XOpenDisplay(nullptr)) {
    janela_ = XCreateSimpleWindow(tela_, DefaultRootWindow(tela_), 0, 0, 320, 200, 0, 0, 0);
    XMapWindow(tela_, janela_);
    XSync(tela_, False);
  }
  ~JanelaX() {
    XDestroyWindow(tela_, janela_);
    XCloseDisplay(tela_);
  }
  void* Alca() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(janela_)); }
  void Mostrar() { XMapWindow(tela_, janela_), XSync(tela_, False); }
  void Esconder() { XUnmapWindow(tela_, janela_), XSync(tela_, False); }
  // WM_STATE as a window manager writes it: the state, then no icon window.
  void Estado(long estado) {
    const Atom wmState = XInternAtom(tela_, "WM_STATE", False);
    long valores[2] = {estado, 0};  // no icon window
    XChangeProperty(tela_, janela_, wmState, wmState, 32, PropModeReplace, reinterpret_cast<unsigned char*>(valores),
                    2);
    XSync(tela_, False);
  }

 private:
  Display* tela_;
  Window janela_;
};

}  // namespace

TEST(Vista, MinimizadaEMostradaDeNovo) {
  TelaVirtual tela;
  JanelaX janela;
  std::unique_ptr<Vista> vista = Vista::Observar(janela.Alca());
  ASSERT_NE(vista, nullptr);
  EXPECT_TRUE(vista->Visivel());
  struct Caso {
    const char* nome;
    std::function<void()> fazer;
    bool visivel;
    bool estragada;  // must be drawn whole again
  };
  const std::vector<Caso> casos = {
      {"escondida", [&] { janela.Esconder(); }, false, false},
      {"mostrada", [&] { janela.Mostrar(); }, true, true},
      {"iconica e ainda mapeada", [&] { janela.Estado(IconicState); }, false, false},
      {"normal de novo", [&] { janela.Estado(NormalState); }, true, true},
  };
  vista->Estragada();  // the first map and exposure
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    caso.fazer();
    EXPECT_TRUE(EsperarAte([&] { return vista->Visivel() == caso.visivel; }, 5s));
    if (caso.estragada) {
      EXPECT_TRUE(EsperarAte([&] { return vista->Estragada(); }, 5s));
    }
    EXPECT_FALSE(vista->Estragada());  // told once
  }
}

// The rest of a hidden window ends when it is shown, not when its time is up.
TEST(Vista, EsperaAcabaQuandoAJanelaVolta) {
  TelaVirtual tela;
  JanelaX janela;
  std::unique_ptr<Vista> vista = Vista::Observar(janela.Alca());
  ASSERT_NE(vista, nullptr);
  janela.Esconder();
  ASSERT_TRUE(EsperarAte([&] { return !vista->Visivel(); }, 5s));
  std::thread mostrar([&] {
    std::this_thread::sleep_for(200ms);
    janela.Mostrar();
  });
  const auto inicio = std::chrono::steady_clock::now();
  while (!vista->Visivel() && std::chrono::steady_clock::now() - inicio < 60s) vista->Esperar(30);
  mostrar.join();
  EXPECT_TRUE(vista->Visivel());
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 20s);
}
