// Installing and updating a release of about 1.1 GB from a real nginx on
// 127.0.0.1, beside the machine's own limits measured in the same run:
// - install into an empty game folder: MB/s of the download phase (up to the
//   first "montando" report), of the assembly (up to the first "trocando") and
//   of the whole application;
// - `verificar` over the warm folder just installed: MB/s of hashing it all;
// - the update v1 -> v2 (files changed, inserted into, dropped and added):
//   planning, download and assembly;
// - limits: a plain fetch of the same chunk files, four at a time, into memory;
//   SHA-256 of the same bytes on one core; a plain copy of the same files;
// - the peak resident memory of the process while applying.
// Each round runs everything once, in a process of its own; the figures
// printed at the end are the medians over the rounds, with the goals as
// ratios to the limits.
//
// The releases (random data that does not compress, text that does, many
// small files) are made once with the real generator and the test key, in a
// child process so that its memory is not counted here; this needs a build
// with -DTESTES=ON. Server and folders live under the temporary folder and are
// removed at the end. Usage: bancada_aplicar [rounds] (5 when not given).
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Atualizacao/Atualizador.hpp"
#include "Atualizacao/Curl.hpp"
#include "Atualizacao/FonteHttp.hpp"
#include "Atualizacao/Sha256.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Escritor.hpp"
#include "Plataforma/Leitor.hpp"
#include "Plataforma/Processo.hpp"
#include "apoio/Nginx.hpp"
#include "apoio/PastaTemporaria.hpp"
#include "apoio/Publicacao.hpp"
#include "apoio/RodarLauncher.hpp"

