#include "apoio/HoraDoArquivo.hpp"

#include <chrono>
#include <optional>
#include <stdexcept>

#include "Plataforma/Arquivos.hpp"
#include "apoio/PastaTemporaria.hpp"

namespace fs = std::filesystem;

int64_t TicksDoArquivo(const fs::path& caminho) {
  const std::optional<InfoDeArquivo> info = Arquivos::Info(TextoUtf8(caminho));
  if (!info) throw std::runtime_error("não há arquivo em " + TextoUtf8(caminho));
  return info->Ticks;
}

#ifndef _WIN32
// Ticks from 0001-01-01 to 1970-01-01.
constexpr int64_t kTicksAte1970 = 621'355'968'000'000'000;

// The C++ library of Linux sets nanoseconds.
void MudarTicksDoArquivo(const fs::path& caminho, int64_t ticks) {
  const std::chrono::sys_time<std::chrono::nanoseconds> quando{std::chrono::nanoseconds((ticks - kTicksAte1970) * 100)};
  fs::last_write_time(caminho, fs::file_time_type::clock::from_sys(quando));
}
#endif
