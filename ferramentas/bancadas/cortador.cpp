// Throughput of the chunker: the cut rule alone, the chunk sequence with a
// SHA-256 of every chunk (what the generator and planning do), and plain
// SHA-256 of the same bytes for comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "Atualizacao/Cortador.hpp"
#include "Atualizacao/Sha256.hpp"
#include "apoio/Aleatorio.hpp"

namespace {

const std::string& Dados() {
  static const std::string dados = Aleatorio(256 << 20, 42);
  return dados;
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
  for (auto _ : estado) {
    FluxoDeBytes fluxo(dados);
    Sha256 sha;
    for (const auto& pedaco : Cortador::Partir(fluxo)) {
      sha.Somar(pedaco.Bytes());
      benchmark::DoNotOptimize(sha.Bruto());
    }
  }
  estado.SetBytesProcessed(int64_t(estado.iterations()) * int64_t(dados.size()));
}

void Sha256Puro(benchmark::State& estado) {
  std::string_view dados = Dados();
  for (auto _ : estado) {
    Sha256 sha;
    sha.Somar(dados);
    benchmark::DoNotOptimize(sha.Bruto());
  }
  estado.SetBytesProcessed(int64_t(estado.iterations()) * int64_t(dados.size()));
}

}  // namespace

BENCHMARK(Corte)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(PartirComSha256)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(Sha256Puro)->Unit(benchmark::kMillisecond)->MinTime(2);

BENCHMARK_MAIN();
