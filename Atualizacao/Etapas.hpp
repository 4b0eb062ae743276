// Etapas: the three mechanisms that carry out a plan, for the sources of
// `Atualizador::Aplicar` only (AtualizadorAplicar.cpp runs them in turn, as
// Atualizador.hpp says): the download into the chunk store, the assembly of
// every new file beside the old one, and the swap. Each section below names
// the file that defines it. Every one runs on the caller's thread (the
// download and the assembly start threads of their own and end them before
// they return), raises a Falha (Plataforma/Falha.hpp) on failure, and, where
// it takes the run token, `Cancelado` once it fires.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Atualizacao/ArquivoDaVersao.hpp"
#include "Atualizacao/EstadoDaPasta.hpp"
#include "Atualizacao/IFonte.hpp"
#include "Atualizacao/Manifesto.hpp"
#include "Atualizacao/Pedaco.hpp"
#include "Atualizacao/Plano.hpp"
#include "Atualizacao/Progresso.hpp"
#include "Plataforma/Cancelamento.hpp"
#include "Plataforma/Falha.hpp"

namespace Etapas {

// --- what the mechanisms share (defined here) --------------------------------

// The size of the read and write buffers of the chunk store and of the assembly.
inline constexpr size_t kBloco = 1 << 20;

// A chunk as messages name it: the start of its SHA-256.
inline std::string Curto(const Pedaco& pedaco) { return pedaco.Sha.value_or("").substr(0, 12); }

// Runs `acao`, ignoring the file failures that a deletion of leftovers may meet.
template <class F>
void Tolerando(F&& acao) {
  try {
    acao();
  } catch (const Falha& falha) {
    if (!falha.EhDeArquivoOuAcesso()) throw;
  }
}

// One report, unless no reports are wanted.
inline void Relatar(const Relator& relator, std::string fase, int64_t feito, int64_t total,
                    std::optional<std::string> arquivo = std::nullopt) {
  if (relator) relator(Progresso{std::move(fase), feito, total, std::move(arquivo)});
}

// --- the download (AtualizadorBaixar.cpp) ------------------------------------

// Makes the store `loja` a folder of its own, reports ("baixando") the bytes
// of the plan's chunks that it holds already, and brings the others into it:
// four downloads at a time, each chunk checked against the manifest (and
// downloaded once more when it came wrong) before it is stored under its
// SHA-256. The first failure stops the rest and is raised once they have
// ended; a fired run token wins over it.
void Baixar(const Plano& plano, const std::string& loja, IFonte& fonte, const Relator& relator,
            const Cancelamento& cancelamento);

// --- the assembly (AtualizadorMontar.cpp) ------------------------------------

// Assembles every file of the plan at its place in `novos` (in plan order)
// from local sources and the stored chunks, a few files at once, and checks
// each against the manifest. The "montando" reports come out on the caller's
// thread in the order and with the counts of one file after another.
void MontarTodos(const Plano& plano, const std::vector<std::string>& novos, const std::string& pasta,
                 const std::string& loja, const Relator& relator, const Cancelamento& cancelamento);

// --- the swap (AtualizadorTrocar.cpp) ----------------------------------------

// A release may turn a file into a folder of the same name ("sub" becomes
// "sub/config.ini") or a folder into a file. Neither can stand beside the
// other, so around such a path the order changes, and only there:
// - a file (or link) where the release wants a folder stays until the swap;
//   the new files below it are assembled in a whole new copy of the folder
//   beside it, "sub.novo/…", which the swap exchanges with it in one step;
// - a folder where the release wants a file keeps the release's old files
//   until the swap, which deletes them and then the folder before the new
//   file moves in. A folder that holds anything else (the player's own
//   files) stops the update before the first swap, every game file as it was.
struct Lugares {
  // Where each file of the plan is assembled, in plan order.
  std::vector<std::string> Novos;
  // For each file: the path (relative) that must give way to a folder of
  // its path, or empty.
  std::vector<std::string> Bloqueios;
};

// Where the plan's files are assembled in `pasta`; refuses a release that
// lists the name a folder's new copy would take.
Lugares AcharLugares(const Plano& plano, const Manifesto& remoto, const std::string& pasta);
// Removes what an earlier run left where the new copies of folders are
// assembled, so that nothing but this release's files goes in with them.
void LimparCopiasDePastas(const Lugares& lugares, const std::string& pasta);
// Before the first swap: a folder that must give way to a file may hold
// nothing but files that the plan deletes (links, which go alone, and empty
// folders aside). Anything else is the player's, and stops the update here.
void ConferirPastasQueSaem(const Plano& plano, const std::string& pasta);
// New copy in, the old file or folder out first; the cache learns the new
// file. `bloqueio` is the file's entry of `Lugares::Bloqueios`; a file below
// a folder that replaces a file is already in place once that folder is,
// which `pastasTrocadas` remembers from file to file.
void Trocar(const ArquivoDaVersao& arquivo, const std::string& bloqueio, const Plano& plano,
            const std::string& pasta, std::unordered_set<std::string>& pastasTrocadas, EstadoDaPasta& estado);

}  // namespace Etapas
