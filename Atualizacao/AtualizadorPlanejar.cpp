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

// A file whose whole hash matches is laid out as its manifest lists it, so the
// chunk offsets come from the manifest without reading the file. The first
// source registered for a chunk stays.
void PorLocais(Plano& plano, const ArquivoDaVersao& arquivo) {
  int64_t posicao = 0;
  for (const Pedaco& pedaco : arquivo.Pedacos) {
    plano.Locais.try_emplace(*pedaco.Sha, *arquivo.Caminho, posicao);
    posicao += pedaco.Tamanho;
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

}  // namespace

Plano Atualizador::Planejar(const Manifesto& remoto, const std::string& pasta, const Manifesto* instalado,
                            EstadoDaPasta& estado, bool verificar, const Relator& relator) {
  Plano plano;
  int64_t conferidos = 0;
  const int64_t total = remoto.Total();
  // What each path holds on disk now (absent: no file). Keys as spelled.
  std::unordered_map<std::string, std::optional<std::string>> achados;
  achados.reserve(remoto.Arquivos.size() + (instalado ? instalado->Arquivos.size() : 0));

  // Hash the remote release's files; only these report progress.
  std::vector<std::string> caminhos;
  caminhos.reserve(remoto.Arquivos.size());
  for (const ArquivoDaVersao& arquivo : remoto.Arquivos) caminhos.push_back(*arquivo.Caminho);
  std::vector<std::optional<std::string>> shas =
      ShasDe(pasta, caminhos, estado, verificar, [&](size_t i, int64_t lidos) {
        conferidos += lidos;
        if (relator) relator(Progresso{Progresso::kConferindo, conferidos, total, caminhos[i]});
      });
  for (size_t i = 0; i < shas.size(); ++i) {
    const ArquivoDaVersao& arquivo = remoto.Arquivos[i];
    if (shas[i] != arquivo.Sha) plano.Mudados.push_back(&arquivo);
    achados.insert_or_assign(*arquivo.Caminho, std::move(shas[i]));
  }

  // Chunk sources without reading: intact remote files first, then files
  // still intact as installed (a moved or dropped file can still give bytes).
  for (const ArquivoDaVersao& arquivo : remoto.Arquivos) {
    const std::optional<std::string>& sha = achados.find(*arquivo.Caminho)->second;
    if (sha && sha == arquivo.Sha) PorLocais(plano, arquivo);
  }
  if (instalado) {
    for (const ArquivoDaVersao& arquivo : instalado->Arquivos) {
      auto achado = achados.find(*arquivo.Caminho);
      if (achado == achados.end()) {
        achado = achados.emplace(*arquivo.Caminho, ShaDe(pasta, *arquivo.Caminho, estado, verificar, {})).first;
      }
      if (achado->second && achado->second == arquivo.Sha) PorLocais(plano, arquivo);
    }
  }

  // Salvage from outdated files the chunks that no intact file has.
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
  // The download and the assembly that follow want that memory more.
  Cortador::SoltarReserva();

  // What is left comes from the publication, each chunk once.
  std::unordered_set<std::string_view> vistos;
  for (const ArquivoDaVersao* arquivo : plano.Mudados) {
    for (const Pedaco& pedaco : arquivo->Pedacos) {
      if (plano.Locais.contains(*pedaco.Sha) || !vistos.insert(*pedaco.Sha).second) continue;
      plano.ParaBaixar.push_back(&pedaco);
    }
  }

  // Installed files that the release drops. The folder may sit on a file
  // system that ignores letter case, where a file renamed only in case is the
  // new file itself and must not be deleted.
  if (instalado) {
    std::unordered_set<std::string> novos;
    novos.reserve(remoto.Arquivos.size());
    for (const ArquivoDaVersao& arquivo : remoto.Arquivos) novos.insert(Texto::Maiusculas(*arquivo.Caminho));
    for (const ArquivoDaVersao& arquivo : instalado->Arquivos) {
      if (novos.contains(Texto::Maiusculas(*arquivo.Caminho))) continue;
      if (Arquivos::ExisteArquivo(Caminhos::Juntar(pasta, *arquivo.Caminho))) plano.Apagar.push_back(*arquivo.Caminho);
    }
  }
  return plano;
}
