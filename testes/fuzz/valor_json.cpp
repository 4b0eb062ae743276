// The JSON document reader of launcher.json and of the website's answers.
// What it reads nests at most 64 levels, and every value answers as its kind.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Nucleo/ValorJson.hpp"
#include "Plataforma/Falha.hpp"
#include "fuzz/Exigir.hpp"

namespace {

// The members that the launcher reads anywhere.
constexpr std::string_view kNomes[] = {"atualizacao", "servidores", "id", "nome", "modo", "api",
                                       "ok",          "online",     "discord"};

// Visits what can be reached; `nivel` counts the objects and arrays around `valor`.
void Percorrer(const ValorJson& valor, int nivel) {
  const bool recipiente = valor.Qual() == ValorJson::Tipo::Objeto || valor.Qual() == ValorJson::Tipo::Lista;
  Exigir(nivel + (recipiente ? 1 : 0) <= 64, "no máximo 64 níveis");
  Exigir(valor.Texto().has_value() == (valor.Qual() == ValorJson::Tipo::Texto), "só um texto tem texto");
  if (valor.Inteiro()) Exigir(valor.Qual() == ValorJson::Tipo::Numero, "só um número é inteiro");
  if (valor.Verdadeiro()) Exigir(valor.Qual() == ValorJson::Tipo::Booleano, "só um booleano é verdadeiro");
  if (valor.Qual() != ValorJson::Tipo::Lista) Exigir(valor.Itens().empty(), "só uma lista tem itens");
  for (const ValorJson& item : valor.Itens()) Percorrer(item, nivel + 1);
  for (std::string_view nome : kNomes) {
    if (const ValorJson* membro = valor.Membro(nome)) {
      Exigir(valor.EhObjeto(), "só um objeto tem membros");
      Percorrer(*membro, nivel + 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  const std::string_view texto(reinterpret_cast<const char*>(dados), tamanho);
  try {
    Percorrer(ValorJson::Ler(texto), 0);
  } catch (const Falha& falha) {
    Exigir(falha.Tipo() == TipoDeFalha::DadosRecusados, "um texto recusado é DadosRecusados");
  }
  return 0;
}
