// What one frame of the launcher's screen costs: the CPU time of a frame,
// summed over all threads of the process (the software renderer's too), with
// the screen drawn by the software renderer of a virtual display in a hidden
// window, as the screenshot mode draws it. Measured in one run:
//   - an empty frame (nothing drawn, the frame only begun and presented);
//   - every frame drawn whole, idle (ready) and during a download;
//   - the frames of the window's loop, which draws a frame only when it
//     differs from the last one: idle, during a download, and while nobody
//     can see the window (the CPU of a second and how often it woke);
//   - the process's memory after 10,000 frames against after 100;
//   - a frame whose server texts are as long as the poller takes in, served
//     from loopback: long names and tags, and floods of Thai marks.
//
//   bancada_quadro [frames [memory frames]]
//     (default 2,000 per state; 20,000 for the memory, 0 leaves it out)
//
// Prints its figures; the goal is an idle frame of the loop well under the
// empty frame, a download frame inside the 16.7 ms of 60 frames a second,
// and no growth of memory.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Atualizacao/Progresso.hpp"
#include "Nucleo/Servidores.hpp"
#include "Nucleo/NativeRaylib.hpp"
#include "Nucleo/TextosDoTrabalho.hpp"
#include "Nucleo/Trabalho.hpp"
#include "Plataforma/Pastas.hpp"
#include "Plataforma/Vista.hpp"
#include "Tela/Tela.hpp"
#include "apoio/PastaTemporaria.hpp"
#include "apoio/ServidorDeTeste.hpp"
#include "apoio/TelaVirtual.hpp"

namespace {

using Simulacao = std::function<void()>;

double Cpu() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

double Parede() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// The number after `campo` in /proc/self/status; -1 when it is not there.
long DoStatus(std::string_view campo) {
  std::ifstream status("/proc/self/status");
  for (std::string linha; std::getline(status, linha);) {
    if (linha.starts_with(campo)) return std::atol(linha.c_str() + campo.size());
  }
  return -1;
}

// Resident memory in KiB.
long Residente() { return DoStatus("VmRSS:"); }

struct Medida {
  double cpuMs, paredeMs;
  int desenhados = 0;  // frames that reached the window
};

int apresentados = 0;
Raylib original;

// The threads of this process now.
long Linhas() { return DoStatus("Threads:"); }

template <typename F>
Medida Medir(int quadros, F quadro) {
  const double cpu = Cpu(), parede = Parede();
  const int antes = apresentados;
  for (int i = 0; i < quadros; ++i) quadro();
  return {(Cpu() - cpu) * 1000 / quadros, (Parede() - parede) * 1000 / quadros, apresentados - antes};
}

// `quadros` frames each drawn whole, without waiting for the display's rate.
Medida Medir(RenderTexture2D alvo, int quadros) {
  const Raylib& r = NativeRaylib::Funcoes();
  return Medir(quadros, [&] {
    r.BeginDrawing();
    r.BeginTextureMode(alvo);
    Tela::Quadro();
    r.EndTextureMode();
    r.EndDrawing();
  });
}

// An empty frame: begun and presented with nothing drawn.
Medida MedirVazio(RenderTexture2D alvo, int quadros) {
  const Raylib& r = NativeRaylib::Funcoes();
  return Medir(quadros, [&] {
    r.BeginDrawing();
    r.BeginTextureMode(alvo);
    r.EndTextureMode();
    r.EndDrawing();
  });
}

// `quadros` frames of the window's loop, at its pace, drawn as the window
// draws them.
Medida MedirLaco(int quadros) {
  NativeRaylib::Funcoes().SetTargetFPS(60);
  const Medida medida = Medir(quadros, [&] { Tela::Passo(nullptr); });
  NativeRaylib::Funcoes().SetTargetFPS(0);
  return medida;
}

void Imprimir(const char* nome, const Medida& m, int quadros) {
  std::printf("%-34s %6.2f ms de CPU, %6.2f ms de relógio, %d de %d desenhados\n", nome, m.cpuMs, m.paredeMs,
              m.desenhados, quadros);
}

}  // namespace

