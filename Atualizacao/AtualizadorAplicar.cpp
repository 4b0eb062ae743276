// Carrying out a plan: download into the chunk store, assemble every ".novo"
// copy, swap them in, delete, save the state files, remove the store. Each
// step's mechanism has a file of its own (Etapas.hpp names them).
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "Atualizacao/Atualizador.hpp"
#include "Atualizacao/Etapas.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"

using namespace Etapas;

void Atualizador::Aplicar(const Plano& plano, const Manifesto& remoto, const std::string& pasta,
                          IFonte& fonte, EstadoDaPasta& estado, const Relator& relator,
                          const Cancelamento& cancelamento) {
  // A release that cannot be put in place is refused before any download,
  // and the player's files in a folder that must go, looked for again below.
  const Lugares lugares = AcharLugares(plano, remoto, pasta);
  ConferirPastasQueSaem(plano, pasta);

  const std::string loja = CaminhoDosPedacos(pasta);
  Baixar(plano, loja, fonte, relator, cancelamento);

  LimparCopiasDePastas(lugares, pasta);
  MontarTodos(plano, lugares.Novos, pasta, loja, relator, cancelamento);
  ConferirPastasQueSaem(plano, pasta);  // what the player may have put there meanwhile

  // From here on the run goes to its end: the token is not looked at again.
  const auto n = static_cast<int64_t>(plano.Mudados.size());
  Relatar(relator, Progresso::kTrocando, 0, n);
  std::unordered_set<std::string> pastasTrocadas;
  for (size_t i = 0; i < plano.Mudados.size(); ++i) {
    Trocar(*plano.Mudados[i], lugares.Bloqueios[i], plano, pasta, pastasTrocadas, estado);
    Relatar(relator, Progresso::kTrocando, static_cast<int64_t>(i) + 1, n, *plano.Mudados[i]->Caminho);
  }

  for (const std::string& relativo : plano.Apagar) {
    // A file that a folder of the new release has replaced is gone already.
    const std::string caminho = Caminhos::Juntar(pasta, relativo);
    if (!Arquivos::ExistePasta(caminho)) Tolerando([&] { Arquivos::Apagar(caminho); });
    estado.Arquivos.erase(relativo);
  }

  estado.Versao = remoto.Versao;
  GravarEstado(pasta, estado);
  GravarInstalado(pasta, remoto);
  Tolerando([&] { Arquivos::ApagarPasta(loja); });
  Relatar(relator, Progresso::kPronto, 1, 1);
}
