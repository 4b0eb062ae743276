#include "Plataforma/Atalhos.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "Plataforma/Ambiente.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/Processo.hpp"

namespace {

// PowerShell as a program started directly finds it: the first
// "powershell.exe" in a folder of PATH.
std::string PowerShell() {
  constexpr std::string_view kPrograma = "powershell.exe";
  std::string_view pastas;
  const std::optional<std::string> caminho = Ambiente::Valor("PATH");
  if (caminho) pastas = *caminho;
  while (!pastas.empty()) {
    const size_t fim = std::min(pastas.find(';'), pastas.size());
    std::string pasta(pastas.substr(0, fim));
    std::erase(pasta, '"');
    if (!pasta.empty()) {
      std::string candidato = Caminhos::Juntar(pasta, kPrograma);
      if (Arquivos::ExisteArquivo(candidato)) return candidato;
    }
    pastas.remove_prefix(std::min(fim + 1, pastas.size()));
  }
  throw Falha(TipoDeFalha::FalhaDeArquivo, std::string(kPrograma) + " não está no PATH");
}

// A child's stream read to its end on a thread of its own, which owns a hold
// on the child: the reading outlives the wait when the child does.
class LeituraAoFundo {
 public:
  LeituraAoFundo(std::shared_ptr<Processo> processo, bool erros) {
    std::thread([estado = estado_, processo = std::move(processo), erros] {
      FluxoDeLeitura& fluxo = erros ? processo->Erros() : processo->Saida();
      std::string texto;
      char bloco[4096];
      try {
        while (size_t n = fluxo.Ler(bloco, sizeof bloco)) texto.append(bloco, n);
      } catch (const Falha&) {
        // What came before the failure is what there is.
      }
      std::lock_guard trava(estado->trava);
      estado->texto = std::move(texto);
      estado->pronto = true;
      estado->mudou.notify_all();
    }).detach();
  }

  // The whole text once the stream has ended before `ate`; empty otherwise.
  std::string Texto(std::chrono::steady_clock::time_point ate) {
    std::unique_lock trava(estado_->trava);
    if (!estado_->mudou.wait_until(trava, ate, [&] { return estado_->pronto; })) return {};
    return estado_->texto;
  }

 private:
  struct Estado {
    std::mutex trava;
    std::condition_variable mudou;
    std::string texto;
    bool pronto = false;
  };
  std::shared_ptr<Estado> estado_ = std::make_shared<Estado>();
};

}  // namespace

std::string Atalhos::Arquivo(std::string_view nome) { return std::string(nome) + ".lnk"; }

ResultadoDosAtalhos Atalhos::Aplicar(const PedidoDeAtalhos& pedido) {
  ResultadoDosAtalhos resultado;
  OpcoesDeProcesso opcoes;
  opcoes.Programa = PowerShell();
  opcoes.Argumentos = {"-NoProfile", "-NonInteractive", "-Command", Script(pedido)};
  // Its error text is kept for the caller; its output is only drained, so
  // that a full pipe never stops it.
  opcoes.Tubos = true;
  std::shared_ptr<Processo> powerShell = Processo::Iniciar(opcoes);
  powerShell->FecharEntrada();
  LeituraAoFundo saida(powerShell, false);
  LeituraAoFundo textoDosErros(powerShell, true);
  const auto ate = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  if (!powerShell->Esperar(std::chrono::seconds(30))) {
    // Left running: it may still finish its work.
    resultado.Aviso = "o PowerShell não terminou em 30 s (" + pedido.Pasta + ")";
  } else {
    resultado.Erros = textoDosErros.Texto(ate);
  }
  return resultado;
}
