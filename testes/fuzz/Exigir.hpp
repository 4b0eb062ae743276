// How a fuzz target states what must hold for any input: a broken promise
// ends the run like a crash, with its reason, so libFuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>

inline void Exigir(bool condicao, const char* promessa) {
  if (condicao) return;
  std::fprintf(stderr, "promessa quebrada: %s\n", promessa);
  std::abort();
}
