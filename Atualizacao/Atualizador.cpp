// The folder's state files and hashing through the cache. Planning lives in
// AtualizadorPlanejar.cpp, application in AtualizadorAplicar.cpp.
#include "Atualizacao/Atualizador.hpp"

#include <memory>
#include <utility>

#include "Atualizacao/EmOrdem.hpp"
#include "Atualizacao/Jogo.hpp"
#include "Atualizacao/JsonDoLauncher.hpp"
#include "Atualizacao/Sha256.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/Leitor.hpp"

namespace {

constexpr size_t kBloco = 1 << 20;
constexpr size_t kArquivosDeUmaVez = 4;  // files hashed at once
constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string Estado(const std::string& pasta, std::string_view nome) {
  return Caminhos::Juntar(Caminhos::Juntar(pasta, Jogo::PastaDoMotor), nome);
}

std::string_view SemBom(std::string_view texto) {
  if (texto.starts_with(kBom)) texto.remove_prefix(kBom.size());
  return texto;
}

// The whole text of an optional state file; absent when it cannot be read or
// is longer than any the engine writes: the installed manifest is a manifest,
// and the hash cache holds about as much per file as the manifest.
std::optional<std::string> LerSePuder(const std::string& caminho) {
  try {
    return Arquivos::LerTudo(caminho, Manifesto::kMaiorTexto);
  } catch (const Falha& falha) {
    if (!falha.EhDeArquivoOuAcesso() && !falha.EhDe(TipoDeFalha::DadosRecusados)) throw;
    return std::nullopt;
  }
}

// Written beside the target and moved over it, so that a reader sees the old
// file or the new one whole, never a half-written one.
void GravarPorCima(const std::string& alvo, std::string_view texto) {
  Arquivos::CriarPasta(Caminhos::Pai(alvo));
  Arquivos::GravarPorCima(alvo, alvo + ".tmp", texto);
}

}  // namespace

std::string Atualizador::CaminhoDoEstado(const std::string& pasta) { return Estado(pasta, "estado.json"); }
std::string Atualizador::CaminhoDoInstalado(const std::string& pasta) { return Estado(pasta, "instalado.json"); }
std::string Atualizador::CaminhoDosPedacos(const std::string& pasta) { return Estado(pasta, "pedacos"); }

EstadoDaPasta Atualizador::LerEstado(const std::string& pasta) {
  std::optional<std::string> texto = LerSePuder(CaminhoDoEstado(pasta));
  if (!texto) return EstadoDaPasta{};
  try {
    std::optional<EstadoDaPasta> estado = JsonDoLauncher::LerEstado(SemBom(*texto));
    if (estado) return std::move(*estado);
  } catch (const JsonDoLauncher::ErroDeLeitura&) {
    // A corrupt cache only costs one full hash of the folder.
  }
  return EstadoDaPasta{};
}

std::optional<Manifesto> Atualizador::LerInstalado(const std::string& pasta) {
  std::optional<std::string> texto = LerSePuder(CaminhoDoInstalado(pasta));
  if (!texto) return std::nullopt;
  return Manifesto::DeJson(SemBom(*texto));
}

void Atualizador::GravarEstado(const std::string& pasta, const EstadoDaPasta& estado) {
  GravarPorCima(CaminhoDoEstado(pasta), JsonDoLauncher::Escrever(estado));
}

void Atualizador::GravarInstalado(const std::string& pasta, const Manifesto& manifesto) {
  GravarPorCima(CaminhoDoInstalado(pasta), Manifesto::ParaJson(manifesto));
}

void Atualizador::Limpar(const std::string& pasta, const Manifesto* manifesto) {
  if (!manifesto) return;
  for (const ArquivoDaVersao& arquivo : manifesto->Arquivos) {
    std::string caminho = Caminhos::Juntar(pasta, *arquivo.Caminho);
    for (std::string_view sufixo : {".velho", ".novo"}) {
      try {
        Arquivos::Apagar(caminho + std::string(sufixo));
      } catch (const Falha& falha) {
        // A leftover that cannot go now (a running executable) goes next time.
        if (!falha.EhDeArquivoOuAcesso()) throw;
      }
    }
  }
}

