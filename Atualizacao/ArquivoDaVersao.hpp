// ArquivoDaVersao: one file of a release: its path under the game folder, size,
// SHA-256 and the chunks whose plain bytes, concatenated in order, are the file.
//
// A plain data record. Texts are absent (empty optional, distinct from "") and
// `Pedacos` or one of its elements absent only after a JSON null was read into
// them (see Lista.hpp); a validated manifest holds none of these.
// Not synchronized: concurrent readers are fine while nobody changes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Atualizacao/Lista.hpp"
#include "Atualizacao/Pedaco.hpp"

struct ArquivoDaVersao final {
  std::optional<std::string> Caminho = std::string();  // relative, '/'-separated
  int64_t Tamanho = 0;
  std::optional<std::string> Sha = std::string();  // of the whole file
  Lista<Pedaco> Pedacos;                           // empty for an empty file
};
