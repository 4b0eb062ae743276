// Helpers of the workflow's tests: the stand-in game, processes seen from
// outside, and a recorder of the states that a run shows while it works.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Nucleo/Trabalho.hpp"
#include "apoio/Aleatorio.hpp"
#include "apoio/PastaTemporaria.hpp"

namespace fs = std::filesystem;

inline void PrintTo(EstadoDoLauncher estado, std::ostream* saida) { *saida << NomeDoEstado(estado); }
inline void PrintTo(const Progresso& progresso, std::ostream* saida) { *saida << progresso.Texto(); }

// Puts the stand-in game into `pasta` as "Tessarine.exe" with its script.
inline void PorJogo(const fs::path& pasta, const std::string& roteiro) {
  fs::create_directories(pasta);
  fs::copy_file(JOGO_DE_TESTE, pasta / "Tessarine.exe", fs::copy_options::overwrite_existing);
  EscreverArquivo(pasta / "jogo.txt", roteiro);
}

// True while the process exists and has not ended (a zombie has ended).
inline bool Vivo(int id) {
  std::ifstream stat("/proc/" + std::to_string(id) + "/stat");
  std::string linha;
  if (!std::getline(stat, linha)) return false;
  size_t fecha = linha.rfind(')');
  if (fecha == std::string::npos || fecha + 2 >= linha.size()) return false;
  char estado = linha[fecha + 2];
  return estado != 'Z' && estado != 'X';
}

// True once the process has ended, waiting up to `limite`: a killed process
// dies when the system next schedules it, not at the moment the signal is sent.
inline bool Acabou(int id, std::chrono::milliseconds limite = std::chrono::seconds(5)) {
  auto ate = std::chrono::steady_clock::now() + limite;
  while (Vivo(id)) {
    if (std::chrono::steady_clock::now() >= ate) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Waits until the stand-in game has written its id to `arquivo`.
inline int IdEscrito(const fs::path& arquivo, std::chrono::milliseconds limite = std::chrono::seconds(10)) {
  auto ate = std::chrono::steady_clock::now() + limite;
  while (std::chrono::steady_clock::now() < ate) {
    std::ifstream entrada(arquivo);
    int id = 0;
    if (entrada >> id && id > 0) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "o jogo não escreveu " << arquivo;
  return 0;
}

// What the screen shows of a workflow: its state and both texts.
struct Visto {
  EstadoDoLauncher Estado = EstadoDoLauncher::Conferindo;
  std::string Titulo;
  std::string Detalhe;
  bool operator==(const Visto&) const = default;
};

inline std::ostream& operator<<(std::ostream& saida, const Visto& visto) {
  return saida << NomeDoEstado(visto.Estado) << " \"" << visto.Titulo << "\" \"" << visto.Detalhe << "\"";
}

// Starts a run and records every change of state or text until it has
// ended (the final reading included). `aoVer` sees every reading made.
inline std::vector<Visto> Acompanhar(Trabalho& trabalho, bool verificar,
                                     const std::function<void(const Trabalho::Leitura&)>& aoVer = {}) {
  std::vector<Visto> vistos;
  auto ler = [&] {
    Trabalho::Leitura leitura = trabalho.Ler();
    Visto visto{leitura.Estado, leitura.Titulo, leitura.Detalhe};
    if (vistos.empty() || !(vistos.back() == visto)) vistos.push_back(visto);
    if (aoVer) aoVer(leitura);
  };
  trabalho.Comecar(verificar);
  while (trabalho.Ocupado()) ler();
  if (auto tarefa = trabalho.Tarefa()) tarefa->Esperar();
  ler();
  return vistos;
}
