// Escritor: a file open for writing through a buffer of its own, never
// through a link at its name (see Arquivos.hpp). Failures raise a Falha as
// Arquivos.hpp says. One Escritor belongs to one thread at a time.
//
// Opening is each system's (EscritorLinux.cpp, EscritorWindows.cpp); the
// buffer, the writes and the closing are in Escritor.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class Escritor {
 public:
  enum class Modo {
    CriarNovo,       // fails when anything stands at the path
    CriarOuTruncar,  // creates the file or empties an existing one
    Acrescentar,     // creates the file when missing, writes at its end
    // As Acrescentar, for a folder that other users share: anything at the
    // path but a regular file of the current user with no other name (a
    // link, a pipe, someone else's file) is refused with `FalhaDeArquivo`,
    // unless the system refuses access to it first (`AcessoNegado`).
    AcrescentarAoProprio,
  };
  // With `exclusivo`, an advisory lock keeps every other exclusive opener out
  // while this one is open: a second one fails with `FalhaDeArquivo`.
  Escritor(const std::string& caminho, Modo modo, bool exclusivo = false, size_t buffer = 1 << 16);
  ~Escritor();  // closes, ignoring failures; call Fechar to see them
  Escritor(const Escritor&) = delete;
  Escritor& operator=(const Escritor&) = delete;

  void Escrever(std::string_view bytes);
  void Escrever(const char* bytes, size_t n) { Escrever(std::string_view(bytes, n)); }
  // Writes out the buffer and closes the file.
  void Fechar();
  const std::string& Caminho() const { return caminho_; }

 private:
  void Esvaziar();
  std::string caminho_;
  intptr_t fd_ = -1;  // a descriptor, or a handle where the system has those
  std::unique_ptr<char[]> buffer_;
  size_t capacidade_ = 0, usado_ = 0;
};
