// Progresso: one immutable progress report from the update engine to the
// workflow and the screen. Its phase is one of the phase words below: the
// engine writes them, the workflow and the screen compare them, and the
// headless mode prints them.
// A report sink (`Relator`) may be called from any thread, also from several at
// once; an empty sink means no reports are wanted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct Progresso final {
  // The phases, in the order a run goes through them, and what they count.
  static constexpr const char* kConferindo = "conferindo";  // bytes hashed
  static constexpr const char* kBaixando = "baixando";      // bytes downloaded
  static constexpr const char* kMontando = "montando";      // bytes assembled
  static constexpr const char* kTrocando = "trocando";      // files swapped
  static constexpr const char* kPronto = "pronto";          // 1 of 1

  std::string Fase;                    // phase word; empty in the empty report
  int64_t Feito = 0;                   // amount done in the phase
  int64_t Total = 0;                   // amount of the whole phase
  std::optional<std::string> Arquivo;  // relative path of the file concerned

  bool operator==(const Progresso&) const = default;
  // "Progresso { Fase = baixando, Feito = 10, Total = 20, Arquivo =  }"
  std::string Texto() const {
    return "Progresso { Fase = " + Fase + ", Feito = " + std::to_string(Feito) +
           ", Total = " + std::to_string(Total) + ", Arquivo = " + Arquivo.value_or("") + " }";
  }
};

using Relator = std::function<void(const Progresso&)>;
