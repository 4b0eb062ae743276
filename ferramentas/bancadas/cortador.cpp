// Throughput of the chunker: the cut rule alone, the chunk sequence with a
// SHA-256 of every chunk (what the generator and planning do), and plain
// SHA-256 of the same bytes for comparison. The sequence cuts on a thread of
// its own, so its figures are wall-clock time.
//
// `PartirSobreSha256` measures the two side by side: each iteration hashes
// the buffer whole and then runs the sequence over it, so that a busy machine
// slows both alike; the ratio of the two times is printed at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "Atualizacao/Cortador.hpp"
#include "Atualizacao/Sha256.hpp"
#include "apoio/Aleatorio.hpp"

namespace {

using Relogio = std::chrono::steady_clock;

const std::string& Dados() {
  static const std::string dados = Aleatorio(256 << 20, 42);
  return dados;
}

void ShaDoBuffer(std::string_view dados) {
  Sha256 sha;
  sha.Somar(dados);
  benchmark::DoNotOptimize(sha.Bruto());
}

void ShaDosPedacos(std::string_view dados) {
  FluxoDeBytes fluxo(dados);
  Sha256 sha;
  for (const auto& pedaco : Cortador::Partir(fluxo)) {
    sha.Somar(pedaco.Bytes());
    benchmark::DoNotOptimize(sha.Bruto());
  }
}

void Corte(benchmark::State& estado) {
  std::string_view dados = Dados();
  int64_t pedacos = 0;
  for (auto _ : estado) {
    for (size_t p = 0; p < dados.size();) {
      p += Cortador::Corte(dados.substr(p));
      ++pedacos;
    }
  }
  estado.SetBytesProcessed(int64_t(estado.iterations()) * int64_t(dados.size()));
  estado.counters["pedacos"] = benchmark::Counter(double(pedacos) / double(estado.iterations()));
}

void PartirComSha256(benchmark::State& estado) {
  std::string_view dados = Dados();
  for (auto _ : estado) ShaDosPedacos(dados);
  estado.SetBytesProcessed(int64_t(estado.iterations()) * int64_t(dados.size()));
}

void Sha256Puro(benchmark::State& estado) {
  std::string_view dados = Dados();
  for (auto _ : estado) ShaDoBuffer(dados);
  estado.SetBytesProcessed(int64_t(estado.iterations()) * int64_t(dados.size()));
}

double razao = 0;

void PartirSobreSha256(benchmark::State& estado) {
  std::string_view dados = Dados();
  Relogio::duration sha{}, partir{};
  for (auto _ : estado) {
    const auto inicio = Relogio::now();
    ShaDoBuffer(dados);
    const auto meio = Relogio::now();
    ShaDosPedacos(dados);
    const auto fim = Relogio::now();
    sha += meio - inicio;
    partir += fim - meio;
    estado.SetIterationTime(std::chrono::duration<double>(fim - inicio).count());
  }
  const double bytes = double(estado.iterations()) * double(dados.size());
  razao = std::chrono::duration<double>(sha) / std::chrono::duration<double>(partir);
  estado.counters["sha_MB/s"] = bytes / std::chrono::duration<double>(sha).count() / 1e6;
  estado.counters["partir_MB/s"] = bytes / std::chrono::duration<double>(partir).count() / 1e6;
  estado.counters["razao"] = razao;
}

}  // namespace

BENCHMARK(Corte)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(PartirComSha256)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(Sha256Puro)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(PartirSobreSha256)->Unit(benchmark::kMillisecond)->MinTime(4)->UseManualTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  if (razao > 0) std::printf("Partir com SHA-256 / SHA-256 puro, lado a lado: %.3f\n", razao);
  benchmark::Shutdown();
  return 0;
}
