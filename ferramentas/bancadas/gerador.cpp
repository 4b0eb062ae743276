// Throughput of the release generator over a synthetic build of about 1.1 GiB
// (random data that does not compress, text that does, many small files):
// - PrimeiraGeracao: into an empty publication folder, every chunk new;
// - SegundaGeracao: again into a folder that already holds every chunk. Each
//   iteration also hashes the same bytes with SHA-256 on one core, in memory
//   (reading the files is left out of that time), so that a busy machine
//   slows both alike; the ratio of the two times is printed at the end.
// The build is made once under the temporary folder and reused by later runs.
// The publication is signed with the test key, so build with -DTESTES=ON (or
// set CHAVE_ATUAL to the test key) and pass the key's path in BANCADA_CHAVE
// when the sources are not where this file was compiled.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "Atualizacao/Assinatura.hpp"
#include "Atualizacao/Gerador.hpp"
#include "Atualizacao/Sha256.hpp"
#include "Plataforma/Arquivos.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kMiB = 1 << 20;
using Relogio = std::chrono::steady_clock;

struct Build {
  std::string Raiz;  // holds the build and the publications
  std::string Pasta;
  int64_t Bytes = 0;
};

uint64_t SplitMix(uint64_t& estado) {
  uint64_t z = (estado += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::string Aleatorio(int64_t n, uint64_t semente) {
  std::string bytes(static_cast<size_t>(n), '\0');
  for (int64_t i = 0; i + 8 <= n; i += 8) {
    uint64_t v = SplitMix(semente);
    std::memcpy(bytes.data() + i, &v, 8);
  }
  return bytes;
}

// Words and numbers, about a fifth of its size once deflated.
std::string Texto(int64_t n, uint64_t semente) {
  static const char* const kPalavras[] = {"vendrale", "espada", "mapa",   "ouro",     "taverna", "dragao",
                                          "missao",   "guilda", "escudo", "arqueiro", "ponte",   "norte"};
  std::string texto;
  texto.reserve(static_cast<size_t>(n) + 32);
  while (static_cast<int64_t>(texto.size()) < n) {
    uint64_t v = SplitMix(semente);
    texto += kPalavras[v % std::size(kPalavras)];
    texto += ' ';
    if ((v >> 8) % 8 == 0) texto += std::to_string((v >> 16) % 100000) + "\r\n";
  }
  texto.resize(static_cast<size_t>(n));
  return texto;
}

const Build& OBuild() {
  static const Build build = [] {
    Build b;
    b.Raiz = (fs::temp_directory_path() / "ember-loom-bancada-gerador").string();
    b.Pasta = b.Raiz + "/build";
    // Holds the build's size once it is complete.
    const std::string pronto = b.Raiz + "/build-pronto";
    if (Arquivos::ExisteArquivo(pronto)) {
      b.Bytes = std::stoll(Arquivos::LerTudo(pronto));
      return b;
    }
    Arquivos::ApagarPasta(b.Pasta);
    auto arquivo = [&](const std::string& relativo, const std::string& conteudo) {
      const std::string caminho = b.Pasta + "/" + relativo;
      Arquivos::CriarPasta(fs::path(caminho).parent_path().string());
      Arquivos::GravarTudo(caminho, conteudo);
      b.Bytes += static_cast<int64_t>(conteudo.size());
    };
    for (int i = 0; i < 10; ++i)
      arquivo("pacotes/dados" + std::to_string(i) + ".pak", Aleatorio(64 * kMiB, i));
    for (int i = 0; i < 100; ++i) arquivo("textos/t" + std::to_string(i) + ".txt", Texto(4 * kMiB, 100 + i));
    for (int i = 0; i < 2000; ++i) {
      const std::string nome = "pequenos/" + std::to_string(i % 20) + "/p" + std::to_string(i);
      arquivo(nome, i % 2 ? Aleatorio(50'000, 1000 + i) : Texto(50'000, 1000 + i));
    }
    Arquivos::GravarTudo(pronto, std::to_string(b.Bytes));
    return b;
  }();
  return build;
}

std::string CaminhoDaChave() {
  if (const char* dado = std::getenv("BANCADA_CHAVE"); dado && *dado) return dado;
  return (fs::path(__FILE__).parent_path() / "../../testes/fixtures/chave-de-teste.pem")
      .lexically_normal()
      .string();
}

// False (and the benchmark skipped) when the key cannot sign a publication
// that this build accepts.
bool AbrirChave(benchmark::State& estado, Assinatura::ChavePrivada& chave) {
  const std::string caminho = CaminhoDaChave();
  if (!Arquivos::ExisteArquivo(caminho)) {
    estado.SkipWithError(("não há chave em " + caminho).c_str());
    return false;
  }
  bool criada = false;
  chave = Assinatura::AbrirOuCriar(caminho, criada);
  if (!Assinatura::Aceita(chave)) {
    estado.SkipWithError("a chave de teste só vale numa compilação com -DTESTES=ON");
    return false;
  }
  return true;
}

void Contar(benchmark::State& estado, const Gerador::Contas& contas, int64_t bytes) {
  estado.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(bytes) * static_cast<double>(estado.iterations()) / 1e6,
                         benchmark::Counter::kIsRate);
  estado.counters["novos"] = contas.Novos;
  estado.counters["pedacos"] = contas.Pedacos;
  estado.counters["MB_novos"] = static_cast<double>(contas.BytesNovos) / 1e6;
  estado.counters["MB_build"] = static_cast<double>(contas.Total) / 1e6;
}

void PrimeiraGeracao(benchmark::State& estado) {
  Assinatura::ChavePrivada chave;
  if (!AbrirChave(estado, chave)) return;
  const Build& build = OBuild();
  const std::string saida = build.Raiz + "/publicacao-nova";
  Gerador::Contas contas;
  for (auto _ : estado) {
    estado.PauseTiming();
    Arquivos::ApagarPasta(saida);
    estado.ResumeTiming();
    contas = Gerador::Gerar(build.Pasta, saida, "bancada", "2024-05-01", chave, std::nullopt);
  }
  Contar(estado, contas, build.Bytes);
  Arquivos::ApagarPasta(saida);
}

// The time of SHA-256 over every file of the build on this thread, each
// read whole into memory first, outside the time.
Relogio::duration ShaDoBuild(const Build& build) {
  Relogio::duration tempo{};
  for (const std::string& relativo : Arquivos::Enumerar(build.Pasta)) {
    const std::string bytes = Arquivos::LerTudo(build.Pasta + "/" + relativo);
    const auto inicio = Relogio::now();
    benchmark::DoNotOptimize(Sha256::De(bytes));
    tempo += Relogio::now() - inicio;
  }
  return tempo;
}

double razao = 0;

void SegundaGeracao(benchmark::State& estado) {
  Assinatura::ChavePrivada chave;
  if (!AbrirChave(estado, chave)) return;
  const Build& build = OBuild();
  const std::string saida = build.Raiz + "/publicacao-repetida";
  Arquivos::ApagarPasta(saida);
  Gerador::Gerar(build.Pasta, saida, "bancada", "2024-05-01", chave, std::nullopt);
  Gerador::Contas contas;
  Relogio::duration sha{}, gerar{};
  for (auto _ : estado) {
    estado.PauseTiming();
    sha += ShaDoBuild(build);
    estado.ResumeTiming();
    const auto inicio = Relogio::now();
    contas = Gerador::Gerar(build.Pasta, saida, "bancada", "2024-05-01", chave, std::nullopt);
    gerar += Relogio::now() - inicio;
  }
  Contar(estado, contas, build.Bytes);
  const double bytes = static_cast<double>(build.Bytes) * static_cast<double>(estado.iterations());
  razao = std::chrono::duration<double>(sha) / std::chrono::duration<double>(gerar);
  estado.counters["sha_MB/s"] = bytes / std::chrono::duration<double>(sha).count() / 1e6;
  estado.counters["razao"] = razao;
  Arquivos::ApagarPasta(saida);
}

}  // namespace

BENCHMARK(PrimeiraGeracao)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
BENCHMARK(SegundaGeracao)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  if (razao > 0) std::printf("republicar / SHA-256 de um núcleo dos mesmos bytes, lado a lado: %.3f\n", razao);
  benchmark::Shutdown();
  return 0;
}
