// Leitor: a file open for reading through a buffer of its own. Failures
// raise a Falha as Arquivos.hpp says. One Leitor belongs to one thread at a
// time.
//
// Opening and `Posicionar` are each system's (LeitorLinux.cpp,
// LeitorWindows.cpp); the buffer and the reads are in Leitor.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Plataforma/FluxoDeLeitura.hpp"

class Leitor : public FluxoDeLeitura {
 public:
  explicit Leitor(const std::string& caminho, size_t buffer = 1 << 20);
  ~Leitor() override;
  Leitor(const Leitor&) = delete;
  Leitor& operator=(const Leitor&) = delete;

  size_t Ler(char* destino, size_t maximo) override;
  // Reads exactly `n` bytes; a file that ends earlier fails with
  // `FalhaDeArquivo` (end of file).
  void LerExato(char* destino, size_t n);
  void Posicionar(int64_t posicao);
  const std::string& Caminho() const { return caminho_; }

 private:
  std::string caminho_;
  intptr_t fd_ = -1;  // a descriptor, or a handle where the system has those
  std::unique_ptr<char[]> buffer_;
  size_t capacidade_ = 0, inicio_ = 0, fim_ = 0;
};
