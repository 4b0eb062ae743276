// Plano: what an update must do to a game folder, made by
// `Atualizador::Planejar` and carried out by `Atualizador::Aplicar`.
//
// The lists point at records of the manifests that planning was given (remote
// and installed): those manifests must outlive the plan and stay unchanged.
// Not synchronized; one run uses it on one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Atualizacao/ArquivoDaVersao.hpp"
#include "Atualizacao/Pedaco.hpp"

struct Plano final {
  // Files whose local copy is missing or differs, in remote manifest order.
  std::vector<const ArquivoDaVersao*> Mudados;
  // Installed files that the remote release drops and that exist, in installed
  // manifest order and spelling.
  std::vector<std::string> Apagar;
  // Where a chunk's bytes can be read locally: SHA-256 -> (relative path, offset).
  std::unordered_map<std::string, std::pair<std::string, int64_t>> Locais;
  // Chunks to download: each SHA-256 once, in order of first appearance.
  std::vector<const Pedaco*> ParaBaixar;

  bool EmDia() const { return Mudados.empty() && Apagar.empty(); }
  // Bytes to fetch as stored in the publication.
  int64_t BytesParaBaixar() const {
    int64_t soma = 0;
    for (const Pedaco* pedaco : ParaBaixar) soma += pedaco->Baixar();
    return soma;
  }
  // Bytes of the new files to assemble.
  int64_t BytesParaMontar() const {
    int64_t soma = 0;
    for (const ArquivoDaVersao* arquivo : Mudados) soma += arquivo->Tamanho;
    return soma;
  }
};
