// Carimbo: one entry of the game folder's hash cache: a file of exactly this
// size and last-write time had this SHA-256.
//
// A plain data record. `Sha` is absent (empty optional, distinct from "") only
// after a JSON null was read into it.
// Not synchronized: concurrent readers are fine while nobody changes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct Carimbo final {
  int64_t Tamanho = 0;
  // Last-write time in 100-nanosecond ticks (UTC) since 0001-01-01 00:00:00;
  // stored under the JSON name "data".
  int64_t Ticks = 0;
  std::optional<std::string> Sha = std::string();
};
