// Pedaco: one chunk of a release file, published once under the SHA-256 of its
// plain bytes.
//
// A plain data record. `Sha` is absent only after a JSON null was read into it
// (an absent text is an empty optional, distinct from ""); a validated manifest
// never holds one. The derived members are computed on every call.
// Not synchronized: concurrent readers are fine while nobody changes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct Pedaco final {
  std::optional<std::string> Sha = std::string();  // 64 lower-case hexadecimal digits
  int32_t Tamanho = 0;                             // plain size in bytes
  int32_t Comprimido = 0;                          // raw-deflate size; 0: stored plain

  // Bytes stored in the publication and fetched: `Comprimido` when above 0,
  // else `Tamanho`.
  int32_t Baixar() const;
  // The chunk's path in a publication (`Manifesto::CaminhoDoPedaco`); an absent
  // `Sha` counts as empty.
  std::string Caminho() const;
};
