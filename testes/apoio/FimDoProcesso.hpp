// Whether a process seen from outside has ended, as the system shows it in
// /proc: a zombie waiting for its parent has ended too.
#pragma once

#include <chrono>
#include <fstream>
#include <string>

#include "apoio/Esperar.hpp"

// True while the process exists and has not ended.
inline bool Vivo(int id) {
  std::ifstream stat("/proc/" + std::to_string(id) + "/stat");
  std::string linha;
  if (!std::getline(stat, linha)) return false;
  const size_t fecha = linha.rfind(')');
  if (fecha == std::string::npos || fecha + 2 >= linha.size()) return false;
  const char estado = linha[fecha + 2];
  return estado != 'Z' && estado != 'X';
}

// True once the process has ended, waiting up to `limite`: a killed process
// dies when the system next schedules it, not at the moment the signal is sent.
inline bool Acabou(int id, std::chrono::steady_clock::duration limite = std::chrono::seconds(10)) {
  return EsperarAte([id] { return !Vivo(id); }, limite);
}
