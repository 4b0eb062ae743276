// A fresh folder under the temporary folder for one test, removed with
// everything in it when the object goes away.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class PastaTemporaria {
 public:
  PastaTemporaria();
  ~PastaTemporaria();
  PastaTemporaria(const PastaTemporaria&) = delete;
  PastaTemporaria& operator=(const PastaTemporaria&) = delete;

  const std::filesystem::path& Caminho() const { return caminho_; }
  // The folder's path as a UTF-8 text, the form the launcher takes.
  std::string Texto() const;
  // Path of `relativo` (UTF-8) inside the folder.
  std::filesystem::path operator/(std::string_view relativo) const;

  // Writes `conteudo` to `relativo`, creating the folders on the way.
  std::filesystem::path Escrever(std::string_view relativo, std::string_view conteudo) const;
  std::string Ler(std::string_view relativo) const;

 private:
  std::filesystem::path caminho_;
};

// The path that a UTF-8 text names. A narrow text given to std::filesystem
// itself is read in the system's code page on Windows, which mangles every
// name outside ASCII.
std::filesystem::path CaminhoUtf8(std::string_view utf8);
// The path as a UTF-8 text.
std::string TextoUtf8(const std::filesystem::path& caminho);

// Whole-file helpers for tests.
std::string LerArquivo(const std::filesystem::path& caminho);
void EscreverArquivo(const std::filesystem::path& caminho, std::string_view conteudo);
// The lines of a text whose every line ends in CR LF, as the launcher writes
// its log, without their breaks (a last line without one left out).
std::vector<std::string> LinhasCrLf(const std::string& texto);
// True when the file's owner may run it.
bool Executavel(const std::filesystem::path& caminho);
