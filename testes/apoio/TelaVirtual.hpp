// A virtual X display for window tests: starts Xvfb on a free display number,
// points DISPLAY at it for this process and its children, and ends it again.
// Tests never use a display of their own machine: CI has none, and a
// developer's desktop must not see test windows.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>

class Processo;

class TelaVirtual {
 public:
  // A screen of `largura` x `altura` pixels, 24 bits deep.
  explicit TelaVirtual(int largura = 1920, int altura = 1080);
  ~TelaVirtual();
  TelaVirtual(const TelaVirtual&) = delete;
  TelaVirtual& operator=(const TelaVirtual&) = delete;

  // ":N", the value DISPLAY now holds.
  const std::string& Display() const { return display_; }

 private:
  std::unique_ptr<Processo> servidor_;
  std::string display_;
  std::optional<std::string> antes_;
  std::thread escoamento_;
};
