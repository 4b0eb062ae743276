// Processes: the running executable, and programs started directly (never
// through a shell) with an argument list, a working folder and, where asked,
// pipes for standard input, output and error.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Plataforma/Fluxo.hpp"

namespace Processos {

// Full path of the running executable (empty when the system cannot tell).
std::string CaminhoDoExecutavel();
int IdDoProcesso();

}  // namespace Processos

struct OpcoesDeProcesso {
  std::string Programa;                 // path of the executable
  std::vector<std::string> Argumentos;  // without the program itself
  std::string PastaDeTrabalho;          // empty: the launcher's own
  bool Tubos = false;                   // standard input, output and error as pipes
  bool GrupoProprio = false;            // leader of its own process group (for MatarArvore)
};

// A started child. Destroying the object releases the handle only: the child
// goes on running.
class Processo {
 public:
  // Starts the program; raises a Falha (`FalhaDeArquivo` or `AcessoNegado`,
  // with the system's text) when it cannot be started.
  static std::unique_ptr<Processo> Iniciar(const OpcoesDeProcesso& opcoes);
  ~Processo();
  Processo(const Processo&) = delete;
  Processo& operator=(const Processo&) = delete;

  int Id() const { return id_; }
  // With pipes: the child's standard output and error, and closing its input.
  FluxoDeLeitura& Saida();
  FluxoDeLeitura& Erros();
  void FecharEntrada();
  // Waits at most `limite` for the child to end; true when it has ended.
  bool Esperar(std::chrono::milliseconds limite);
  void Esperar();
  bool Terminou();
  // The exit code of an ended child (128 + signal when a signal ended it).
  int CodigoDeSaida();
  // Kills the child and every process of its group (started with GrupoProprio).
  void MatarArvore();

  struct Tubos;

 private:
  Processo() = default;
  bool Colher(bool bloquear);
  int id_ = 0;
  std::optional<int> codigo_;
  std::unique_ptr<Tubos> tubos_;
};
