// Falha: the one error type that crosses the engine's boundary.
//
// Every failure carries a kind, a message (Portuguese when the engine makes it
// itself, the platform's text otherwise), where it arose, and the failures that
// caused it. `NaoEncontrado` is a kind of `FalhaDeArquivo`: test kinds with
// `EhDe`, never by comparing `Tipo()` with `FalhaDeArquivo` alone.
// Immutable once made; safe to read from any thread.
#pragma once

#include <exception>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

enum class TipoDeFalha {
  EnderecoRecusado,  // the origin is not an address the download source accepts
  DadosRecusados,    // content refused: signature, manifest, redirect, wrong bytes
  NaoEncontrado,     // the server has no such file (a kind of FalhaDeArquivo)
  FalhaDeRede,       // an HTTP request failed
  FalhaDeArquivo,    // an input/output failure, a download cut short
  AcessoNegado,      // the system refused access to a file or folder
  Cancelado,         // a cancellation token fired, or a transfer timed out
  Outra,             // anything else: refused input, aggregated failures, bugs
};

std::string_view NomeDoTipo(TipoDeFalha tipo);

class Falha : public std::exception {
 public:
  // Marks a failure in which the system said there was no room left on the
  // disk (or in the user's share of it).
  struct SemEspaco {};
  // Marks a transfer that the connection cut short: a file failure whose
  // cause is the network, not the disk.
  struct ConexaoCaiu {};

  Falha(TipoDeFalha tipo, std::string mensagem,
        std::source_location onde = std::source_location::current());
  Falha(TipoDeFalha tipo, std::string mensagem, SemEspaco,
        std::source_location onde = std::source_location::current());
  Falha(TipoDeFalha tipo, std::string mensagem, ConexaoCaiu,
        std::source_location onde = std::source_location::current());
  Falha(TipoDeFalha tipo, std::string mensagem, std::vector<std::exception_ptr> causas,
        std::source_location onde = std::source_location::current());

  TipoDeFalha Tipo() const { return tipo_; }
  // True when this failure is of kind `tipo`; NaoEncontrado is also FalhaDeArquivo.
  bool EhDe(TipoDeFalha tipo) const;
  // True for a file failure (NaoEncontrado too) or access refused: what the
  // callers that carry on without a file tolerate.
  bool EhDeArquivoOuAcesso() const;
  const std::string& Mensagem() const { return mensagem_; }
  const std::vector<std::exception_ptr>& Causas() const { return causas_; }
  // True when the disk was full: the player must free space, not retry.
  bool FaltouEspaco() const { return faltouEspaco_; }
  // True when the connection cut a transfer short; every other file failure
  // is the local disk's.
  bool CaiuAConexao() const { return caiuAConexao_; }
  const char* what() const noexcept override { return mensagem_.c_str(); }

  // Kind, message, place, then each cause indented below: for log lines.
  std::string TextoCompleto() const;

 private:
  TipoDeFalha tipo_;
  std::string mensagem_;
  std::vector<std::exception_ptr> causas_;
  std::string onde_;
  bool faltouEspaco_ = false;
  bool caiuAConexao_ = false;
};

// The message of any exception (a Falha's message, what() of the others).
std::string MensagemDe(const std::exception_ptr& erro);
// The full text of any exception, for log lines.
std::string TextoCompletoDe(const std::exception_ptr& erro);
// True when `erro` is a Falha of kind `tipo` (with the NaoEncontrado rule).
bool EhFalhaDe(const std::exception_ptr& erro, TipoDeFalha tipo);
// True when `erro` is a Falha in which the disk was full.
bool FaltouEspaco(const std::exception_ptr& erro);
// True when `erro` is a Falha of a transfer that the connection cut short.
bool CaiuAConexao(const std::exception_ptr& erro);
