// Cronometro: a monotonic stopwatch, started when made. Safe to read from any thread.
#pragma once

#include <chrono>

class Cronometro {
 public:
  Cronometro() : inicio_(std::chrono::steady_clock::now()) {}
  // Seconds since the start, with fractions.
  double Segundos() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio_).count();
  }

 private:
  std::chrono::steady_clock::time_point inicio_;
};
