// Planning an update of a folder that is already up to date:
// - through a full hash cache, over many small files: the time per file, and
//   the count of blocks read (must stay 0: only one size-and-time query per file);
// - with `verificar`, over a few hundred MB: every byte is read and hashed,
//   compared with plain SHA-256 of the same bytes in memory. The ratio shows
//   whether the file read path costs anything beside the hash;
// - salvaging an outdated 1 GiB file (one byte of its middle changed) that
//   the hash cache knows, so that planning only cuts it and hashes its
//   chunks. Each iteration also hashes the same bytes in memory on one core,
//   so that a busy machine slows both alike; the ratio is printed at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Atualizacao/Atualizador.hpp"
#include "Atualizacao/Cortador.hpp"
#include "Atualizacao/Sha256.hpp"
#include "Plataforma/Arquivos.hpp"
#include "apoio/Aleatorio.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kPequenos = 10'000;
constexpr int64_t kArquivoGrande = int64_t{64} << 20;
constexpr int kGrandes = 8;  // 512 MiB in all
constexpr int64_t kDesatualizado = int64_t{1} << 30;
using Relogio = std::chrono::steady_clock;

// A game folder below the temporary folder, removed at the end.
class Pasta {
 public:
  explicit Pasta(const std::string& nome)
      : caminho_(fs::temp_directory_path() / (nome + "-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(caminho_);
  }
  ~Pasta() {
    std::error_code erro;
    fs::remove_all(caminho_, erro);
  }
  std::string Texto() const { return caminho_.string(); }

  // Writes the file and lists it in the manifest, cut as the generator cuts.
  void Acrescentar(Manifesto& manifesto, const std::string& relativo, std::string_view conteudo) const {
    fs::path caminho = caminho_ / relativo;
    fs::create_directories(caminho.parent_path());
    Arquivos::GravarTudo(caminho.string(), conteudo);
    ArquivoDaVersao& arquivo = manifesto.Arquivos.emplace_back();
    arquivo.Caminho = relativo;
    arquivo.Tamanho = int64_t(conteudo.size());
    arquivo.Sha = Sha256::De(conteudo);
    for (size_t p = 0; p < conteudo.size();) {
      int32_t n = Cortador::Corte(conteudo.substr(p));
      Pedaco& pedaco = arquivo.Pedacos.emplace_back();
      pedaco.Sha = Sha256::De(conteudo.substr(p, size_t(n)));
      pedaco.Tamanho = n;
      p += size_t(n);
    }
  }

 private:
  fs::path caminho_;
};

struct Pequenos {
  Pasta pasta{"ember-loom-bancada-pequenos"};
  Manifesto manifesto;
  EstadoDaPasta estado;

  Pequenos() {
    manifesto.Numero = 1;
    for (int i = 0; i < kPequenos; ++i) {
      char nome[64];
      std::snprintf(nome, sizeof nome, "Dados/d%03d/arquivo%05d.bin", i / 100, i);
      pasta.Acrescentar(manifesto, nome, Aleatorio(500 + size_t(i % 4000), uint64_t(i)));
    }
    Atualizador::Planejar(manifesto, pasta.Texto(), nullptr, estado, false, {});
  }
};

Pequenos& OsPequenos() {
  static Pequenos pequenos;
  return pequenos;
}

struct Grandes {
  Pasta pasta{"ember-loom-bancada-grandes"};
  Manifesto manifesto;
  std::vector<std::string> conteudos;

