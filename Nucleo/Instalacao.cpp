#include "Nucleo/Instalacao.hpp"

#include <optional>

#include "Atualizacao/Jogo.hpp"
#include "Nucleo/Origem.hpp"
#include "Nucleo/Registro.hpp"
#include "Plataforma/Ambiente.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Atalhos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/Pastas.hpp"
#include "Plataforma/Processo.hpp"
#include "Plataforma/Texto.hpp"

namespace {

constexpr std::string_view kNomeAtual = "Ember Loom";
constexpr std::string_view kNomeAntigo = "Vendrale Online";

// Copies `de` to `para` through "<para>.tmp" beside it, then moves the copy
// in (over an existing file only with `substituir`). A copy cut short (a full
// disk, the process ended) never stands at the final name, and whatever stood
// there is left as it was when anything fails.
void CopiarPorTemporario(const std::string& de, const std::string& para, bool substituir) {
  const std::string temporario = para + ".tmp";
  try {
    // A leftover of an earlier try goes first; so does a link there, which
    // the copy would otherwise follow.
    Arquivos::Apagar(temporario);
    Arquivos::Copiar(de, temporario);
    Arquivos::Mover(temporario, para, substituir);
  } catch (...) {
    try {
      Arquivos::Apagar(temporario);
    } catch (const Falha&) {
      // Left for the next try, which deletes it first.
    }
    throw;
  }
}

// A shortcut standing at `caminho`: the file exists.
bool Existe(const std::string& caminho) { return Arquivos::ExisteArquivo(caminho); }

// The log lines after the shortcut steps: an installation names each
// current-name shortcut that is missing, with what went wrong (`erros`); a
// migration says what each folder holds now.
void RelatarAtalhos(const std::vector<std::string>& pastas, bool criar, std::string_view erros) {
  if (criar) {
    for (const auto& atalhos : pastas) {
      std::string atual = Caminhos::Juntar(atalhos, Instalacao::kAtalho);
      if (!Existe(atual)) Registro::Escrever("atalho não ficou: " + atual + " " + std::string(Texto::AparadoAscii(erros)));
    }
    return;
  }
  std::string linha = "atalhos trocados: ";
  for (size_t i = 0; i < pastas.size(); ++i) {
    if (i > 0) linha += "; ";
    linha += pastas[i] + ": ";
    linha += std::string(kNomeAtual) + " " + (Existe(Caminhos::Juntar(pastas[i], Instalacao::kAtalho)) ? "sim" : "não");
    linha += ", ";
    linha += std::string(kNomeAntigo) + " " + (Existe(Caminhos::Juntar(pastas[i], Instalacao::kAtalhoAntigo)) ? "sim" : "não");
  }
  Registro::Escrever(linha);
}

}  // namespace

std::string Instalacao::Executavel() {
  std::string caminho = Processos::CaminhoDoExecutavel();
  if (caminho.empty()) throw Falha(TipoDeFalha::FalhaDeArquivo, "o sistema não diz onde está o executável do launcher");
  return caminho;
}

bool Instalacao::EhPastaDeJogo(const std::string& pasta) {
  return Arquivos::ExisteArquivo(Caminhos::Juntar(pasta, Jogo::Executavel)) ||
         Arquivos::ExisteArquivo(Caminhos::Juntar(pasta, Jogo::LauncherJson)) ||
         Arquivos::ExistePasta(Caminhos::Juntar(pasta, Jogo::PastaDoMotor));
}

