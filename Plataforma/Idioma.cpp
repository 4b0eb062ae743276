#include "Plataforma/Idioma.hpp"

#include <string>

namespace Idioma {
namespace {

bool EhLetra(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool EhDigito(char c) { return c >= '0' && c <= '9'; }
char Minuscula(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

std::optional<uint16_t> DoLocal(std::string_view local) {
  // The charset and the variant say nothing about the language.
  std::string_view nome = local.substr(0, local.find_first_of(".@"));
  std::string_view lingua = nome.substr(0, nome.find('_'));
  if (lingua.size() < 2 || lingua.size() > 3) return std::nullopt;
  for (char c : lingua) {
    if (!EhLetra(c)) return std::nullopt;
  }
  std::string pais;
  if (lingua.size() < nome.size()) {
    std::string_view resto = nome.substr(lingua.size() + 1);
    if (resto.empty()) return std::nullopt;
    for (char c : resto) {
      if (!EhLetra(c) && !EhDigito(c)) return std::nullopt;
      pais += Minuscula(c);
    }
  }
  std::string codigo;
  for (char c : lingua) codigo += Minuscula(c);

  if (codigo == "ja") return 0x0411;
  if (codigo == "th") return 0x041E;
  if (codigo == "de") return 0x0407;
  if (codigo == "pt") return pais == "br" ? 0x0416 : 0x0816;
  // The launcher tells apart only the languages it has texts for; every other
  // one is shown in English, so it is reported as English.
  return 0x0409;
}

}  // namespace Idioma
