#include "Plataforma/PastaDeProcesso.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Falha.hpp"
#include "apoio/PastaTemporaria.hpp"

namespace fs = std::filesystem;

// Launchers that start together: each makes and holds its own folder while
// the others clean up the folders that nobody holds. Making one must not fail
// because another's cleanup deleted it before it was held.
TEST(PastaDeProcesso, FeitaEnquantoOutrosLimpam) {
  PastaTemporaria base;
  std::atomic<bool> fim{false};
  std::atomic<int> feitas{0};
  std::vector<std::string> falhas(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      const std::string minha = (base / std::to_string(i)).string();
      try {
        while (!fim) {
          PastaDeProcesso pasta(minha);
          EXPECT_TRUE(fs::is_directory(minha));
          ++feitas;
        }
      } catch (const Falha& falha) {
        falhas[i] = falha.Mensagem();
      }
    });
    threads.emplace_back([&] {
      while (!fim) {
        for (const std::string& nome : Arquivos::Subpastas(base.Texto())) {
          try {
            PastaDeProcesso::ApagarSeLivre((base / nome).string());
          } catch (const Falha&) {
            // A folder made and deleted again under the cleaner's feet.
          }
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  fim = true;
  for (auto& thread : threads) thread.join();
  for (const std::string& falha : falhas) EXPECT_EQ(falha, "");
  EXPECT_GT(feitas.load(), 100);
}

// A held folder survives the cleanup; a free one goes.
TEST(PastaDeProcesso, LimpezaPoupaAPastaPresa) {
  PastaTemporaria base;
  const std::string presa = (base / "presa").string(), livre = (base / "livre").string();
  PastaDeProcesso dona(presa);
  fs::create_directories(livre);
  EXPECT_FALSE(PastaDeProcesso::ApagarSeLivre(presa));
  EXPECT_TRUE(PastaDeProcesso::ApagarSeLivre(livre));
  EXPECT_TRUE(fs::is_directory(presa));
  EXPECT_FALSE(fs::exists(livre));
}
