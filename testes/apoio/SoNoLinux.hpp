// Test cases whose fixture only Linux can make: on Windows each skips with
// its reason, on Linux it runs as written.
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32
#define SO_NO_LINUX(motivo) GTEST_SKIP() << "só no Linux: " << (motivo)
#else
#define SO_NO_LINUX(motivo) static_cast<void>(0)
#endif

// The reasons, named once.
inline constexpr const char* kSemLigacoes = "a biblioteca de C++ do Windows não cria ligações simbólicas";
inline constexpr const char* kSemFerramentas = "o caso roda as ferramentas de linha de comando do Linux";