namespace {

using Relogio = std::chrono::steady_clock;
constexpr int64_t kMiB = 1 << 20;

double Segundos(Relogio::duration d) { return std::chrono::duration<double>(d).count(); }

uint64_t SplitMix(uint64_t& estado) {
  uint64_t z = (estado += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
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

// A file made of pieces, each `n` bytes of random data or of text from its own
// seed, so that two releases can share pieces exactly.
struct Trecho {
  int64_t n;
  uint64_t semente;
  bool texto = false;
};

void Escrever(const std::string& caminho, const std::vector<Trecho>& trechos) {
  Arquivos::CriarPasta(Caminhos::Pai(caminho));
  Escritor saida(caminho, Escritor::Modo::CriarOuTruncar, false, kMiB);
  for (Trecho trecho : trechos) {
    for (int64_t feito = 0; feito < trecho.n; feito += kMiB) {
      const int64_t n = std::min(kMiB, trecho.n - feito);
      saida.Escrever(trecho.texto ? Texto(n, trecho.semente) : Aleatorio(n, trecho.semente));
    }
  }
  saida.Fechar();
}

// The two builds: v2 inserts a MiB into one package, replaces another, keeps
// four, rewrites the second half of the text, changes a tenth of the small
// files, drops ten and adds twenty.
void FazerBuilds(const std::string& build1, const std::string& build2) {
  for (int i = 0; i < 6; ++i) {
    const std::string nome = "pacotes/dados" + std::to_string(i) + ".pak";
    const uint64_t s = 100 + static_cast<uint64_t>(i);
    Escrever(Caminhos::Juntar(build1, nome), {{80 * kMiB, s}, {80 * kMiB, s + 50}});
    if (i == 0) {
      Escrever(Caminhos::Juntar(build2, nome), {{80 * kMiB, s}, {kMiB, 999}, {80 * kMiB, s + 50}});
    } else if (i == 1) {
      Escrever(Caminhos::Juntar(build2, nome), {{160 * kMiB, 998}});
    } else {
      Escrever(Caminhos::Juntar(build2, nome), {{80 * kMiB, s}, {80 * kMiB, s + 50}});
    }
  }
  Escrever(Caminhos::Juntar(build1, "textos/dialogos.txt"), {{48 * kMiB, 1, true}, {48 * kMiB, 2, true}});
  Escrever(Caminhos::Juntar(build2, "textos/dialogos.txt"), {{48 * kMiB, 1, true}, {48 * kMiB, 3, true}});
  for (int i = 0; i < 420; ++i) {
    const std::string nome = "pequenos/" + std::to_string(i) + ".cfg";
    const bool texto = i % 2 == 1;
    const uint64_t s = 1000 + static_cast<uint64_t>(i);
    if (i < 400) Escrever(Caminhos::Juntar(build1, nome), {{20000, s, texto}});
    if (i >= 390) continue;
    Escrever(Caminhos::Juntar(build2, nome), {{20000, i % 10 == 0 ? s + 5000 : s, texto}});
  }
}

// Run in a child process: builds both releases and publishes them under
// `raiz`/v1 and `raiz`/v2.
void FazerPublicacoes(const std::string& raiz) {
  const std::string build1 = Caminhos::Juntar(raiz, "build1"), build2 = Caminhos::Juntar(raiz, "build2");
  FazerBuilds(build1, build2);
  Publicar(build1, Caminhos::Juntar(raiz, "v1"), "1.0", 1);
  Publicar(build2, Caminhos::Juntar(raiz, "v2"), "2.0", 2);
  Arquivos::ApagarPasta(build1);
  Arquivos::ApagarPasta(build2);
}

Manifesto LerManifesto(const std::string& publicacao) {
  auto lido = Manifesto::DeJson(Arquivos::LerTudo(Caminhos::Juntar(publicacao, "manifesto.json")));
  if (!lido) throw std::runtime_error("o manifesto publicado não é válido");
  return std::move(*lido);
}

// The publications and the server, made once in the parent.
struct Cenario {
  PastaTemporaria raiz;
  std::unique_ptr<Nginx> nginx;

  Cenario() {
    OpcoesDeProcesso opcoes;
    opcoes.Programa = Processos::CaminhoDoExecutavel();
    opcoes.Argumentos = {"--publicar", raiz.Texto()};
    auto processo = Processo::Iniciar(opcoes);
    processo->Esperar();
    if (processo->CodigoDeSaida() != 0) throw std::runtime_error("a publicação falhou");
    nginx = std::make_unique<Nginx>(raiz.Caminho());
  }
};

// What one round needs, read in the child process that runs it.
struct Releases {
  std::string raiz, base;
  Manifesto v1, v2;

  Releases(std::string raiz_, std::string base_) : raiz(std::move(raiz_)), base(std::move(base_)) {
    v1 = LerManifesto(Caminhos::Juntar(raiz, "v1"));
    v2 = LerManifesto(Caminhos::Juntar(raiz, "v2"));
  }
  std::string Base(std::string_view versao) const { return base + std::string(versao) + "/"; }
};

// Starts a new peak of the resident set: from now on VmHWM measures this part.
void ZerarPico() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A "Vm…:" line of /proc/self/status, in MiB.
double MemoriaEmMiB(std::string_view campo) {
  std::ifstream status("/proc/self/status");
  std::string linha;
  while (std::getline(status, linha)) {
    if (linha.starts_with(campo)) return static_cast<double>(std::stoll(linha.substr(campo.size()))) / 1024.0;
  }
  return -1;
}

double MBps(int64_t bytes, double segundos) { return segundos > 0 ? static_cast<double>(bytes) / 1e6 / segundos : 0; }

// When each phase of one application first reported. The download reports
// after every block, from four threads at once: a phase seen already costs
// a look at an atomic, never a lock, so that the probe does not slow what it
// measures.
class Fases {
 public:
  Relator Funcao() {
    return [this](const Progresso& p) {
      for (Fase& fase : fases_) {
        if (p.Fase != fase.nome) continue;
        if (fase.quando.load(std::memory_order_relaxed) == 0) {
          int64_t nada = 0;
          fase.quando.compare_exchange_strong(nada, Relogio::now().time_since_epoch().count());
        }
        return;
      }
    };
  }
  // The moment the phase began; `fim` when it never reported.
  Relogio::time_point Inicio(const std::string& fase, Relogio::time_point fim) const {
    for (const Fase& f : fases_) {
      const int64_t quando = f.quando.load();
      if (fase == f.nome && quando != 0) return Relogio::time_point(Relogio::duration(quando));
    }
    return fim;
  }

 private:
  struct Fase {
    const char* nome;
    std::atomic<int64_t> quando{0};  // steady clock ticks; 0 until the first report
  };
  Fase fases_[4] = {{Progresso::kBaixando}, {Progresso::kMontando}, {Progresso::kTrocando}, {Progresso::kPronto}};
};

// The figures of one application.
struct Aplicacao {
  double download = 0, montagem = 0, total = 0, pico = 0;
};

Aplicacao Aplicar(const Plano& plano, const Manifesto& remoto, const std::string& pasta, const std::string& base,
                  EstadoDaPasta& estado) {
  FonteHttp fonte(base, 5);
  Fases fases;
  const int64_t montar = plano.BytesParaMontar();
  ZerarPico();
  const auto inicio = Relogio::now();
  Atualizador::Aplicar(plano, remoto, pasta, fonte, estado, fases.Funcao(), Cancelamento());
  const auto fim = Relogio::now();
  Aplicacao figuras;
  figuras.pico = MemoriaEmMiB("VmHWM:");
  const auto trocando = fases.Inicio(Progresso::kTrocando, fim);
  const auto montando = fases.Inicio(Progresso::kMontando, trocando);
  figuras.download = MBps(plano.BytesParaBaixar(), Segundos(montando - inicio));
  figuras.montagem = MBps(montar, Segundos(trocando - montando));
  figuras.total = MBps(remoto.Total(), Segundos(fim - inicio));
  return figuras;
}

// The chunk files of the plan fetched with plain libcurl, four transfers at a
// time over kept-alive connections, each body into a buffer in memory.
double BuscaSimples(const std::string& base, const Plano& plano) {
  Curl::Iniciar();
  std::atomic<size_t> proximo = 0;
  std::atomic<bool> falhou = false;
  auto trabalhar = [&] {
    CURL* curl = curl_easy_init();
    std::string corpo;
    corpo.reserve(4 * kMiB + 1);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* dados, size_t, size_t n, void* destino) {
      static_cast<std::string*>(destino)->append(dados, n);
      return n;
    });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &corpo);
    for (size_t i; (i = proximo++) < plano.ParaBaixar.size();) {
      const Pedaco& pedaco = *plano.ParaBaixar[i];
      const std::string url = base + pedaco.Caminho();
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      corpo.clear();
      if (curl_easy_perform(curl) != CURLE_OK || static_cast<int64_t>(corpo.size()) != pedaco.Baixar()) {
        falhou = true;
      }
    }
    curl_easy_cleanup(curl);
  };
  const auto inicio = Relogio::now();
  {
    std::vector<std::jthread> trabalhadores;
    for (int i = 0; i < 4; ++i) trabalhadores.emplace_back(trabalhar);
  }
  const double segundos = Segundos(Relogio::now() - inicio);
  if (falhou) throw std::runtime_error("a busca simples falhou");
  return MBps(plano.BytesParaBaixar(), segundos);
}

