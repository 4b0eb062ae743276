// What a child process's handle does the same on every system, built on
// the system's own `Colher` (ProcessoLinux.cpp, ProcessoWindows.cpp).
#include "Plataforma/Processo.hpp"

#include <string>

#include "Plataforma/Falha.hpp"

void Processo::Esperar() { Colher(true); }

bool Processo::Terminou() { return Colher(false); }

int Processo::CodigoDeSaida() {
  if (!Colher(false)) throw Falha(TipoDeFalha::Outra, "o processo " + std::to_string(id_) + " ainda não terminou");
  return *codigo_;
}
