// Sets (or clears) an environment variable for one test and puts back what
// was there before.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

class VariavelDeAmbiente {
 public:
  VariavelDeAmbiente(const char* nome, std::optional<std::string> valor) : nome_(nome) {
    if (const char* antes = std::getenv(nome)) antes_ = antes;
    Definir(valor);
  }
  ~VariavelDeAmbiente() { Definir(antes_); }
  VariavelDeAmbiente(const VariavelDeAmbiente&) = delete;
  VariavelDeAmbiente& operator=(const VariavelDeAmbiente&) = delete;

 private:
  void Definir(const std::optional<std::string>& valor) {
    if (valor) {
      setenv(nome_.c_str(), valor->c_str(), 1);
    } else {
      unsetenv(nome_.c_str());
    }
  }
  std::string nome_;
  std::optional<std::string> antes_;
};
