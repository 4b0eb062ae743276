// Sets the time with SetFileTime, which takes the 100 ns ticks as they are.
#include <windows.h>

#include <stdexcept>

#include "apoio/HoraDoArquivo.hpp"
#include "apoio/PastaTemporaria.hpp"

namespace fs = std::filesystem;

namespace {

// Ticks from 0001-01-01 to 1601-01-01, where a FILETIME counts from.
constexpr int64_t kTicksAte1601 = 504'911'232'000'000'000;

}  // namespace

void MudarTicksDoArquivo(const fs::path& caminho, int64_t ticks) {
  HANDLE arquivo = CreateFileW(caminho.c_str(), FILE_WRITE_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (arquivo == INVALID_HANDLE_VALUE) throw std::runtime_error("não deu para abrir " + TextoUtf8(caminho));
  const uint64_t desde1601 = static_cast<uint64_t>(ticks - kTicksAte1601);
  FILETIME escrita{static_cast<DWORD>(desde1601), static_cast<DWORD>(desde1601 >> 32)};
  const bool mudou = SetFileTime(arquivo, nullptr, nullptr, &escrita);
  CloseHandle(arquivo);
  if (!mudou) throw std::runtime_error("não deu para mudar a hora de " + TextoUtf8(caminho));
}
