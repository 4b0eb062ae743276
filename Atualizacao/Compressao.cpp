#include "Atualizacao/Compressao.hpp"

#include <zlib.h>

#include <climits>

namespace Compressao {

bool Inflar(std::string_view bytes, int64_t tamanho, std::string& simples) {
  if (tamanho < 0 || bytes.size() > UINT_MAX) return false;

  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  struct Fim {
    z_stream& z;
    ~Fim() { inflateEnd(&z); }
  } fim{z};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());

  simples.resize(static_cast<size_t>(tamanho));
  size_t saiu = 0;
  for (;;) {
    // Once the result is full, one more byte asked for tells whether the
    // stream ends exactly there.
    char alem;
    const bool cheio = saiu == simples.size();
    z.next_out = reinterpret_cast<Bytef*>(cheio ? &alem : simples.data() + saiu);
    z.avail_out = cheio ? 1 : static_cast<uInt>(simples.size() - saiu);
    const uInt livre = z.avail_out;
    int resultado = inflate(&z, Z_NO_FLUSH);
    const size_t n = livre - z.avail_out;
    if (cheio && n > 0) return false;  // inflates to more than the chunk
    saiu += n;
    if (resultado == Z_STREAM_END) return saiu == simples.size();
    // Invalid data, or the input ended before the stream did.
    if (resultado != Z_OK) return false;
  }
}

}  // namespace Compressao