  Grandes() {
    manifesto.Numero = 1;
    for (int i = 0; i < kGrandes; ++i) {
      conteudos.push_back(Aleatorio(size_t(kArquivoGrande), uint64_t(1000 + i)));
      pasta.Acrescentar(manifesto, "Dados/pacote" + std::to_string(i) + ".pak", conteudos.back());
    }
  }
};

Grandes& OsGrandes() {
  static Grandes grandes;
  return grandes;
}

// Arg 1: with the installed manifest (the release itself, as after an update).
void PlanejarComCache(benchmark::State& s) {
  Pequenos& pequenos = OsPequenos();
  const Manifesto* instalado = s.range(0) ? &pequenos.manifesto : nullptr;
  int64_t blocos = 0;
  const Relator relator = [&](const Progresso&) { ++blocos; };
  for (auto _ : s) {
    Plano plano = Atualizador::Planejar(pequenos.manifesto, pequenos.pasta.Texto(), instalado, pequenos.estado,
                                        false, relator);
    if (!plano.EmDia()) s.SkipWithError("a pasta não está em dia");
    benchmark::DoNotOptimize(plano);
  }
  s.counters["arquivos"] = kPequenos;
  s.counters["por_arquivo"] =
      benchmark::Counter(double(s.iterations()) * kPequenos, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  s.counters["blocos_lidos"] = double(blocos);
}
BENCHMARK(PlanejarComCache)->ArgName("instalado")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void PlanejarVerificando(benchmark::State& s) {
  Grandes& grandes = OsGrandes();
  EstadoDaPasta estado;
  for (auto _ : s) {
    Plano plano = Atualizador::Planejar(grandes.manifesto, grandes.pasta.Texto(), nullptr, estado, true, {});
    if (!plano.EmDia()) s.SkipWithError("a pasta não está em dia");
    benchmark::DoNotOptimize(plano);
  }
  s.SetBytesProcessed(int64_t(s.iterations()) * kGrandes * kArquivoGrande);
}
BENCHMARK(PlanejarVerificando)->Unit(benchmark::kMillisecond)->MinTime(3);

void Sha256NaMemoria(benchmark::State& s) {
  Grandes& grandes = OsGrandes();
  for (auto _ : s) {
    for (const std::string& conteudo : grandes.conteudos) benchmark::DoNotOptimize(Sha256::De(conteudo));
  }
  s.SetBytesProcessed(int64_t(s.iterations()) * kGrandes * kArquivoGrande);
}
BENCHMARK(Sha256NaMemoria)->Unit(benchmark::kMillisecond)->MinTime(3);

struct Desatualizado {
  Pasta pasta{"ember-loom-bancada-desatualizado"};
  Manifesto manifesto;
  std::string conteudo = Aleatorio(size_t(kDesatualizado), 77);
  EstadoDaPasta estado;

  Desatualizado() {
    manifesto.Numero = 1;
    pasta.Acrescentar(manifesto, "Dados/mundo.pak", conteudo);
    std::string local = conteudo;
    local[local.size() / 2] ^= 1;
    Arquivos::GravarTudo(pasta.Texto() + "/Dados/mundo.pak", local);
    // Hashes the local file once; from then on the cache knows it.
    Atualizador::Planejar(manifesto, pasta.Texto(), nullptr, estado, false, {});
  }
};

double razaoDoSalvamento = 0;

void SalvarDesatualizado(benchmark::State& s) {
  static Desatualizado desatualizado;
  Relogio::duration sha{}, planejar{};
  size_t locais = 0;
  for (auto _ : s) {
    const auto inicio = Relogio::now();
    benchmark::DoNotOptimize(Sha256::De(desatualizado.conteudo));
    const auto meio = Relogio::now();
    Plano plano = Atualizador::Planejar(desatualizado.manifesto, desatualizado.pasta.Texto(), nullptr,
                                        desatualizado.estado, false, {});
    const auto fim = Relogio::now();
    locais = plano.Locais.size();
    if (plano.Mudados.size() != 1 || plano.ParaBaixar.empty()) s.SkipWithError("o arquivo não está desatualizado");
    sha += meio - inicio;
    planejar += fim - meio;
    s.SetIterationTime(std::chrono::duration<double>(fim - meio).count());
  }
  const double bytes = double(s.iterations()) * double(kDesatualizado);
  razaoDoSalvamento = std::chrono::duration<double>(sha) / std::chrono::duration<double>(planejar);
  s.counters["sha_MB/s"] = bytes / std::chrono::duration<double>(sha).count() / 1e6;
  s.counters["salvar_MB/s"] = bytes / std::chrono::duration<double>(planejar).count() / 1e6;
  s.counters["pedacos_locais"] = double(locais);
  s.counters["razao"] = razaoDoSalvamento;
}
BENCHMARK(SalvarDesatualizado)->Unit(benchmark::kMillisecond)->MinTime(5)->UseManualTime();

// Keeps the throughput of each run to print the ratio at the end.
class Relatorio : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> porSegundo;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto bytes = run.counters.find("bytes_per_second");
      // The name without its arguments ("/min_time:...").
      std::string nome = run.benchmark_name().substr(0, run.benchmark_name().find('/'));
      if (bytes != run.counters.end()) porSegundo[nome] = bytes->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Relatorio relatorio;
  benchmark::RunSpecifiedBenchmarks(&relatorio);
  auto planejar = relatorio.porSegundo.find("PlanejarVerificando");
  auto sha = relatorio.porSegundo.find("Sha256NaMemoria");
  if (planejar != relatorio.porSegundo.end() && sha != relatorio.porSegundo.end()) {
    std::printf("verificar: %.0f MB/s; SHA-256 na memória: %.0f MB/s; razão %.3f\n", planejar->second / 1e6,
                sha->second / 1e6, planejar->second / sha->second);
  }
  if (razaoDoSalvamento > 0) {
    std::printf("salvar um arquivo desatualizado / SHA-256 de um núcleo, lado a lado: %.3f\n", razaoDoSalvamento);
  }
  benchmark::Shutdown();
  return 0;
}
