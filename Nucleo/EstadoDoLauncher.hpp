// EstadoDoLauncher: the workflow's state. The numeric order is relied on: the
// two working states are exactly those below `Pronto`. The names are printed
// by the headless mode as spelled here.
#pragma once

#include <cstdint>
#include <string_view>

enum class EstadoDoLauncher : int32_t {
  Conferindo = 0,           // checking (also a workflow that has not run yet)
  Baixando = 1,             // downloading and installing an update
  Pronto = 2,               // the folder matches the latest signed release
  AtualizacaoPendente = 3,  // an update is known and waits
  SemConexao = 4,           // no acceptable release, but the game is installed
  Erro = 5,                 // nothing playable
};

// The state's name as the enumeration spells it ("AtualizacaoPendente").
constexpr std::string_view NomeDoEstado(EstadoDoLauncher estado) {
  switch (estado) {
    case EstadoDoLauncher::Conferindo: return "Conferindo";
    case EstadoDoLauncher::Baixando: return "Baixando";
    case EstadoDoLauncher::Pronto: return "Pronto";
    case EstadoDoLauncher::AtualizacaoPendente: return "AtualizacaoPendente";
    case EstadoDoLauncher::SemConexao: return "SemConexao";
    case EstadoDoLauncher::Erro: return "Erro";
  }
  return "";
}
