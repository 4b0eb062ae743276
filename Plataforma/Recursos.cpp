#include "Plataforma/Recursos.hpp"

#include <map>
#include <string>

namespace Recursos {
namespace {

// Made on first use, so that registrations from any object's static
// initialisation find it ready whatever the order of initialisation.
std::map<std::string, std::string_view, std::less<>>& Tabela() {
  static std::map<std::string, std::string_view, std::less<>> tabela;
  return tabela;
}

}  // namespace

std::optional<std::string_view> Achar(std::string_view nome) {
  auto& tabela = Tabela();
  auto achado = tabela.find(nome);
  if (achado == tabela.end()) return std::nullopt;
  return achado->second;
}

void Registrar(std::string_view nome, std::string_view bytes) {
  Tabela().insert_or_assign(std::string(nome), bytes);
}

}  // namespace Recursos