namespace {

// What hashing one file through the cache found: nothing when no file stands
// there; else its stamp, taken once before reading, and its SHA-256, `lido`
// when it came from the file rather than from the cache.
struct Medida {
  std::optional<std::string> sha;
  InfoDeArquivo info;
  bool lido = false;
};

// Reads the cache only, so that several files can be measured at once
// against one cache; the caller stores what was read.
Medida Medir(const std::string& pasta, const std::string& relativo, const EstadoDaPasta& estado,
             bool verificar, const std::function<void(int64_t)>& aoLer) {
  std::string caminho = Caminhos::Juntar(pasta, relativo);
  // Measured once: if the file changes while it is read, the entry keeps the
  // older stamp and the next run reads it again.
  std::optional<InfoDeArquivo> info = Arquivos::Info(caminho);
  if (!info) return {};
  if (!verificar) {
    auto entrada = estado.Arquivos.find(relativo);
    if (entrada != estado.Arquivos.end()) {
      const Carimbo& carimbo = entrada->second;
      if (carimbo.Tamanho == info->Tamanho && carimbo.Ticks == info->Ticks && carimbo.Sha &&
          carimbo.Sha->size() == 64) {
        return {*carimbo.Sha, *info, false};
      }
    }
  }

  Leitor leitor(caminho, 0);  // whole blocks go straight into `bloco`
  auto bloco = std::make_unique_for_overwrite<char[]>(kBloco);
  Sha256 sha;
  for (;;) {
    size_t lidos = leitor.Ler(bloco.get(), kBloco);
    if (lidos == 0) break;
    sha.Somar(bloco.get(), lidos);
    if (aoLer) aoLer(static_cast<int64_t>(lidos));
  }
  return {sha.Hex(), *info, true};
}

void Guardar(EstadoDaPasta& estado, const std::string& relativo, const Medida& medida) {
  if (medida.lido) estado.Arquivos.insert_or_assign(relativo, Carimbo{medida.info.Tamanho, medida.info.Ticks, medida.sha});
}

}  // namespace

std::optional<std::string> Atualizador::ShaDe(const std::string& pasta, const std::string& relativo,
                                               EstadoDaPasta& estado, bool verificar,
                                               const std::function<void(int64_t)>& aoLer) {
  Medida medida = Medir(pasta, relativo, estado, verificar, aoLer);
  Guardar(estado, relativo, medida);
  return medida.sha;
}

std::vector<std::optional<std::string>> Atualizador::ShasDe(
    const std::string& pasta, const std::vector<std::string>& relativos, EstadoDaPasta& estado, bool verificar,
    const std::function<void(size_t, int64_t)>& aoLer) {
  std::vector<Medida> medidas(relativos.size());
  std::vector<char> medidos(relativos.size(), false);
  // The cache is only read while the files are measured, and written after:
  // the entries of the files before the first one that failed, as one pass
  // in turn would have left them.
  auto guardar = [&] {
    for (size_t i = 0; i < relativos.size() && medidos[i]; ++i) Guardar(estado, relativos[i], medidas[i]);
  };
  try {
    EmOrdem<int64_t>::Rodar(
        relativos.size(), kArquivosDeUmaVez,
        [&](size_t i, const auto& avisar) {
          medidas[i] = Medir(pasta, relativos[i], estado, verificar, [&](int64_t lidos) { avisar(lidos); });
          medidos[i] = true;
        },
        [&](size_t i, int64_t lidos) {
          if (aoLer) aoLer(i, lidos);
        });
  } catch (...) {
    guardar();
    throw;
  }
  guardar();
  std::vector<std::optional<std::string>> shas;
  shas.reserve(medidas.size());
  for (Medida& medida : medidas) shas.push_back(std::move(medida.sha));
  return shas;
}
