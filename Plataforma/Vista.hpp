// Vista: whether the system shows a window, for a window that draws only when
// its picture changes.
//
// A window that keeps its last picture instead of drawing the same one again
// must know when nobody can see it (minimized, hidden, wholly covered: then
// it draws nothing at all) and when the system has lost part of what it
// showed (uncovered, shown again, moved back onto the screen: then it draws
// at once). The graphics library says neither reliably, so this asks the
// system for the window's own notices.
//
// Belongs to the thread that owns the window; it must end before the window
// closes.
#pragma once

#include <memory>

class Vista {
 public:
  // Watches the open window `janela`, the system's own handle of it; none
  // when this system's display offers no way to.
  static std::unique_ptr<Vista> Observar(void* janela);
  virtual ~Vista() = default;
  Vista(const Vista&) = delete;
  Vista& operator=(const Vista&) = delete;

  // The window can be seen now: shown and not wholly covered.
  virtual bool Visivel() = 0;
  // The system lost part of the window's picture since the last call (or the
  // window was shown again): it must be drawn whole.
  virtual bool Estragada() = 0;
  // Waits at most `segundos`, less when a notice about the window comes.
  virtual void Esperar(double segundos) = 0;

 protected:
  Vista() = default;
};
