// A report sink for the update engine's tests: keeps every report in the
// order it came, from whichever thread the engine reports on, and reads them
// back whole or by phase.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "Atualizacao/Progresso.hpp"

class Relatos {
 public:
  // The sink to hand to the engine; it must not outlive this object.
  Relator Funcao() {
    return [this](const Progresso& progresso) {
      std::lock_guard trava(mutex_);
      lista_.push_back(progresso);
      if (aoRelatar) aoRelatar(progresso);
    };
  }
  std::vector<Progresso> Todos() const {
    std::lock_guard trava(mutex_);
    return lista_;
  }
  std::vector<Progresso> Da(std::string_view fase) const {
    std::vector<Progresso> deles;
    for (const Progresso& p : Todos()) {
      if (p.Fase == fase) deles.push_back(p);
    }
    return deles;
  }
  // The bytes done of every "baixando" report.
  std::vector<int64_t> Baixados() const {
    std::vector<int64_t> feitos;
    for (const Progresso& p : Da(Progresso::kBaixando)) feitos.push_back(p.Feito);
    return feitos;
  }
  // Runs under the sink's lock, on the reporting thread.
  std::function<void(const Progresso&)> aoRelatar;

 private:
  mutable std::mutex mutex_;
  std::vector<Progresso> lista_;
};
