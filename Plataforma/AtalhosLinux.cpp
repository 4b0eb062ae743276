#include "Plataforma/Atalhos.hpp"

#include <exception>
#include <optional>

#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/Recursos.hpp"
#include "Plataforma/Texto.hpp"

namespace {

void Anotar(std::string& erros, const std::exception_ptr& erro) {
  if (!erros.empty()) erros += '\n';
  erros += MensagemDe(erro);
}

// The image of the shortcuts of one program: the embedded icon, written
// beside it the first time a shortcut asks for it. Empty when this program
// carries no icon or it could not be written (the shortcut then has none).
class Icone {
 public:
  explicit Icone(const PedidoDeAtalhos& pedido)
      : recurso_(pedido.RecursoDoIcone),
        caminho_(Caminhos::Juntar(Caminhos::Pai(pedido.Programa), pedido.ArquivoDoIcone)) {}

  const std::string& Caminho(std::string& erros) {
    if (feito_) return caminho_;
    feito_ = true;
    std::optional<std::string_view> bytes = Recursos::Achar(recurso_);
    try {
      if (!bytes) throw Falha(TipoDeFalha::Outra, "o launcher não traz o seu ícone");
      Arquivos::GravarTudo(caminho_, *bytes);
    } catch (const Falha&) {
      Anotar(erros, std::current_exception());
      caminho_.clear();
    }
    return caminho_;
  }

 private:
  std::string recurso_;
  std::string caminho_;
  bool feito_ = false;
};

// The shortcut steps of one folder; what goes wrong is added to `erros`, the
// way the script's error stream collects it on Windows.
void AtalhosDaPasta(const std::string& pasta, const PedidoDeAtalhos& pedido, Icone& icone, std::string& erros) {
  auto anotar = [&erros](const std::exception_ptr& erro) { Anotar(erros, erro); };
  std::string atual = Caminhos::Juntar(pasta, Atalhos::Arquivo(pedido.Nome));
  std::string antigo = Caminhos::Juntar(pasta, Atalhos::Arquivo(pedido.NomeAntigo));
  bool troca = false;
  if (Arquivos::ExisteArquivo(antigo)) {
    try {
      std::string alvo = Atalhos::Alvo(Arquivos::LerTudo(antigo));
      if (!alvo.empty() && Texto::IguaisSemCaixa(Caminhos::SemBarrasNoFim(Caminhos::Pai(alvo)), pedido.Pasta)) troca = true;
    } catch (const Falha&) {
      anotar(std::current_exception());
    }
  }
  if ((pedido.Criar || troca) && Arquivos::ExistePasta(pasta)) {
    try {
      const std::string& imagem = icone.Caminho(erros);
      Arquivos::GravarTudo(atual, Atalhos::Entrada(pedido.Nome, pedido.Programa, pedido.Pasta, imagem));
      // Desktops start only entries marked executable.
      Arquivos::TornarExecutavel(atual);
    } catch (const Falha&) {
      anotar(std::current_exception());
    }
  }
  if (troca && Arquivos::ExisteArquivo(atual)) {
    try {
      Arquivos::Apagar(antigo);
    } catch (const Falha&) {
      anotar(std::current_exception());
    }
  }
}

}  // namespace

std::string Atalhos::Arquivo(std::string_view nome) { return std::string(nome) + ".desktop"; }

ResultadoDosAtalhos Atalhos::Aplicar(const PedidoDeAtalhos& pedido) {
  // Windows runs `Script` in PowerShell and waits up to 30 s for it; here the
  // same steps run in this thread and end when they are done.
  ResultadoDosAtalhos resultado;
  Icone icone(pedido);
  for (const auto& pasta : pedido.Pastas) AtalhosDaPasta(pasta, pedido, icone, resultado.Erros);
  return resultado;
}
