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
#include <string_view>
#include <thread>
#include <vector>

#include "Nucleo/TextosDoTrabalho.hpp"
#include "Nucleo/Trabalho.hpp"
#include "apoio/Aleatorio.hpp"
#include "apoio/Esperar.hpp"
#include "apoio/FimDoProcesso.hpp"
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

// A build of the stand-in game for publishing: "Tessarine.exe" and one data
// file of one chunk, "dados/a.bin", of pseudo-random bytes from `semente`.
inline void PorBuildDoJogo(const fs::path& build, uint64_t semente) {
  fs::create_directories(build / "dados");
  fs::copy_file(JOGO_DE_TESTE, build / "Tessarine.exe", fs::copy_options::overwrite_existing);
  EscreverArquivo(build / "dados" / "a.bin", Aleatorio(200'000, semente));
}

// Waits until the stand-in game has written its id to `arquivo`.
inline int IdEscrito(const fs::path& arquivo, std::chrono::milliseconds limite = std::chrono::seconds(10)) {
  int id = 0;
  if (EsperarAte([&] {
        std::ifstream entrada(arquivo);
        return entrada >> id && id > 0;
      }, limite)) {
    return id;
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

// Whether the screen can translate `texto` as a workflow headline or detail:
// empty, one of `TextosDoTrabalho`, or one of its size details filled in.
inline bool EhTextoDoTrabalho(std::string_view texto) {
  if (texto.empty()) return true;
  for (std::string_view modelo : TextosDoTrabalho::Todos) {
    if (texto == modelo) return true;
    const size_t marca = modelo.find("{0}");
    if (marca == std::string_view::npos) continue;
    const std::string_view prefixo = modelo.substr(0, marca), sufixo = modelo.substr(marca + 3);
    if (texto.size() > prefixo.size() + sufixo.size() && texto.starts_with(prefixo) && texto.ends_with(sufixo)) {
      return true;
    }
  }
  return false;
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
