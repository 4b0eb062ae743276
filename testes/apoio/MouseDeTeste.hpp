// A user's mouse on the virtual display: the X server's test extension moves
// the pointer and presses and releases the left button for real, so the
// window under it gets the same events a hand on a mouse would give it. Every
// call reaches the server before it returns. It also reads where a window
// really lies on the screen, and what it shows, from the server.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

class MouseDeTeste {
 public:
  // Connects to the display that DISPLAY names; raises when there is none.
  MouseDeTeste();
  ~MouseDeTeste();
  MouseDeTeste(const MouseDeTeste&) = delete;
  MouseDeTeste& operator=(const MouseDeTeste&) = delete;

  // Puts the pointer at (x, y) of the screen, in pixels.
  void Mover(int x, int y);
  void Apertar();
  void Soltar();
  // A press and its release sent together, as a touchpad's tap comes: the
  // window reads both in one go.
  void Clicar();

  // The screen position of the top-left corner of the X window `janela`.
  std::pair<int, int> OndeEsta(unsigned long janela);
  // The pixels the server shows of the window's top-left `largura` x
  // `altura`, row by row, each 0xRRGGBB; empty when it cannot tell.
  std::vector<uint32_t> Pixels(unsigned long janela, int largura, int altura);

 private:
  void* tela_;
};
