#include "Nucleo/Origem.hpp"

#include <simdjson.h>

#include "Atualizacao/Compilacao.hpp"
#include "Atualizacao/FonteHttp.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/Texto.hpp"

bool Origem::EhPasta() const {
  return !Texto::ComecaSemCaixaAscii(Url, "http://") && !Texto::ComecaSemCaixaAscii(Url, "https://");
}

std::unique_ptr<IFonte> Origem::Abrir() const {
  if (EhPasta()) throw Falha(TipoDeFalha::EnderecoRecusado, "A atualização só vem por HTTPS.");
  return std::make_unique<FonteHttp>(Url, 5);
}

std::string Origem::DoEditor() { return std::string(Compilacao::SiteDoEditor) + "/atualizacao/"; }

namespace {

// The "atualizacao" member of launcher.json when it is a non-empty string.
std::optional<std::string> DoLauncherJson(const std::string& pasta) {
  std::string caminho = Caminhos::Juntar(pasta, "launcher.json");
  if (!Arquivos::ExisteArquivo(caminho)) return std::nullopt;
  std::string texto;
  try {
    texto = Arquivos::LerTudo(caminho);
  } catch (const Falha& falha) {
    if (falha.EhDe(TipoDeFalha::FalhaDeArquivo) || falha.EhDe(TipoDeFalha::AcessoNegado))
      return std::nullopt;
    throw;
  }
  if (texto.starts_with("\xEF\xBB\xBF")) texto.erase(0, 3);
  simdjson::dom::parser leitor;
  simdjson::dom::element raiz;
  if (leitor.parse(texto).get(raiz) != simdjson::SUCCESS) return std::nullopt;
  simdjson::dom::object objeto;
  if (raiz.get_object().get(objeto) != simdjson::SUCCESS) return std::nullopt;
  std::string_view valor;
  if (objeto["atualizacao"].get_string().get(valor) != simdjson::SUCCESS || valor.empty())
    return std::nullopt;
  return std::string(valor);
}

}  // namespace

Origem Origem::Achar(const std::string& pasta, const std::optional<std::string>& opcao) {
  if (opcao && !opcao->empty()) return Origem(*opcao);
  if (auto doArquivo = DoLauncherJson(pasta)) return Origem(*doArquivo);
  return Origem(DoEditor());
}

std::string Origem::Texto() const {
  return "Origem { Url = " + Url + ", EhPasta = " + (EhPasta() ? "True" : "False") + " }";
}
