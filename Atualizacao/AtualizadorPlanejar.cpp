// Planning: which files to rebuild or delete, where each needed chunk can be
// read locally, and which chunks must be downloaded.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Atualizacao/Atualizador.hpp"
#include "Atualizacao/Cortador.hpp"
#include "Atualizacao/Sha256.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Leitor.hpp"
#include "Plataforma/Texto.hpp"

namespace {

constexpr size_t kBloco = 1 << 20;

// What each path holds on disk now (absent: no file). Keys as spelled.
using Achados = std::unordered_map<std::string, std::optional<std::string>>;

// The game folder as planning reads it: through the hash cache unless
// `Verificar`.
struct Disco {
  const std::string& Pasta;
  EstadoDaPasta& Estado;
  bool Verificar = false;
};

// Hashes the remote release's files into `achados`; only these report
// progress. The files whose local copy is missing or differs, in order.
std::vector<const ArquivoDaVersao*> ConferirRemotos(const Manifesto& remoto, const Disco& disco,
                                                    const Relator& relator, Achados& achados) {
  int64_t conferidos = 0;
  const int64_t total = remoto.Total();
  std::vector<std::string> caminhos;
  caminhos.reserve(remoto.Arquivos.size());
  for (const ArquivoDaVersao& arquivo : remoto.Arquivos) caminhos.push_back(*arquivo.Caminho);
  std::vector<std::optional<std::string>> shas =
      Atualizador::ShasDe(disco.Pasta, caminhos, disco.Estado, disco.Verificar, [&](size_t i, int64_t lidos) {
        conferidos += lidos;
        if (relator) relator(Progresso{Progresso::kConferindo, conferidos, total, caminhos[i]});
      });
  std::vector<const ArquivoDaVersao*> mudados;
  for (size_t i = 0; i < shas.size(); ++i) {
    const ArquivoDaVersao& arquivo = remoto.Arquivos[i];
    if (shas[i] != arquivo.Sha) mudados.push_back(&arquivo);
    achados.insert_or_assign(*arquivo.Caminho, std::move(shas[i]));
  }
  return mudados;
}

// Hashes into `achados` the installed files that the remote release does not
// list: a moved or dropped file can still give bytes.
void ConferirInstalados(const Manifesto& instalado, const Disco& disco, Achados& achados) {
  for (const ArquivoDaVersao& arquivo : instalado.Arquivos) {
    if (achados.contains(*arquivo.Caminho)) continue;
    achados.emplace(*arquivo.Caminho, Atualizador::ShaDe(disco.Pasta, *arquivo.Caminho, disco.Estado,
                                                         disco.Verificar, {}));
  }
}

// Chunk sources without reading: a file whose whole hash matches is laid out
// as its manifest lists it, so the chunk offsets come from the manifest. The
// first source registered for a chunk stays.
void PorIntactos(Plano& plano, const Manifesto& manifesto, const Achados& achados) {
  for (const ArquivoDaVersao& arquivo : manifesto.Arquivos) {
    const std::optional<std::string>& sha = achados.find(*arquivo.Caminho)->second;
    if (!sha || sha != arquivo.Sha) continue;
    int64_t posicao = 0;
    for (const Pedaco& pedaco : arquivo.Pedacos) {
      plano.Locais.try_emplace(*pedaco.Sha, *arquivo.Caminho, posicao);
      posicao += pedaco.Tamanho;
    }
  }
}

// Cuts an outdated file as the release generator would and takes every chunk
// that is still missing from where it lies in that file.
void Salvar(Plano& plano, const std::string& pasta, const ArquivoDaVersao& arquivo,
            std::unordered_set<std::string_view>& faltam) {
  Leitor leitor(Caminhos::Juntar(pasta, *arquivo.Caminho), kBloco);
  Sha256 sha;
  for (const Cortador::Elemento& pedaco : Cortador::Partir(leitor)) {
    sha.Somar(pedaco.Bytes());
    std::string texto = sha.Hex();
    auto falta = faltam.find(texto);
    if (falta == faltam.end()) continue;
    faltam.erase(falta);
    plano.Locais.try_emplace(std::move(texto), *arquivo.Caminho, pedaco.Posicao);
  }
}

// Salvages from outdated files the chunks that no intact file has.
void SalvarDosMudados(Plano& plano, const std::string& pasta) {
  std::unordered_set<std::string_view> faltam;
  for (const ArquivoDaVersao* arquivo : plano.Mudados) {
    for (const Pedaco& pedaco : arquivo->Pedacos) {
      if (!plano.Locais.contains(*pedaco.Sha)) faltam.insert(*pedaco.Sha);
    }
  }
  for (const ArquivoDaVersao* arquivo : plano.Mudados) {
    if (faltam.empty()) break;
    if (!Arquivos::ExisteArquivo(Caminhos::Juntar(pasta, *arquivo->Caminho))) continue;
    Salvar(plano, pasta, *arquivo, faltam);
  }
}

// What is left comes from the publication, each chunk once.
std::vector<const Pedaco*> ParaBaixar(const Plano& plano) {
  std::vector<const Pedaco*> lista;
  std::unordered_set<std::string_view> vistos;
  for (const ArquivoDaVersao* arquivo : plano.Mudados) {
    for (const Pedaco& pedaco : arquivo->Pedacos) {
      if (plano.Locais.contains(*pedaco.Sha) || !vistos.insert(*pedaco.Sha).second) continue;
      lista.push_back(&pedaco);
    }
  }
  return lista;
}

// Installed files that the release drops. The folder may sit on a file
// system that ignores letter case, where a file renamed only in case is the
// new file itself and must not be deleted.
std::vector<std::string> Apagados(const Manifesto& remoto, const Manifesto& instalado, const std::string& pasta) {
  std::vector<std::string> apagar;
  std::unordered_set<std::string> novos;
  novos.reserve(remoto.Arquivos.size());
  for (const ArquivoDaVersao& arquivo : remoto.Arquivos) novos.insert(Texto::Maiusculas(*arquivo.Caminho));
  for (const ArquivoDaVersao& arquivo : instalado.Arquivos) {
    if (novos.contains(Texto::Maiusculas(*arquivo.Caminho))) continue;
    if (Arquivos::ExisteArquivo(Caminhos::Juntar(pasta, *arquivo.Caminho))) apagar.push_back(*arquivo.Caminho);
  }
  return apagar;
}

}  // namespace

Plano Atualizador::Planejar(const Manifesto& remoto, const std::string& pasta, const Manifesto* instalado,
                            EstadoDaPasta& estado, bool verificar, const Relator& relator) {
  const Disco disco{pasta, estado, verificar};
  Plano plano;
  Achados achados;
  achados.reserve(remoto.Arquivos.size() + (instalado ? instalado->Arquivos.size() : 0));
  plano.Mudados = ConferirRemotos(remoto, disco, relator, achados);
  if (instalado) ConferirInstalados(*instalado, disco, achados);

  // Intact remote files first, then files still intact as installed.
  PorIntactos(plano, remoto, achados);
  if (instalado) PorIntactos(plano, *instalado, achados);
  SalvarDosMudados(plano, pasta);
  // The download and the assembly that follow want that memory more.
  Cortador::SoltarReserva();
  plano.ParaBaixar = ParaBaixar(plano);

  if (instalado) plano.Apagar = Apagados(remoto, *instalado, pasta);
  return plano;
}
