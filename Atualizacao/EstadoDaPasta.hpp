// EstadoDaPasta: the game folder's hash cache "estado.json": the version the
// cache was last saved for and one `Carimbo` per relative file path.
//
// Keys of `Arquivos` compare exactly (case-sensitive, no normalisation). The
// text and the map are absent only after a JSON null was read into them (see
// Mapa.hpp); they are then left out when written again.
// Not synchronized: concurrent readers are fine while nobody changes it.
#pragma once

#include <optional>
#include <string>

#include "Atualizacao/Carimbo.hpp"
#include "Atualizacao/Mapa.hpp"

struct EstadoDaPasta final {
  std::optional<std::string> Versao = std::string();
  Mapa<Carimbo> Arquivos;
};
