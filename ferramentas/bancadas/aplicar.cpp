// Applying a release of about 1.1 GB from a real nginx on 127.0.0.1 into an
// empty game folder, as a fresh installation does:
// - MB/s of the whole application (download, assembly, swap, saving);
// - MB/s of its download phase alone (up to the first "montando" report);
// - the peak resident memory of the process during the application.
// The release (random data that does not compress, text that does, many
// small files) is made once with the real generator and the test key, so this
// needs a build with -DTESTES=ON; the server and the folders live under the
// temporary folder and are removed at the end.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Atualizacao/Atualizador.hpp"
#include "Atualizacao/FonteHttp.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Processo.hpp"
#include "apoio/Nginx.hpp"
#include "apoio/PastaTemporaria.hpp"
#include "apoio/Publicacao.hpp"

namespace {

using Relogio = std::chrono::steady_clock;
constexpr int64_t kMiB = 1 << 20;

uint64_t SplitMix(uint64_t& estado) {
  uint64_t z = (estado += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Writes `n` bytes made by `bloco` (one MiB at a time) to the file.
template <class F>
void Escrever(const std::string& caminho, int64_t n, F&& bloco) {
  Arquivos::CriarPasta(Caminhos::Pai(caminho));
  Escritor saida(caminho, Escritor::Modo::CriarOuTruncar, false, kMiB);
  std::string bytes;
  for (int64_t feito = 0; feito < n; feito += static_cast<int64_t>(bytes.size())) {
    bytes = bloco(std::min<int64_t>(kMiB, n - feito));
    saida.Escrever(bytes);
  }
  saida.Fechar();
}

std::string Aleatorio(int64_t n, uint64_t& semente) {
  std::string bytes(static_cast<size_t>(n), '\0');
  for (int64_t i = 0; i < n; i += 8) {
    uint64_t v = SplitMix(semente);
    std::memcpy(bytes.data() + i, &v, static_cast<size_t>(std::min<int64_t>(8, n - i)));
  }
  return bytes;
}

std::string Texto(int64_t n, uint64_t& semente) {
  static const char* const kPalavras[] = {"vendrale", "espada", "mapa", "ouro", "taverna", "dragao",
                                          "missao", "guilda", "escudo", "arqueiro", "ponte", "norte"};
  std::string texto;
  while (static_cast<int64_t>(texto.size()) < n) {
    uint64_t v = SplitMix(semente);
    texto += kPalavras[v % std::size(kPalavras)];
    texto += (v >> 8) % 8 == 0 ? "\r\n" : " ";
  }
  texto.resize(static_cast<size_t>(n));
  return texto;
}

// Makes the build under `build` and publishes it into `publicacao`. Run in a
// child process, so that the memory the generator used is not counted in the
// parent's figures.
void FazerPublicacao(const std::string& build, const std::string& publicacao) {
  uint64_t semente = 7;
  for (int i = 0; i < 6; ++i) {
    Escrever(Caminhos::Juntar(build, "pacotes/dados" + std::to_string(i) + ".pak"), 160 * kMiB,
             [&](int64_t n) { return Aleatorio(n, semente); });
  }
  Escrever(Caminhos::Juntar(build, "textos/dialogos.txt"), 96 * kMiB, [&](int64_t n) { return Texto(n, semente); });
  for (int i = 0; i < 400; ++i) {
    Escrever(Caminhos::Juntar(build, "pequenos/" + std::to_string(i) + ".cfg"), 20000,
             [&](int64_t n) { return i % 2 ? Texto(n, semente) : Aleatorio(n, semente); });
  }
  Publicar(build, publicacao, "1.0");
}

struct Cenario {
  PastaTemporaria build, publicacao;
  Manifesto manifesto;
  std::unique_ptr<Nginx> nginx;

  Cenario() {
    OpcoesDeProcesso opcoes;
    opcoes.Programa = Processos::CaminhoDoExecutavel();
    opcoes.Argumentos = {"--publicar", build.Texto(), publicacao.Texto()};
    auto processo = Processo::Iniciar(opcoes);
    processo->Esperar();
    if (processo->CodigoDeSaida() != 0) throw std::runtime_error("a publicação falhou");
    auto lido = Manifesto::DeJson(Arquivos::LerTudo(Caminhos::Juntar(publicacao.Texto(), "manifesto.json")));
    if (!lido) throw std::runtime_error("o manifesto publicado não é válido");
    manifesto = std::move(*lido);
    nginx = std::make_unique<Nginx>(publicacao.Caminho());
  }
};

Cenario& Preparado() {
  static Cenario cenario;
  return cenario;
}

// Starts a new peak of the resident set: from now on VmHWM measures this part.
void ZerarPico() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A "Vm…:" line of /proc/self/status, in KiB.
int64_t MemoriaEmKiB(std::string_view campo) {
  std::ifstream status("/proc/self/status");
  std::string linha;
  while (std::getline(status, linha)) {
    if (linha.starts_with(campo)) return std::stoll(linha.substr(campo.size()));
  }
  return -1;
}

void AplicarDoZero(benchmark::State& state) {
  Cenario& cenario = Preparado();
  double segundos = 0, doDownload = 0;
  int64_t baixar = 0, pico = 0, antes = -1;
  for (auto _ : state) {
    PastaTemporaria jogo;
    EstadoDaPasta estado;
    Plano plano = Atualizador::Planejar(cenario.manifesto, jogo.Texto(), nullptr, estado, false, Relator());
    baixar = plano.BytesParaBaixar();
    FonteHttp fonte(cenario.nginx->Base(), 5);
    std::atomic<bool> montando = false;
    Relogio::time_point fimDoDownload;
    Relator relator = [&](const Progresso& p) {
      if (p.Fase == "montando" && !montando.exchange(true)) fimDoDownload = Relogio::now();
    };
    ZerarPico();
    if (antes < 0) antes = MemoriaEmKiB("VmRSS:");  // before the first application
    auto inicio = Relogio::now();
    Atualizador::Aplicar(plano, cenario.manifesto, jogo.Texto(), fonte, estado, relator, Cancelamento());
    auto fim = Relogio::now();
    pico = std::max(pico, MemoriaEmKiB("VmHWM:"));
    const double esta = std::chrono::duration<double>(fim - inicio).count();
    state.SetIterationTime(esta);
    segundos += esta;
    doDownload += std::chrono::duration<double>(fimDoDownload - inicio).count();
  }
  const double total = static_cast<double>(cenario.manifesto.Total());
  const double n = static_cast<double>(state.iterations());
  state.counters["GB"] = total / 1e9;
  state.counters["MB/s"] = total / 1e6 / (segundos / n);
  state.counters["download_MB/s"] = static_cast<double>(baixar) / 1e6 / (doDownload / n);
  state.counters["download_s"] = doDownload / n;
  // The peak of the process while applying, and what it held when it began.
  state.counters["pico_MiB"] = static_cast<double>(pico) / 1024.0;
  state.counters["inicio_MiB"] = static_cast<double>(antes) / 1024.0;
}
BENCHMARK(AplicarDoZero)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--publicar") {
    FazerPublicacao(argv[2], argv[3]);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
