// The reader of the folder's hash cache, the other record file that comes
// from outside the engine (anyone may write the game folder). A cache that
// reads says the same once written and read again.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "Atualizacao/JsonDoLauncher.hpp"
#include "fuzz/Exigir.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  const std::string_view texto(reinterpret_cast<const char*>(dados), tamanho);
  std::optional<EstadoDaPasta> estado;
  try {
    estado = JsonDoLauncher::LerEstado(texto);
  } catch (const JsonDoLauncher::ErroDeLeitura&) {
    return 0;
  }
  if (!estado) return 0;

  std::optional<EstadoDaPasta> relido = JsonDoLauncher::LerEstado(JsonDoLauncher::Escrever(*estado));
  Exigir(relido.has_value(), "o cache escrito de novo é lido");
  Exigir(relido->Versao.value_or("") == estado->Versao.value_or(""), "a versão volta igual");
  Exigir(relido->Arquivos.size() == estado->Arquivos.size(), "as entradas voltam todas");
  for (const auto& [caminho, carimbo] : estado->Arquivos) {
    auto outro = relido->Arquivos.find(caminho);
    Exigir(outro != relido->Arquivos.end(), "cada entrada volta com a sua chave");
    Exigir(outro->second.Tamanho == carimbo.Tamanho && outro->second.Ticks == carimbo.Ticks &&
               outro->second.Sha.value_or("") == carimbo.Sha.value_or(""),
           "cada entrada volta igual");
  }
  return 0;
}
