#include "apoio/PastaTemporaria.hpp"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

PastaTemporaria::PastaTemporaria() {
  std::random_device aleatorio;
  for (int tentativa = 0; tentativa < 100; ++tentativa) {
    auto nome = "ember-loom-teste-" + std::to_string(aleatorio()) + std::to_string(aleatorio());
    auto caminho = fs::temp_directory_path() / nome;
    // `create_directory` returns false when the folder already exists, so a name in use leads to
    // another try and is never shared. Other errors throw at once.
    if (fs::create_directory(caminho)) {
      caminho_ = caminho;
      return;
    }
  }
  throw std::runtime_error("não deu para criar a pasta temporária do teste");
}

PastaTemporaria::~PastaTemporaria() {
  std::error_code erro;
  // Files made read-only by a test must not keep the folder alive.
  for (auto it = fs::recursive_directory_iterator(caminho_, erro); !erro && it != fs::end(it);
       it.increment(erro)) {
    // Rights are added before the iterator advances, so a subfolder that was closed to its owner
    // can be entered on the next step.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, erro);
  }
  fs::remove_all(caminho_, erro);
}

std::string PastaTemporaria::Texto() const { return TextoUtf8(caminho_); }

fs::path PastaTemporaria::operator/(std::string_view relativo) const { return caminho_ / CaminhoUtf8(relativo); }

fs::path PastaTemporaria::Escrever(std::string_view relativo, std::string_view conteudo) const {
  auto caminho = *this / relativo;
  fs::create_directories(caminho.parent_path());
  EscreverArquivo(caminho, conteudo);
  return caminho;
}

std::string PastaTemporaria::Ler(std::string_view relativo) const { return LerArquivo(*this / relativo); }

fs::path CaminhoUtf8(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string TextoUtf8(const fs::path& caminho) {
  const std::u8string texto = caminho.u8string();
  return std::string(texto.begin(), texto.end());
}

std::string LerArquivo(const fs::path& caminho) {
  std::ifstream arquivo(caminho, std::ios::binary);
  if (!arquivo) throw std::runtime_error("não deu para ler " + TextoUtf8(caminho));
  std::ostringstream tudo;
  tudo << arquivo.rdbuf();
  return tudo.str();
}

void EscreverArquivo(const fs::path& caminho, std::string_view conteudo) {
  std::ofstream arquivo(caminho, std::ios::binary | std::ios::trunc);
  if (!arquivo) throw std::runtime_error("não deu para escrever " + TextoUtf8(caminho));
  arquivo.write(conteudo.data(), static_cast<std::streamsize>(conteudo.size()));
}

std::vector<std::string> LinhasCrLf(const std::string& texto) {
  std::vector<std::string> linhas;
  size_t inicio = 0;
  for (size_t fim; (fim = texto.find("\r\n", inicio)) != std::string::npos; inicio = fim + 2) {
    linhas.push_back(texto.substr(inicio, fim - inicio));
  }
  return linhas;
}

bool Executavel(const fs::path& caminho) {
  return (fs::status(caminho).permissions() & fs::perms::owner_exec) != fs::perms::none;
}