// SHA-256 on one core of the release's files as installed: only the hashing
// is timed, not the reads.
double ShaDeUmNucleo(const std::string& pasta, const Manifesto& manifesto) {
  auto bloco = std::make_unique<char[]>(kMiB);
  Relogio::duration tempo{};
  for (const ArquivoDaVersao& arquivo : manifesto.Arquivos) {
    Leitor leitor(Caminhos::Juntar(pasta, *arquivo.Caminho), 0);
    Sha256 sha;
    while (size_t n = leitor.Ler(bloco.get(), kMiB)) {
      const auto inicio = Relogio::now();
      sha.Somar(bloco.get(), n);
      tempo += Relogio::now() - inicio;
    }
    if (sha.Hex() != arquivo.Sha) throw std::runtime_error("a instalação não confere");
  }
  return MBps(manifesto.Total(), Segundos(tempo));
}

// A plain copy of every file of the installed release into a scratch folder.
double CopiaSimples(const std::string& pasta, const Manifesto& manifesto) {
  PastaTemporaria copia;
  const auto inicio = Relogio::now();
  for (const ArquivoDaVersao& arquivo : manifesto.Arquivos) {
    const std::string destino = Caminhos::Juntar(copia.Texto(), *arquivo.Caminho);
    Arquivos::CriarPasta(Caminhos::Pai(destino));
    Arquivos::Copiar(Caminhos::Juntar(pasta, *arquivo.Caminho), destino);
  }
  return MBps(manifesto.Total(), Segundos(Relogio::now() - inicio));
}

