/*
 * Checks that permission bits bind the body and that its failures, fatal or not, and its
 * exceptions surface in the calling test.
 */
#include "apoio/SemRoot.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "apoio/PastaTemporaria.hpp"

namespace fs = std::filesystem;

namespace {

TEST(SemRoot, CorpoNaoPassaPorCimaDasPermissoes) {
  PastaTemporaria pasta;
  auto trancado = pasta.Escrever("trancado", "segredo");
  // With no permission bits even the owner cannot open the file, so the expectation also holds
  // when the test starts as an ordinary user.
  fs::permissions(trancado, fs::perms::none);
  SemRoot([&] {
    std::ifstream arquivo(trancado);
    EXPECT_FALSE(arquivo.is_open());
  });
}

TEST(SemRoot, FalhasEExcecoesDoCorpoVoltamAoTeste) {
  EXPECT_NONFATAL_FAILURE(SemRoot([] { ADD_FAILURE() << "falhou lá dentro"; }), "falhou lá dentro");
  EXPECT_NONFATAL_FAILURE(SemRoot([] { ASSERT_EQ(1, 2) << "fatal lá dentro"; }), "fatal lá dentro");
  EXPECT_NONFATAL_FAILURE(SemRoot([] { throw std::runtime_error("exceção lá dentro"); }), "exceção lá dentro");
}

}  // namespace
