// Compressao: chunks are stored as raw deflate streams (no zlib or gzip
// header around them). Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Compressao {

// Inflates `bytes` into `simples`, resized to `tamanho`; true only when
// exactly `tamanho` bytes come out and the stream ends there. Invalid data,
// a stream that ends early and one that inflates to more all give false.
bool Inflar(std::string_view bytes, int64_t tamanho, std::string& simples);

}  // namespace Compressao
