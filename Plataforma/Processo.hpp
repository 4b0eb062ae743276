// Processes: the running executable, the processes of this machine by name,
// and programs started directly (never through a shell) with an argument
// list, a working folder and, where asked, pipes for standard input, output
// and error.
//
// A `Processo` is used by one thread at a time, except that its two output
// streams may each be read by a thread of its own meanwhile.
//
// Each system's calls are in ProcessoLinux.cpp and ProcessoWindows.cpp;
// `Esperar`, `Terminou` and `CodigoDeSaida`, the same on both, are in
// Processo.cpp.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Plataforma/FluxoDeLeitura.hpp"

// A process found on the machine: its identifier and its executable's path.
struct InfoDeProcesso {
  int Id = 0;
  std::string Caminho;
};

namespace Processos {

// Full path of the running executable, as it was when the program started
// (empty when the system cannot tell).
std::string CaminhoDoExecutavel();
int IdDoProcesso();
// The arguments this process was started with, without the program itself.
std::vector<std::string> Argumentos();
// The processes whose executable's file name without its extension is `nome`,
// compared as the system compares file names ("Tessarine" finds "Tessarine.exe"
// and "Tessarine"; on Windows also "tessarine.exe", on Linux not).
// A process whose executable cannot be read, or that ended meanwhile, is left out.
std::vector<InfoDeProcesso> ListarPorNome(std::string_view nome);

// Hands `endereco` to the desktop's default handler (on Windows the shell's
// own; on Linux xdg-open, found on PATH, as one argument, never through a
// shell); does not wait for it. Raises a `FalhaDeArquivo` (or `AcessoNegado`)
// when the handler cannot be started.
void AbrirEndereco(const std::string& endereco);

}  // namespace Processos

struct OpcoesDeProcesso {
  std::string Programa;                 // path of the executable
  // Without the program itself. Each arrives in the child as one argument,
  // exactly as given (on Windows quoted by the C runtime's rules).
  std::vector<std::string> Argumentos;
  std::string PastaDeTrabalho;          // empty: the launcher's own
  // Standard input, output and error as pipes (on Windows without a console
  // window of its own). Such a child ignores SIGPIPE: a write after its
  // reader has gone fails (EPIPE) instead of ending it. Starting one makes
  // this process ignore SIGPIPE too, for good. (Windows has no such signal.)
  bool Tubos = false;
  // The child and whatever it starts form a group that MatarArvore ends as a
  // whole: on Linux the child leads a process group of its own, on Windows
  // it runs in a job object of its own.
  bool GrupoProprio = false;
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
  // The exit code of an ended child (128 + signal when a signal ended it; on
  // Windows a child that MatarArvore ended gives 128 + 9 too, as SIGKILL does).
  int CodigoDeSaida();
  // Kills the child and every process of its group (started with GrupoProprio;
  // otherwise the child alone). Nothing left to kill is no failure; a refusal
  // of the system raises `AcessoNegado`.
  void MatarArvore();

  struct Tubos;
  struct Sistema;  // what the system keeps for the child (its handles)

 private:
  Processo() = default;
  bool Colher(bool bloquear);
  int id_ = 0;
  bool grupo_ = false;  // leader of its own group: MatarArvore signals the group
  std::optional<int> codigo_;
  std::unique_ptr<Tubos> tubos_;
  std::unique_ptr<Sistema> sistema_;
};
