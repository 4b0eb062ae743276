// Inflation of a transferred chunk: any bytes, as a compressed chunk of any
// size that a manifest allows. Input: three bytes giving the chunk's plain
// size (modulo 4 MiB, plus 1), then the stored bytes. What inflates does so
// to exactly that size, and deflating it again inflates back to it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Atualizacao/Atualizador.hpp"
#include "Atualizacao/Gerador.hpp"
#include "fuzz/Exigir.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  if (tamanho < 3) return 0;
  Pedaco pedaco;
  pedaco.Tamanho = static_cast<int32_t>((dados[0] | dados[1] << 8 | dados[2] << 16) % 4'194'304 + 1);
  const std::string_view guardado(reinterpret_cast<const char*>(dados) + 3, tamanho - 3);
  pedaco.Comprimido = static_cast<int32_t>(std::max<size_t>(guardado.size(), 1));

  std::optional<std::string> simples = Atualizador::Desempacotar(guardado, pedaco);
  if (!simples) return 0;
  Exigir(simples->size() == static_cast<size_t>(pedaco.Tamanho), "inflado tem o tamanho do pedaço");
  std::optional<std::string> outra = Atualizador::Desempacotar(Gerador::Deflate(*simples, 1), pedaco);
  Exigir(outra == simples, "comprimido de novo infla igual");
  return 0;
}
