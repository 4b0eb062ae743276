// VersaoPublicada: the publication pointer "versao.json", written by the
// release generator and read by nothing in the system.
//
// A plain data record; a text is absent (empty optional, distinct from "") only
// when set so, and is then left out when written.
// Not synchronized: concurrent readers are fine while nobody changes it.
#pragma once

#include <optional>
#include <string>

#include "Atualizacao/Jogo.hpp"

struct VersaoPublicada final {
  std::optional<std::string> DoJogo = std::string(Jogo::Identificador);  // "jogo"
  std::optional<std::string> Versao = std::string();
  std::optional<std::string> Data = std::string();
  // SHA-256 of the exact bytes of the publication's "manifesto.json"; "manifesto".
  std::optional<std::string> ShaDoManifesto = std::string();
};
