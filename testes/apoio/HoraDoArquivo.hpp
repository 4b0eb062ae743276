// The last-write time of a file, read and put back to the tick, so that a
// test can change a file's bytes while its time stays what the hash cache
// saw. std::filesystem cannot do it everywhere: on Windows its C++ library
// sets whole seconds only.
#pragma once

#include <cstdint>
#include <filesystem>

// Ticks as `InfoDeArquivo::Ticks` counts them (100 ns since 0001-01-01 UTC).
int64_t TicksDoArquivo(const std::filesystem::path& caminho);
void MudarTicksDoArquivo(const std::filesystem::path& caminho, int64_t ticks);
