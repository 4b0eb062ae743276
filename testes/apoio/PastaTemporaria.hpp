// A fresh folder under the temporary folder for one test, removed with
// everything in it when the object goes away.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

class PastaTemporaria {
 public:
  PastaTemporaria();
  ~PastaTemporaria();
  PastaTemporaria(const PastaTemporaria&) = delete;
  PastaTemporaria& operator=(const PastaTemporaria&) = delete;

  const std::filesystem::path& Caminho() const { return caminho_; }
  std::string Texto() const { return caminho_.string(); }
  // Path of `relativo` inside the folder.
  std::filesystem::path operator/(std::string_view relativo) const { return caminho_ / relativo; }

  // Writes `conteudo` to `relativo`, creating the folders on the way.
  std::filesystem::path Escrever(std::string_view relativo, std::string_view conteudo) const;
  std::string Ler(std::string_view relativo) const;

 private:
  std::filesystem::path caminho_;
};

// Whole-file helpers for tests.
std::string LerArquivo(const std::filesystem::path& caminho);
void EscreverArquivo(const std::filesystem::path& caminho, std::string_view conteudo);
// True when the file's owner may run it.
bool Executavel(const std::filesystem::path& caminho);