std::pair<bool, int> Instalacao::Garantir() {
  const std::string executavel = Executavel();
  const std::string propria = Caminhos::Pai(executavel);
  if (EhPastaDeJogo(propria)) return {false, 0};

  std::string alvo;
  if (auto escolhido = Ambiente::Valor("TESS_INSTALAR_EM")) {
    alvo = *escolhido;
  } else {
    alvo = Caminhos::Juntar(Caminhos::Juntar(Pastas::DadosLocais(), "Programs"), kNomeAtual);
  }
  // An installation made under the former name is taken over in place.
  std::string pai = Caminhos::Pai(Caminhos::SemBarrasNoFim(Caminhos::Completo(alvo)));
  std::string antiga = Caminhos::Juntar(pai.empty() ? alvo : pai, kNomeAntigo);
  if (!EhPastaDeJogo(alvo) && EhPastaDeJogo(antiga)) alvo = antiga;

  if (MesmaPasta(propria, alvo)) {
    MarcarPasta(alvo);
    return {false, 0};
  }

  Arquivos::CriarPasta(alvo);
  std::string instalado = Caminhos::Juntar(alvo, kExecutavel);
  try {
    CopiarPorTemporario(executavel, instalado, true);
  } catch (const Falha& falha) {
    // Typically the installed launcher is running: go on with that copy,
    // which the failed copy has left untouched.
    if (!falha.EhDeArquivoOuAcesso() || !Arquivos::ExisteArquivo(instalado)) throw;
    Registro::Escrever("instalar: " + falha.Mensagem());
  }
  MarcarPasta(alvo);
  if (!Ambiente::Ligado("TESS_SEM_ATALHOS")) Atalhos(PastasDosAtalhos(), alvo, instalado, true);
  Registro::Escrever("instalado em " + alvo);
  if (Ambiente::Ligado("TESS_NAO_ABRIR")) return {true, 0};

  OpcoesDeProcesso opcoes;
  opcoes.Programa = instalado;
  opcoes.PastaDeTrabalho = alvo;
  // Not waited for: the copy finds its folder marked and runs in place.
  Processo::Iniciar(opcoes);
  return {true, 0};
}

void Instalacao::MarcarPasta(const std::string& pasta) {
  std::string caminho = Caminhos::Juntar(pasta, Jogo::LauncherJson);
  if (Arquivos::ExisteArquivo(caminho)) return;
  std::string endereco;
  for (char c : Origem::DoEditor()) {
    if (c == '"' || c == '\\') endereco += '\\';
    endereco += c;
  }
  try {
    Arquivos::GravarTudo(caminho, "{\"atualizacao\": \"" + endereco + "\"}\r\n");
  } catch (const Falha& falha) {
    if (!falha.EhDeArquivoOuAcesso()) throw;
    Registro::Escrever("launcher.json: " + falha.Mensagem());
  }
}

std::vector<std::string> Instalacao::PastasDosAtalhos() {
  if (auto raiz = Ambiente::Valor("TESS_ATALHOS_EM")) {
    return {Caminhos::Juntar(*raiz, "Desktop"), Caminhos::Juntar(*raiz, "Programs")};
  }
  return {Pastas::AreaDeTrabalho(), Pastas::ProgramasDoMenu()};
}

bool Instalacao::MesmaPasta(const std::string& a, const std::string& b) {
  return Texto::IguaisSemCaixa(Caminhos::SemBarrasNoFim(Caminhos::Completo(a)), Caminhos::SemBarrasNoFim(Caminhos::Completo(b)));
}

void Instalacao::Migrar(const std::string& pasta) {
  try {
    if (Ambiente::Ligado("TESS_SEM_ATALHOS")) return;
    auto pastas = PastasDosAtalhos();
    bool algum = false;
    for (const auto& atalhos : pastas) algum = algum || Existe(Caminhos::Juntar(atalhos, kAtalhoAntigo));
    if (!algum) return;
    std::string executavel = Caminhos::Juntar(pasta, kExecutavel);
    if (!Arquivos::ExisteArquivo(executavel)) CopiarPorTemporario(Executavel(), executavel, false);
    Atalhos(pastas, pasta, executavel, false);
  } catch (const Falha& falha) {
    if (!falha.EhDeArquivoOuAcesso()) throw;
    Registro::Escrever("migrar os atalhos: " + falha.Mensagem());
  }
}

void Instalacao::Atalhos(const std::vector<std::string>& pastas, const std::string& pasta,
                         const std::string& executavel, bool criar) {
  PedidoDeAtalhos pedido;
  pedido.Pastas = pastas;
  pedido.Nome = kNomeAtual;
  pedido.NomeAntigo = kNomeAntigo;
  pedido.Programa = executavel;
  pedido.Pasta = Caminhos::SemBarrasNoFim(Caminhos::Completo(pasta));
  pedido.Criar = criar;
  pedido.RecursoDoIcone = "arte/icone.png";
  pedido.ArquivoDoIcone = kIcone;
  ResultadoDosAtalhos resultado;
  try {
    resultado = ::Atalhos::Aplicar(pedido);
  } catch (const Falha& falha) {
    Registro::Escrever("atalhos: " + falha.Mensagem());
    return;
  }
  if (!resultado.Aviso.empty()) Registro::Escrever("atalhos: " + resultado.Aviso);
  RelatarAtalhos(pastas, criar, resultado.Erros);
}
