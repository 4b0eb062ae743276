// Ponteiro: the pointing device as the system sees it, for one window.
//
// A graphics library that reads the mouse once a frame knows the pointer only
// relative to its window as of the pointer's last movement (stale once the
// window itself moves), and the buttons only as they are when it looks (a
// press released before the next frame leaves no trace). This asks the
// system instead: where the pointer is on the screen now, and every press and
// release of the main button that the system delivered to the window, in
// their order, each where it happened.
//
// Belongs to the thread that owns the window; it must end before the window
// closes.
#pragma once

#include <memory>
#include <optional>
#include <vector>

class Ponteiro {
 public:
  struct Ponto {
    int X = 0;
    int Y = 0;
    bool operator==(const Ponto&) const = default;
  };
  // A press (or a release) of the main button, in window pixels.
  struct Aperto {
    bool Apertou = false;
    Ponto Onde;
    bool operator==(const Aperto&) const = default;
  };

  // Watches the pointer for the open window `janela`, the system's own handle
  // of it; none when this system's display offers no way to.
  static std::unique_ptr<Ponteiro> Observar(void* janela);
  virtual ~Ponteiro() = default;
  Ponteiro(const Ponteiro&) = delete;
  Ponteiro& operator=(const Ponteiro&) = delete;

  // The pointer on the screen, in pixels; none when it cannot be read now.
  virtual std::optional<Ponto> NaTela() = 0;
  // The presses and releases delivered since the last call, oldest first;
  // always empty where the system cannot report them.
  virtual std::vector<Aperto> Apertos() = 0;

 protected:
  Ponteiro() = default;
};
