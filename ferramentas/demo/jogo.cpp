// The demo's stand-in for the game: says where it runs and what it finds in
// its folder, then ends by itself with exit code 0. Installed as
// "Tessarine.exe" by the demo's release.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <thread>

int main() {
  namespace fs = std::filesystem;
  const fs::path pasta = fs::current_path();
  std::cout << "Tessarine de demonstração aberta em " << pasta.string() << std::endl;
  int arquivos = 0;
  std::uintmax_t bytes = 0;
  for (const auto& item : fs::recursive_directory_iterator(pasta)) {
    // The launcher's own state is not part of the game.
    if (fs::relative(item.path(), pasta).begin()->string() == "atualizacao") continue;
    if (!item.is_regular_file()) continue;
    ++arquivos;
    bytes += item.file_size();
  }
  std::cout << "achei " << arquivos << " arquivos do jogo, " << bytes << " bytes" << std::endl;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::cout << "fechando" << std::endl;
  return 0;
}
