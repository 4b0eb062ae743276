// Waiting in tests for what another thread or process does, instead of
// sleeping a fixed time: true as soon as `pronto` holds, false after `limite`.
#pragma once

#include <chrono>
#include <thread>

template <class P>
bool EsperarAte(P pronto, std::chrono::steady_clock::duration limite = std::chrono::seconds(10)) {
  const auto fim = std::chrono::steady_clock::now() + limite;
  while (!pronto()) {
    if (std::chrono::steady_clock::now() > fim) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
