// Releases built by hand for the update engine's tests: manifests (and, where
// a test serves them, the published chunk bytes) made straight from a list of
// files, without the release generator, so that a test chooses how its files
// are cut and stored. And what those tests compare a folder with: its game
// files, the paths and hashes a plan names, a plan from nothing.
// Plain functions of their arguments: safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Atualizacao/Manifesto.hpp"
#include "Atualizacao/Plano.hpp"
#include "apoio/PastaTemporaria.hpp"

// Files as (path, bytes), in the order a release lists them.
using ListaDeArquivos = std::vector<std::pair<std::string, std::string>>;

// The entry of a chunk of these bytes, stored in `comprimido` bytes (0: as
// they are).
Pedaco PedacoDe(std::string_view simples, int32_t comprimido = 0);
// The entry of a chunk known by its hash alone: no bytes behind it.
Pedaco UmPedaco(std::string sha, int32_t tamanho, int32_t comprimido = 0);

// A release of these files numbered `numero` (version "numero.0"), cut as
// the release generator cuts them. Its chunks count as stored compressed in
// half their size and one byte, so that `Baixar` differs from `Tamanho`; no
// bytes are published. Read back through its JSON form, as every manifest
// arrives: std::logic_error when that refuses it.
Manifesto Lancamento(const ListaDeArquivos& arquivos, int64_t numero = 2);

// A release with its publication: each file cut into pieces of `corte`
// bytes, a piece published compressed when that makes it smaller.
struct Versao {
  Manifesto manifesto;
  std::map<std::string, std::string> publicados;  // publication path -> bytes
};
Versao Lancar(int64_t numero, const ListaDeArquivos& arquivos, size_t corte = 1000);
// Writes the release's published chunks into `pasta`, where a server serving
// that folder finds them.
void Publicar(const Versao& versao, const PastaTemporaria& pasta);

// The plan for a folder that holds none of the release: every file rebuilt,
// every distinct chunk downloaded. It points into `manifesto`.
Plano DoZero(const Manifesto& manifesto);

// Writes every file into the folder, creating the folders on the way.
void Escrever(const PastaTemporaria& pasta, const ListaDeArquivos& arquivos);
// The game files of the folder (the engine's own folder left out), path ->
// bytes.
std::map<std::string, std::string> ArquivosDoJogo(const PastaTemporaria& pasta);

// The paths of the files and the hashes of the chunks, in their order.
std::vector<std::string> CaminhosDe(const std::vector<const ArquivoDaVersao*>& arquivos);
std::vector<std::string> ShasDe(const std::vector<const Pedaco*>& pedacos);
