/*
 * Checks the text Tamanho gives for a byte count against a table of expected strings. In that
 * table KB values are cut down to a whole number, MB values below 100 MB and GB values carry one
 * decimal after a comma, and larger MB values carry none.
 */
#include "Nucleo/Tamanho.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace {

TEST(Tamanho, KbMbEGbComVirgula) {
  // Pairs straddle the format changes: 104'857'599 still rounds to "100,0 MB", one byte more drops
  // the decimal.
  const std::pair<int64_t, std::string> casos[] = {
      {0, "0 KB"},
      {1023, "0 KB"},
      {1536, "1 KB"},
      {1'048'575, "1023 KB"},
      {1'048'576, "1,0 MB"},
      {1'572'864, "1,5 MB"},
      {104'857'599, "100,0 MB"},
      {104'857'600, "100 MB"},
      {1'073'741'823, "1024 MB"},
      {1'073'741'824, "1,0 GB"},
      {5'368'709'120, "5,0 GB"},
      {-5, "0 KB"},
      // Exact halves go away from zero.
      {1'310'720, "1,3 MB"},                                          // 1.25 MB
      {(int64_t{1} << 30) + (int64_t{1} << 30) / 4, "1,3 GB"},        // 1.25 GB
      {150 * 1'048'576 + 524'288, "151 MB"},                          // 150.5 MB
      {std::numeric_limits<int64_t>::max(), "8589934592,0 GB"},
  };
  for (const auto& [bytes, texto] : casos) EXPECT_EQ(Tamanho(bytes), texto) << bytes;
}

}  // namespace
