// The assembly: every changed file written anew beside the old one, from the
// local sources that the plan found and the chunks in the store, and checked
// against the manifest before the swap may use it.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Atualizacao/EmOrdem.hpp"
#include "Atualizacao/Etapas.hpp"
#include "Atualizacao/Sha256.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Escritor.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/Leitor.hpp"
#include "Plataforma/Permissoes.hpp"

using namespace Etapas;

namespace {

constexpr size_t kMontadores = 8;  // files assembled at once

// Writes the file's new copy at `novo` from local sources and stored chunks
// and checks it against the manifest; gives it the mode of the file it
// replaces. A chunk passes through in blocks of `bloco` (kBloco bytes), hashed
// as it is written; `aoAnexar` gets the size of each chunk once it is appended.
void Montar(const ArquivoDaVersao& arquivo, const std::string& novo, const Plano& plano, const std::string& pasta,
            const std::string& loja, char* bloco, const Cancelamento& cancelamento,
            const std::function<void(int64_t)>& aoAnexar) {
  const std::string caminho = Caminhos::Juntar(pasta, *arquivo.Caminho);
  Arquivos::CriarPasta(Caminhos::Pai(novo));
  std::string inicio;  // the first bytes, which tell whether a new file is a program
  Sha256 sha;
  {
    Escritor saida(novo, Escritor::Modo::CriarOuTruncar, true, kBloco);
    auto anexar = [&](size_t n) {
      if (inicio.size() < 4) inicio.append(bloco, std::min(n, 4 - inicio.size()));
      sha.Somar(bloco, n);
      saida.Escrever(bloco, n);
    };
    // Declared after the new file so that they close first, also on a failure.
    // Read without a buffer of their own: each read is a whole block or the
    // rest of a chunk, and the next chunk may lie anywhere.
    std::map<std::string, std::unique_ptr<Leitor>> abertos;
    for (const Pedaco& pedaco : arquivo.Pedacos) {
      cancelamento.Conferir();
      const int64_t tamanho = std::max(pedaco.Tamanho, 0);
      auto local = plano.Locais.find(*pedaco.Sha);
      if (local != plano.Locais.end()) {
        auto& leitor = abertos[local->second.first];
        if (!leitor) leitor = std::make_unique<Leitor>(Caminhos::Juntar(pasta, local->second.first), 0);
        leitor->Posicionar(local->second.second);
        for (int64_t resta = tamanho; resta > 0;) {
          const size_t n = static_cast<size_t>(std::min<int64_t>(resta, kBloco));
          leitor->LerExato(bloco, n);
          anexar(n);
          resta -= static_cast<int64_t>(n);
        }
      } else {
        Leitor guardado(Caminhos::Juntar(loja, *pedaco.Sha), 0);
        int64_t lidos = 0;
        for (;;) {
          cancelamento.Conferir();
          // Asking for one byte beyond the chunk tells a longer file.
          const size_t n = guardado.Ler(bloco, static_cast<size_t>(std::min<int64_t>(tamanho - lidos + 1, kBloco)));
          if (n == 0) break;
          lidos += static_cast<int64_t>(n);
          if (lidos > tamanho) break;
          anexar(n);
        }
        if (lidos != pedaco.Tamanho) {
          throw Falha(TipoDeFalha::DadosRecusados, "o pedaço " + Curto(pedaco) + " com o tamanho errado");
        }
      }
      aoAnexar(tamanho);
    }
    abertos.clear();
    saida.Fechar();
  }
  if (sha.Hex() != arquivo.Sha) {
    Arquivos::Apagar(novo);
    throw Falha(TipoDeFalha::DadosRecusados, *arquivo.Caminho + " saiu diferente do manifesto");
  }
  Permissoes::Herdar(novo, caminho, inicio);
}

}  // namespace

// Each file with its own ".novo", hash and sources; a failure is raised once
// every worker has stopped, and a fired run token wins over it.
void Etapas::MontarTodos(const Plano& plano, const std::vector<std::string>& novos, const std::string& pasta,
                         const std::string& loja, const Relator& relator, const Cancelamento& cancelamento) {
  const int64_t total = plano.BytesParaMontar();
  int64_t montados = 0;
  try {
    EmOrdem<int64_t>::Rodar(
        plano.Mudados.size(), kMontadores,
        [&](size_t i, const auto& avisar) {
          cancelamento.Conferir();
          auto bloco = std::make_unique_for_overwrite<char[]>(kBloco);
          Montar(*plano.Mudados[i], novos[i], plano, pasta, loja, bloco.get(), cancelamento,
                 [&](int64_t n) { avisar(n); });
        },
        [&](size_t i, int64_t anexados) {
          montados += anexados;
          Relatar(relator, Progresso::kMontando, montados, total, *plano.Mudados[i]->Caminho);
          cancelamento.Conferir();
        });
  } catch (...) {
    cancelamento.Conferir();
    throw;
  }
  cancelamento.Conferir();
}