// One round's figures by name, in the order they were first recorded.
class Tabela {
 public:
  void Anotar(const std::string& nome, double valor) {
    if (!valores_.contains(nome)) ordem_.push_back(nome);
    valores_[nome].push_back(valor);
  }
  double Mediana(const std::string& nome) const {
    std::vector<double> v = valores_.at(nome);
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  double Maximo(const std::string& nome) const {
    const auto& v = valores_.at(nome);
    return *std::max_element(v.begin(), v.end());
  }
  // Ratios (below 10) with two decimals, the other figures with one.
  void Imprimir() const {
    for (const std::string& nome : ordem_) {
      const int casas = Mediana(nome) < 10 ? 2 : 1;
      std::printf("  %-34s %9.*f   (", nome.c_str(), casas, Mediana(nome));
      for (double v : valores_.at(nome)) std::printf(" %.*f", casas, v);
      std::printf(" )\n");
    }
  }

 private:
  std::vector<std::string> ordem_;
  std::map<std::string, std::vector<double>> valores_;
};

// One round, printed as lines of a name, a tab and a value.
void UmaRodada(const Releases& cenario) {
  auto anotar = [](const std::string& nome, double valor) { std::printf("%s\t%.6f\n", nome.c_str(), valor); };
  PastaTemporaria jogo;
  const std::string pasta = jogo.Texto();

  // Install from empty.
  EstadoDaPasta estado;
  Plano plano = Atualizador::Planejar(cenario.v1, pasta, nullptr, estado, false, Relator());
  const Aplicacao instalar = Aplicar(plano, cenario.v1, pasta, cenario.Base("v1"), estado);
  anotar("instalar: download MB/s", instalar.download);
  anotar("instalar: montagem MB/s", instalar.montagem);
  anotar("instalar: tudo MB/s", instalar.total);
  anotar("instalar: pico MiB", instalar.pico);

  // The limits, on the same chunk files and the same installed bytes. The
  // download's ratio to the plain fetch is also taken within the round: both
  // ran on the machine as it was then, which moves them together.
  const double busca = BuscaSimples(cenario.Base("v1"), plano);
  anotar("limite: busca simples x4 MB/s", busca);
  anotar("instalar: download / busca simples", instalar.download / busca);
  anotar("limite: SHA-256 de um núcleo MB/s", ShaDeUmNucleo(pasta, cenario.v1));
  anotar("limite: cópia simples MB/s", CopiaSimples(pasta, cenario.v1));

  // Verify the warm folder: every file read and hashed again.
  {
    ZerarPico();
    const auto inicio = Relogio::now();
    Plano conferido = Atualizador::Planejar(cenario.v1, pasta, &cenario.v1, estado, true, Relator());
    const double segundos = Segundos(Relogio::now() - inicio);
    if (!conferido.EmDia()) throw std::runtime_error("a instalação não está em dia");
    anotar("verificar: MB/s", MBps(cenario.v1.Total(), segundos));
    anotar("verificar: pico MiB", MemoriaEmMiB("VmHWM:"));
  }

  // Update to v2, as the workflow does it.
  Atualizador::Limpar(pasta, &cenario.v1);
  estado = Atualizador::LerEstado(pasta);
  const auto inicio = Relogio::now();
  plano = Atualizador::Planejar(cenario.v2, pasta, &cenario.v1, estado, false, Relator());
  anotar("atualizar: planejar s", Segundos(Relogio::now() - inicio));
  anotar("atualizar: MB a baixar", static_cast<double>(plano.BytesParaBaixar()) / 1e6);
  const Aplicacao atualizar = Aplicar(plano, cenario.v2, pasta, cenario.Base("v2"), estado);
  anotar("atualizar: download MB/s", atualizar.download);
  anotar("atualizar: montagem MB/s", atualizar.montagem);
  anotar("atualizar: pico MiB", atualizar.pico);
}

// Runs one round in a child process, so that each round starts from a fresh
// process and its peak memory is its own; adds its figures to the table.
void RodadaAParte(const Cenario& cenario, Tabela& tabela) {
  const Rodada rodada =
      Filho(Processos::CaminhoDoExecutavel(), {"--rodada", cenario.raiz.Texto(), cenario.nginx->Base()})
          .Fim(std::chrono::hours(1));
  if (rodada.Codigo != 0) throw std::runtime_error("a rodada falhou: " + rodada.Saida + rodada.Erros);
  const std::string& saida = rodada.Saida;
  for (size_t inicio = 0; inicio < saida.size();) {
    size_t fim = saida.find('\n', inicio);
    if (fim == std::string::npos) fim = saida.size();
    const std::string linha = saida.substr(inicio, fim - inicio);
    const size_t tab = linha.find('\t');
    if (tab != std::string::npos) tabela.Anotar(linha.substr(0, tab), std::stod(linha.substr(tab + 1)));
    inicio = fim + 1;
  }
}

void Meta(const char* nome, double valor, double meta) {
  std::printf("  %-44s %5.2f x   (meta >= %.1f x: %s)\n", nome, valor, meta, valor >= meta ? "sim" : "não");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--publicar") {
    FazerPublicacoes(argv[2]);
    return 0;
  }
  if (argc == 4 && std::string_view(argv[1]) == "--rodada") {
    UmaRodada(Releases(argv[2], argv[3]));
    return 0;
  }
  const int rodadas = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 5;
  Cenario cenario;
  Tabela tabela;
  for (int i = 0; i < rodadas; ++i) {
    RodadaAParte(cenario, tabela);
    std::fprintf(stderr, "round %d done\n", i + 1);
  }
  {
    const Releases releases(cenario.raiz.Texto(), cenario.nginx->Base());
    std::printf("release v1: %.2f GB in %zu files; v2: %.2f GB in %zu files; %d rounds, each in a process of its own\n",
                static_cast<double>(releases.v1.Total()) / 1e9, releases.v1.Arquivos.size(),
                static_cast<double>(releases.v2.Total()) / 1e9, releases.v2.Arquivos.size(), rodadas);
  }
  std::printf("medians (each round in brackets)\n");
  tabela.Imprimir();
  const double sha = tabela.Mediana("limite: SHA-256 de um núcleo MB/s");
  std::printf("goals\n");
  Meta("instalar: download / busca simples", tabela.Mediana("instalar: download MB/s") /
                                                 tabela.Mediana("limite: busca simples x4 MB/s"), 0.8);
  Meta("  a mesma razão, mediana das rodadas", tabela.Mediana("instalar: download / busca simples"), 0.8);
  Meta("instalar: montagem / SHA-256 de um núcleo", tabela.Mediana("instalar: montagem MB/s") / sha, 2.0);
  Meta("verificar / SHA-256 de um núcleo", tabela.Mediana("verificar: MB/s") / sha, 2.5);
  std::printf("  %-44s %5.1f MiB (meta < 100)\n", "pico da aplicação, o maior",
              std::max(tabela.Maximo("instalar: pico MiB"), tabela.Maximo("atualizar: pico MiB")));
  return 0;
}