int main(int argc, char** argv) {
  const int quadros = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int quadrosDaMemoria = argc > 2 ? std::atoi(argv[2]) : 20'000;
  TelaVirtual tela(1920, 1080);
  PastaTemporaria pasta;
  setenv("TMPDIR", pasta.Texto().c_str(), 1);
  setenv("TESS_IDIOMA", "pt-BR", 1);
  unsetenv("TESS_SITE");

  Tela::ModoFoto = true;
  Tela::Abrir(true);
  // Draw as fast as the frames go: the time a frame takes, not the rate it waits for.
  NativeRaylib::Funcoes().SetTargetFPS(0);
  Trabalho trabalho(Pastas::Temporaria(), std::nullopt);
  Tela::Trabalho = &trabalho;
  RenderTexture2D alvo = NativeRaylib::Funcoes().LoadRenderTexture(1280, 720);
  // Count the frames that reach the window.
  original = NativeRaylib::Funcoes();
  NativeRaylib::FuncoesParaTrocar().EndDrawing = [] {
    ++apresentados;
    original.EndDrawing();
  };

  int feitos = 0;
  auto seguir = [&](int n) {
    feitos += n;
    return Medir(alvo, n);
  };
  const Simulacao pronto = [&] {
    trabalho.Simular(EstadoDoLauncher::Pronto, TextosDoTrabalho::ProntoParaJogar, "", Progresso{}, "0.2.0", 0);
  };
  const Simulacao baixar = [&] {
    trabalho.Simular(EstadoDoLauncher::Baixando, TextosDoTrabalho::BaixandoAtualizacao, "",
                     Progresso{Progresso::kBaixando, 432'013'312, 922'746'880, std::nullopt}, "0.2.0", 6'500'000);
  };
  pronto();
  seguir(100);  // fonts, textures and shaders are made in the first frames
  const long depoisDe100 = Residente();
  const Medida vazio = MedirVazio(alvo, quadros);
  const Medida parado = seguir(quadros);
  const Medida lacoParado = MedirLaco(quadros);
  baixar();
  seguir(50);
  const Medida baixando = seguir(quadros);
  const Medida lacoBaixando = MedirLaco(quadros);

  // Nobody sees the window: a hidden one, as the system reports it.
  Tela::ModoFoto = false;
  Tela::VistaDoSistema = Vista::Observar(NativeRaylib::Funcoes().GetWindowHandle());
  int voltas = 0;
  double cpu = Cpu(), parede = Parede();
  while (Parede() - parede < 3) {
    Tela::Passo(nullptr);
    ++voltas;
  }
  const double escondidaCpu = (Cpu() - cpu) / (Parede() - parede), escondidaVoltas = voltas / (Parede() - parede);
  const bool observada = Tela::VistaDoSistema != nullptr;
  Tela::VistaDoSistema.reset();
  Tela::ModoFoto = true;

  const char* linhas = std::getenv("LP_NUM_THREADS");
  std::printf("LP_NUM_THREADS=%s; %ld linhas de execução no processo\n", linhas ? linhas : "(padrão)", Linhas());
  Imprimir("quadro vazio:", vazio, quadros);
  Imprimir("quadro inteiro parado (Pronto):", parado, quadros);
  Imprimir("quadro inteiro baixando:", baixando, quadros);
  Imprimir("laço parado (Pronto):", lacoParado, quadros);
  Imprimir("laço baixando:", lacoBaixando, quadros);
  std::printf("janela escondida%s: %.1f %% de um núcleo, %.1f voltas por segundo\n",
              observada ? "" : " (sem como observar a janela)", escondidaCpu * 100, escondidaVoltas);
  std::printf("orçamento de 60 quadros/s: 16.67 ms\n");

  if (quadrosDaMemoria > 0) {
    // Memory along the way: settling first, then flat.
    std::vector<std::pair<int, long>> memoria{{100, depoisDe100}};
    for (int marca : {1'000, 5'000, 10'000, quadrosDaMemoria}) {
      if (feitos < marca) seguir(marca - feitos);
      memoria.emplace_back(feitos, Residente());
    }
    // With many frames per measure the marks may be passed already: say where each figure was taken.
    const auto [marca10000, depoisDe10000] = memoria[3];
    std::printf("memória residente: %ld KiB depois de 100 quadros, %ld KiB depois de %d (%+ld KiB)\n", depoisDe100,
                depoisDe10000, marca10000, depoisDe10000 - depoisDe100);
    for (const auto& [quantos, kib] : memoria) std::printf("  depois de %6d quadros: %ld KiB\n", quantos, kib);
  }


  // The server list at the poller's limit, both servers up.
  ServidorDeTeste site;
  std::string raiz = site.Endereco();
  raiz.pop_back();
  setenv("TESS_SITE", raiz.c_str(), 1);
  auto repetir = [](const std::string& pedaco, size_t bytes) {
    std::string texto;
    while (texto.size() + pedaco.size() <= bytes) texto += pedaco;
    return texto;
  };
  const size_t quarto = (Servidores::kMaiorResposta - 200) / 4;
  auto limite = [&](const char* nome, std::vector<std::string> textos) {
    std::string json = R"({"servidores":[)";
    for (size_t i = 0; i < 2; ++i) {
      const std::string id = "s" + std::to_string(i);
      json += std::string(i ? "," : "") + R"({"id":")" + id + R"(","nome":")" + textos[2 * i] + R"(","modo":")" +
              textos[2 * i + 1] + R"(","api":"/)" + id + R"("})";
      site.Roteiro(id + "/saude", {ServidorDeTeste::Com(200, {}, R"({"ok":true,"online":3})")});
    }
    json += "]}";
    site.Roteiro("api/servidores", {ServidorDeTeste::Com(200, {{"Content-Type", "application/json"}}, json)});
    Tela::Servidores().Conferir();
    const auto lista = Tela::Servidores().Lista();
    if (!lista || lista->size() != 2) {
      std::fprintf(stderr, "a lista de servidores no limite não chegou\n");
      std::exit(1);
    }
    seguir(2);
    const int vezes = std::max(1, quadros / 20);
    const Medida medida = seguir(vezes);
    std::printf("quadro com %-28s %.2f ms de CPU, %.2f ms de relógio (média de %d)\n", nome, medida.cpuMs,
                medida.paredeMs, vezes);
  };
  std::vector<std::string> longos, marcas;
  for (const char* pedaco : {"Norte", "HARDCORE", "Sul", "PVE"}) longos.push_back(repetir(pedaco, quarto));
  // Letters after the marks, so that each text is cut after its run of marks: the longest walk fitting takes.
  for (const char* base : {"\u0E01", "\u0E02", "\u0E03", "\u0E04"}) {
    marcas.push_back(base + repetir("\u0E48", quarto - 3 - 120) + repetir(base, 120));
  }

  std::printf("servidores com textos de %zu bytes cada, no limite de %zu da resposta:\n", quarto,
              Servidores::kMaiorResposta);
  limite("nomes e modos longos:", longos);
  limite("marcas Thai antes do corte:", marcas);

  NativeRaylib::FuncoesParaTrocar().EndDrawing = original.EndDrawing;
  NativeRaylib::Funcoes().UnloadRenderTexture(alvo);
  Tela::Trabalho = nullptr;
  Tela::Fechar();
  return 0;
}
