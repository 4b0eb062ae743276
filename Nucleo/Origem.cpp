/*
 * Settles which address a game folder's updates come from and opens a download source on it.
 * `Achar` takes the first text that is not empty, from the option, then launcher.json, then the
 * fixed endpoint. The address is not checked at that point: a bad one only fails later, in
 * `Abrir`.
 */
#include "Nucleo/Origem.hpp"

#include "Atualizacao/Compilacao.hpp"
#include "Atualizacao/FonteHttp.hpp"
#include "Atualizacao/Jogo.hpp"
#include "Nucleo/ValorJson.hpp"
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
  std::string caminho = Caminhos::Juntar(pasta, Jogo::LauncherJson);
  if (!Arquivos::ExisteArquivo(caminho)) return std::nullopt;
  std::string texto;
  try {
    // A stray byte elsewhere in the file costs that character, not the file.
    texto = Texto::Utf8Corrigido(Arquivos::LerTudo(caminho, Origem::kMaiorLauncherJson));
  } catch (const Falha& falha) {
    // File, access and refused-data failures count as no address given, so `Achar` goes on to the
    // endpoint; any other kind reaches the caller.
    if (falha.EhDeArquivoOuAcesso() || falha.EhDe(TipoDeFalha::DadosRecusados))
      return std::nullopt;
    throw;
  }
  // A UTF-8 byte order mark is no part of the JSON text, so its three bytes are dropped before
  // parsing.
  if (texto.starts_with("\xEF\xBB\xBF")) texto.erase(0, 3);
  std::optional<ValorJson> raiz;
  try {
    raiz = ValorJson::Ler(texto);
  } catch (const Falha& falha) {
    if (falha.EhDe(TipoDeFalha::DadosRecusados)) return std::nullopt;
    throw;
  }
  const ValorJson* atualizacao = raiz->Membro("atualizacao");
  std::optional<std::string> valor = atualizacao ? atualizacao->Texto() : std::nullopt;
  // A missing member, one that yields no text and an empty string all end alike, with the
  // endpoint.
  if (!valor || valor->empty()) return std::nullopt;
  return valor;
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
