#include "Atualizacao/Compressao.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>

#include "Plataforma/Falha.hpp"

static_assert(Compressao::kNivelPadrao == Z_DEFAULT_COMPRESSION);

namespace Compressao {

namespace {

// zlib counts in 32-bit units; larger inputs go in slices.
constexpr size_t kFatia = size_t{1} << 30;

}  // namespace

std::string Deflate(std::string_view bytes, int nivel) {
  z_stream fluxo{};
  if (int erro = deflateInit2(&fluxo, nivel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY); erro != Z_OK) {
    if (erro == Z_MEM_ERROR) throw std::bad_alloc();
    throw Falha(TipoDeFalha::Outra, "deflate: nível " + std::to_string(nivel) + " recusado");
  }
  struct Fim {
    z_stream* fluxo;
    ~Fim() { deflateEnd(fluxo); }
  } fim{&fluxo};

  std::string saida;
  saida.resize(deflateBound(&fluxo, static_cast<uLong>(std::min(bytes.size(), kFatia))));
  size_t usado = 0;
  const char* proximo = bytes.data();
  size_t resta = bytes.size();
  for (;;) {
    if (fluxo.avail_in == 0 && resta > 0) {
      const size_t fatia = std::min(resta, kFatia);
      fluxo.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(proximo));
      fluxo.avail_in = static_cast<uInt>(fatia);
      proximo += fatia;
      resta -= fatia;
    }
    if (usado == saida.size()) saida.resize(saida.size() * 2);
    const size_t livre = std::min(saida.size() - usado, kFatia);
    fluxo.next_out = reinterpret_cast<Bytef*>(saida.data() + usado);
    fluxo.avail_out = static_cast<uInt>(livre);
    const int resposta = deflate(&fluxo, resta == 0 ? Z_FINISH : Z_NO_FLUSH);
    usado += livre - fluxo.avail_out;
    if (resposta == Z_STREAM_END) break;
    if (resposta != Z_OK && resposta != Z_BUF_ERROR) {
      throw Falha(TipoDeFalha::Outra, "deflate falhou (" + std::to_string(resposta) + ")");
    }
  }
  saida.resize(usado);
  return saida;
}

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
