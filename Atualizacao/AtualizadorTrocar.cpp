// The swap: where each new file is assembled when a file and a folder trade
// places, what must hold before the first file moves, and the moves
// themselves, each new file in and the old one out.
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Atualizacao/Carimbo.hpp"
#include "Atualizacao/Etapas.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/Texto.hpp"

using namespace Etapas;

namespace {

// The shallowest folder on the way to `relativo` in whose place something
// other than a folder stands; empty when the way is clear. `pastas` holds
// the folders already seen, which many files share.
std::string Bloqueio(const std::string& pasta, const std::string& relativo, std::unordered_set<std::string>& pastas) {
  for (size_t barra = relativo.find('/'); barra != std::string::npos; barra = relativo.find('/', barra + 1)) {
    std::string acima = relativo.substr(0, barra);
    if (pastas.contains(acima)) continue;
    const std::string caminho = Caminhos::Juntar(pasta, acima);
    if (Arquivos::ExistePasta(caminho)) {
      pastas.insert(std::move(acima));
      continue;
    }
    if (Arquivos::ExisteAlgo(caminho)) return acima;
    break;  // nothing there: the folders are made as the file is
  }
  return {};
}

// The plan's deletions below the folder `relativo`, as spelled in the plan.
std::vector<std::string> ApagarDentro(const Plano& plano, const std::string& relativo) {
  std::vector<std::string> dentro;
  for (const std::string& apagar : plano.Apagar) {
    if (apagar.size() > relativo.size() && apagar.starts_with(relativo) && apagar[relativo.size()] == '/') {
      dentro.push_back(apagar);
    }
  }
  return dentro;
}

// Moves the file (or link) at `caminho` aside to its ".velho" name and
// deletes it there. A running program may refuse the deletion; its copy
// waits for the next clean-up.
void PorDeLado(const std::string& caminho) {
  const std::string velho = caminho + ".velho";
  Arquivos::Mover(caminho, velho, true);
  Tolerando([&] { Arquivos::Apagar(velho); });
}

// Clears the file's own place: a file or link there goes aside and is
// deleted; a folder there loses the plan's files below it, then goes.
void AbrirLugar(const ArquivoDaVersao& arquivo, const Plano& plano, const std::string& pasta) {
  const std::string caminho = Caminhos::Juntar(pasta, *arquivo.Caminho);
  if (Arquivos::ExistePasta(caminho)) {
    for (const std::string& apagar : ApagarDentro(plano, *arquivo.Caminho)) {
      Arquivos::Apagar(Caminhos::Juntar(pasta, apagar));
    }
    Arquivos::ApagarPastaSemArquivos(caminho);
  } else if (Arquivos::ExisteAlgo(caminho)) {
    PorDeLado(caminho);
  }
}

// Puts the new copy of a folder in the place of the file (or link) that
// stood there; the old file is left under the copy's name and deleted.
void TrocarPasta(const std::string& caminho) {
  const std::string copia = caminho + ".novo";
  if (Arquivos::ExisteAlgo(caminho) && Arquivos::Permutar(copia, caminho)) {
    Tolerando([&] { Arquivos::Apagar(copia); });
    return;
  }
  // A file system that cannot exchange: the old file goes aside first.
  if (Arquivos::ExisteAlgo(caminho)) PorDeLado(caminho);
  Arquivos::Mover(copia, caminho, true);
}

}  // namespace

Lugares Etapas::AcharLugares(const Plano& plano, const Manifesto& remoto, const std::string& pasta) {
  Lugares lugares;
  std::unordered_set<std::string> pastas;
  std::optional<std::unordered_set<std::string>> doRemoto;  // its paths and their folders, upper case
  for (const ArquivoDaVersao* arquivo : plano.Mudados) {
    const std::string& relativo = *arquivo->Caminho;
    std::string bloqueio = Bloqueio(pasta, relativo, pastas);
    if (bloqueio.empty()) {
      lugares.Novos.push_back(Caminhos::Juntar(pasta, relativo) + ".novo");
    } else {
      const std::string copia = bloqueio + ".novo";
      if (!doRemoto) {
        doRemoto.emplace();
        for (const ArquivoDaVersao& outro : remoto.Arquivos) {
          const std::string maiusculo = Texto::Maiusculas(*outro.Caminho);
          for (size_t barra = 0; (barra = maiusculo.find('/', barra)) != std::string::npos; ++barra) {
            doRemoto->insert(maiusculo.substr(0, barra));
          }
          doRemoto->insert(maiusculo);
        }
      }
      if (doRemoto->contains(Texto::Maiusculas(copia))) {
        throw Falha(TipoDeFalha::DadosRecusados, "a versão nova lista " + copia +
                                                     ", o nome em que o launcher monta a pasta " + bloqueio +
                                                     " antes de pô-la no lugar do arquivo");
      }
      lugares.Novos.push_back(Caminhos::Juntar(pasta, copia) + relativo.substr(bloqueio.size()));
    }
    lugares.Bloqueios.push_back(std::move(bloqueio));
  }
  return lugares;
}

void Etapas::LimparCopiasDePastas(const Lugares& lugares, const std::string& pasta) {
  std::unordered_set<std::string> feitas;
  for (const std::string& bloqueio : lugares.Bloqueios) {
    if (bloqueio.empty() || !feitas.insert(bloqueio).second) continue;
    const std::string copia = Caminhos::Juntar(pasta, bloqueio) + ".novo";
    if (Arquivos::ExistePasta(copia)) {
      Arquivos::ApagarPasta(copia);
    } else {
      Arquivos::Apagar(copia);
    }
  }
}

void Etapas::ConferirPastasQueSaem(const Plano& plano, const std::string& pasta) {
  for (const ArquivoDaVersao* arquivo : plano.Mudados) {
    const std::string caminho = Caminhos::Juntar(pasta, *arquivo->Caminho);
    if (!Arquivos::ExistePasta(caminho) || Arquivos::EhLigacao(caminho)) continue;
    const std::vector<std::string> apagar = ApagarDentro(plano, *arquivo->Caminho);
    const std::unordered_set<std::string> saem(apagar.begin(), apagar.end());
    for (const std::string& dentro : Arquivos::ArquivosDentro(caminho)) {
      const std::string relativo = *arquivo->Caminho + "/" + dentro;
      if (!saem.contains(relativo)) {
        throw Falha(TipoDeFalha::FalhaDeArquivo, "a versão nova põe o arquivo " + *arquivo->Caminho +
                                                     " no lugar de uma pasta que guarda " + relativo +
                                                     ", que ela não lista; tire-o de lá");
      }
    }
  }
}

void Etapas::Trocar(const ArquivoDaVersao& arquivo, const std::string& bloqueio, const Plano& plano,
                    const std::string& pasta, std::unordered_set<std::string>& pastasTrocadas, EstadoDaPasta& estado) {
  const std::string caminho = Caminhos::Juntar(pasta, *arquivo.Caminho);
  if (bloqueio.empty()) {
    AbrirLugar(arquivo, plano, pasta);
    Arquivos::Mover(caminho + ".novo", caminho, false);
  } else if (pastasTrocadas.insert(bloqueio).second) {
    TrocarPasta(Caminhos::Juntar(pasta, bloqueio));
  }
  auto info = Arquivos::Info(caminho);
  if (!info) throw Falha(TipoDeFalha::FalhaDeArquivo, caminho + " sumiu logo depois da troca");
  estado.Arquivos.insert_or_assign(*arquivo.Caminho, Carimbo{info->Tamanho, info->Ticks, arquivo.Sha});
}
