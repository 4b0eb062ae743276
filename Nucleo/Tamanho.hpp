// Tamanho: the size text that the launcher and the publisher commands show.
// A pure function, safe on any thread.
#pragma once

#include <cstdint>
#include <string>

// KB, MB or GB in multiples of 1024, always with a decimal comma: "812 KB",
// "1,5 MB", "151 MB", "1,3 GB". Exact halves go away from zero; a negative
// size is "0 KB".
std::string Tamanho(int64_t bytes);
