// The manifest reader and its validation, the one gate of every manifest the
// launcher acts on. Whatever it accepts holds only safe paths and valid
// hashes, and reads back the same from the launcher's own writing of it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "Atualizacao/Manifesto.hpp"
#include "fuzz/Exigir.hpp"

namespace {

bool MesmosArquivos(const Manifesto& a, const Manifesto& b) {
  if (a.Arquivos.size() != b.Arquivos.size()) return false;
  for (size_t i = 0; i < a.Arquivos.size(); ++i) {
    const ArquivoDaVersao& x = a.Arquivos[i];
    const ArquivoDaVersao& y = b.Arquivos[i];
    if (x.Caminho != y.Caminho || x.Tamanho != y.Tamanho || x.Sha != y.Sha) return false;
    if (x.Pedacos.size() != y.Pedacos.size()) return false;
    for (size_t j = 0; j < x.Pedacos.size(); ++j) {
      const Pedaco& p = x.Pedacos[j];
      const Pedaco& q = y.Pedacos[j];
      if (p.Sha != q.Sha || p.Tamanho != q.Tamanho || p.Comprimido != q.Comprimido) return false;
    }
  }
  return a.Numero == b.Numero && a.DoJogo == b.DoJogo;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  const std::string_view texto(reinterpret_cast<const char*>(dados), tamanho);
  std::optional<Manifesto> manifesto = Manifesto::DeJson(texto);
  if (!manifesto) return 0;
  for (const ArquivoDaVersao& arquivo : manifesto->Arquivos) {
    Exigir(Manifesto::Seguro(arquivo.Caminho), "caminho aceito é seguro");
    Exigir(Manifesto::ShaValido(arquivo.Sha), "sha aceito é válido");
    for (const Pedaco& pedaco : arquivo.Pedacos) {
      Exigir(pedaco.Baixar() >= 1 && pedaco.Baixar() <= 4'301'783, "pedaço aceito tem tamanho de pedaço");
    }
  }
  Exigir(manifesto->Total() >= 0, "o total de um manifesto aceito cabe em 64 bits");

  std::optional<Manifesto> relido = Manifesto::DeJson(Manifesto::ParaJson(*manifesto));
  Exigir(relido.has_value(), "o manifesto escrito de novo é aceito");
  Exigir(MesmosArquivos(*manifesto, *relido), "o manifesto escrito de novo diz o mesmo");
  return 0;
}
