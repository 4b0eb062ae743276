// Atualizador: the update engine's work on one game folder, as static
// operations without state of their own:
// - the folder's state files in "atualizacao/": the hash cache "estado.json",
//   the installed manifest "instalado.json" and the chunk store "pedacos";
// - hashing a game file through the cache (`ShaDe`);
// - planning an update against a verified manifest (`Planejar`);
// - carrying the plan out (`Aplicar`): download the missing chunks four at a
//   time, assemble and verify every new file beside the old one, and only then
//   swap them in, so a failure before the swap leaves every game file as it was.
//   A file that becomes a folder of the same name, or a folder that becomes a
//   file, keeps that order: the new folder is assembled whole beside the old
//   file, and a folder that must go loses its old files only in the swap.
//
// Every operation takes the game folder's path and runs on the caller's thread
// (`ShasDe`, and so `Planejar`, read files on threads of their own; `Aplicar`
// downloads, checks and assembles on threads of its own, and makes its
// "montando" reports on the caller's). The cache object and the plan are used
// by one thread at a time. Failures are Falha errors (Plataforma/Falha.hpp).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Atualizacao/EstadoDaPasta.hpp"
#include "Atualizacao/IFonte.hpp"
#include "Atualizacao/Manifesto.hpp"
#include "Atualizacao/Plano.hpp"
#include "Atualizacao/Progresso.hpp"
#include "Plataforma/Cancelamento.hpp"

class Atualizador {
 public:
  // --- the state files and hashing through the cache (Atualizador.cpp) -------

  // game folder / "atualizacao" / "estado.json", "instalado.json", "pedacos".
  static std::string CaminhoDoEstado(const std::string& pasta);
  static std::string CaminhoDoInstalado(const std::string& pasta);
  static std::string CaminhoDosPedacos(const std::string& pasta);

  // The hash cache; an empty one when missing, unreadable or corrupt. Never fails.
  static EstadoDaPasta LerEstado(const std::string& pasta);
  // The installed manifest; absent when missing, unreadable or invalid. Never fails.
  static std::optional<Manifesto> LerInstalado(const std::string& pasta);
  // Write beside the target with ".tmp" and move over it; failures propagate.
  static void GravarEstado(const std::string& pasta, const EstadoDaPasta& estado);
  static void GravarInstalado(const std::string& pasta, const Manifesto& manifesto);
  // Deletes the ".velho" and ".novo" leftovers of the manifest's files.
  static void Limpar(const std::string& pasta, const Manifesto* manifesto);

  // The SHA-256 of a game file, through the cache unless `verificar`; absent
  // when no file stands there. `aoLer` (may be empty) gets each block's size.
  static std::optional<std::string> ShaDe(const std::string& pasta, const std::string& relativo,
                                          EstadoDaPasta& estado, bool verificar,
                                          const std::function<void(int64_t)>& aoLer);
  // `ShaDe` of every path, up to four files read at once, with the same
  // results, cache entries and failure as calling it on each path in turn.
  // `aoLer` gets (index of the path, block size) on the caller's thread, in
  // the order those calls would have made.
  static std::vector<std::optional<std::string>> ShasDe(const std::string& pasta,
                                                        const std::vector<std::string>& relativos,
                                                        EstadoDaPasta& estado, bool verificar,
                                                        const std::function<void(size_t, int64_t)>& aoLer);

  // --- planning (AtualizadorPlanejar.cpp) ------------------------------------

  // Compares the folder with `remoto` and makes the plan (reports "conferindo").
  // `instalado` may be null. Changes nothing on disk; updates `estado` in memory.
  static Plano Planejar(const Manifesto& remoto, const std::string& pasta, const Manifesto* instalado,
                        EstadoDaPasta& estado, bool verificar, const Relator& relator);

  // --- application (AtualizadorAplicar.cpp) ----------------------------------

  // Carries out `plano` (made from `remoto` for `pasta`): the steps in turn,
  // each a mechanism in a source of its own (Atualizacao/Etapas.hpp).
  static void Aplicar(const Plano& plano, const Manifesto& remoto, const std::string& pasta,
                      IFonte& fonte, EstadoDaPasta& estado, const Relator& relator,
                      const Cancelamento& cancelamento);

  // --- the chunk store (AtualizadorBaixar.cpp, with the download) ------------

  // Bytes of the plan's chunks that the chunk store already holds.
  static int64_t JaBaixado(const Plano& plano, const std::string& pasta);
  // The store path of a chunk as transferred: SHA-256 + ".z" or ".bruto".
  static std::string Guardado(const std::string& loja, const Pedaco& pedaco);
  // The chunk's plain bytes from its transferred bytes; absent when they do not
  // inflate to exactly `Pedaco::Tamanho` bytes.
  static std::optional<std::string> Desempacotar(std::string_view bytes, const Pedaco& pedaco);
  // True when the bytes have the chunk's size and SHA-256.
  static bool Confere(std::string_view bytes, const Pedaco& pedaco);
};
