// Whether a process seen from outside has ended: on Linux as the system shows
// it in /proc (a zombie waiting for its parent has ended too), on Windows as
// the system's list of running processes shows it, looked up by the
// executable's name without its extension (the stand-in game's by default).
#pragma once

#include <chrono>
#include <fstream>
#include <string>
#include <string_view>

#include "Plataforma/Processo.hpp"
#include "apoio/Esperar.hpp"

// True while the process exists and has not ended.
inline bool Vivo(int id, [[maybe_unused]] std::string_view nome = "Tessarine") {
#ifdef _WIN32
  for (const auto& processo : Processos::ListarPorNome(nome)) {
    if (processo.Id == id) return true;
  }
  return false;
#else
  std::ifstream stat("/proc/" + std::to_string(id) + "/stat");
  std::string linha;
  if (!std::getline(stat, linha)) return false;
  const size_t fecha = linha.rfind(')');
  if (fecha == std::string::npos || fecha + 2 >= linha.size()) return false;
  const char estado = linha[fecha + 2];
  return estado != 'Z' && estado != 'X';
#endif
}

// True once the process has ended, waiting up to `limite`: a killed process
// dies when the system next schedules it, not at the moment the signal is sent.
inline bool Acabou(int id, std::chrono::steady_clock::duration limite = std::chrono::seconds(10),
                   std::string_view nome = "Tessarine") {
  return EsperarAte([id, nome] { return !Vivo(id, nome); }, limite);
}
