#include "Nucleo/Tamanho.hpp"

#include <algorithm>

namespace {

// `numerador` / 2^deslocamento rounded to the nearest, halves away from zero
// (the numerador is never negative here).
int64_t Arredondado(__int128 numerador, int deslocamento) {
  return static_cast<int64_t>((numerador + (static_cast<__int128>(1) << (deslocamento - 1))) >> deslocamento);
}

// `bytes` / 2^deslocamento as a double, with one decimal (a comma) or none.
std::string Decimal(int64_t bytes, int deslocamento, bool comDecimal) {
  // Exactly the double's value, so a tie is a tie of the double itself.
  __int128 exato = static_cast<__int128>(static_cast<double>(bytes));
  if (!comDecimal) return std::to_string(Arredondado(exato, deslocamento));
  int64_t decimos = Arredondado(exato * 10, deslocamento);
  return std::to_string(decimos / 10) + "," + std::to_string(decimos % 10);
}

}  // namespace

std::string Tamanho(int64_t bytes) {
  constexpr int64_t kGb = int64_t{1} << 30;
  constexpr int64_t kMb = int64_t{1} << 20;
  if (bytes >= kGb) return Decimal(bytes, 30, true) + " GB";
  if (bytes >= 100 * kMb) return Decimal(bytes, 20, false) + " MB";
  if (bytes >= kMb) return Decimal(bytes, 20, true) + " MB";
  return std::to_string(std::max<int64_t>(bytes / 1024, 0)) + " KB";
}
