// Compressao: chunks are stored as raw deflate streams (no zlib or gzip
// header around them). The publisher deflates, the launcher inflates; both
// sides live here so that the stream format is set in one place. Pure
// functions, safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Compressao {

// Levels of `Deflate`: the fastest, and the library's default (level 6).
inline constexpr int kNivelRapido = 1;
inline constexpr int kNivelPadrao = -1;

// The bytes as one finished raw DEFLATE stream (no header or checksum, a
// 32 KiB window). Raises a Falha when the library refuses the level or fails.
std::string Deflate(std::string_view bytes, int nivel);

// Inflates `bytes` into `simples`, resized to `tamanho`; true only when
// exactly `tamanho` bytes come out and the stream ends there. Invalid data,
// a stream that ends early and one that inflates to more all give false.
bool Inflar(std::string_view bytes, int64_t tamanho, std::string& simples);

}  // namespace Compressao
