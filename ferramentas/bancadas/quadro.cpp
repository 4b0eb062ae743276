// What one frame of the launcher's screen costs: the CPU time of a whole frame
// (the screen drawn by the software renderer of a virtual display, in a
// hidden window, as the screenshot mode draws it), idle and during a
// download, and the process's memory after 10,000 frames against after 100.
//
//   bancada_quadro [frames]     (default 2,000 per state)
//
// The Windows build runs under Wine on a virtual display that the caller
// starts (DISPLAY), and prints no memory figures there (-1). On both systems
// the CPU time is that of every thread of the process, the software
// renderer's included.
//
// Prints its figures; the goal is a frame well inside the 16.7 ms of 60
// frames a second, and no growth of memory.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "Atualizacao/Progresso.hpp"
#include "Nucleo/NativeRaylib.hpp"
#include "Nucleo/Trabalho.hpp"
#include "Plataforma/Pastas.hpp"
#include "Tela/Tela.hpp"
#include "apoio/PastaTemporaria.hpp"
#include "apoio/VariavelDeAmbiente.hpp"
#ifndef _WIN32
#include "apoio/TelaVirtual.hpp"
#endif

namespace {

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

// Resident memory in KiB.
long Residente() {
#ifdef _WIN32
  return -1;
#endif
  std::ifstream status("/proc/self/status");
  for (std::string linha; std::getline(status, linha);) {
    if (linha.rfind("VmRSS:", 0) == 0) return std::atol(linha.c_str() + 6);
  }
  return -1;
}

struct Medida {
  double cpuMs, paredeMs;
};

// `quadros` frames as the window draws them, without waiting for the display's rate.
Medida Medir(RenderTexture2D alvo, int quadros) {
  const Raylib& r = NativeRaylib::Funcoes();
  const double cpu = Cpu(), parede = Parede();
  for (int i = 0; i < quadros; ++i) {
    r.BeginDrawing();
    r.BeginTextureMode(alvo);
    Tela::Quadro();
    r.EndTextureMode();
    r.EndDrawing();
  }
  return {(Cpu() - cpu) * 1000 / quadros, (Parede() - parede) * 1000 / quadros};
}

}  // namespace

int main(int argc, char** argv) {
  const int quadros = argc > 1 ? std::atoi(argv[1]) : 2000;
#ifndef _WIN32
  TelaVirtual tela(1920, 1080);
#endif
  PastaTemporaria pasta;
  DefinirVariavel(kVariavelDaPastaTemporaria, pasta.Texto());
  DefinirVariavel("TESS_IDIOMA", "pt-BR");
  DefinirVariavel("TESS_SITE", std::nullopt);

  Tela::ModoFoto = true;
  Tela::Abrir(true);
  // Draw as fast as the frames go: the time a frame takes, not the rate it waits for.
  NativeRaylib::Funcoes().SetTargetFPS(0);
  Trabalho trabalho(Pastas::Temporaria(), std::nullopt);
  Tela::Trabalho = &trabalho;
  RenderTexture2D alvo = NativeRaylib::Funcoes().LoadRenderTexture(1280, 720);

  int feitos = 0;
  auto seguir = [&](int n) {
    feitos += n;
    return Medir(alvo, n);
  };
  trabalho.Simular(EstadoDoLauncher::Pronto, "Pronto para jogar", "", Progresso{}, "0.2.0", 0);
  seguir(100);  // fonts, textures and shaders are made in the first frames
  const long depoisDe100 = Residente();
  const Medida parado = seguir(quadros);
  trabalho.Simular(EstadoDoLauncher::Baixando, "Baixando atualização", "",
                   Progresso{"baixando", 432'013'312, 922'746'880, std::nullopt}, "0.2.0", 6'500'000);
  seguir(50);
  const Medida baixando = seguir(quadros);
  // Memory along the way: settling first, then flat.
  std::vector<std::pair<int, long>> memoria{{100, depoisDe100}};
  for (int marca : {1'000, 5'000, 10'000, 20'000}) {
    if (feitos < marca) seguir(marca - feitos);
    memoria.emplace_back(feitos, Residente());
  }
  // With many frames per measure the marks may be passed already: say where each figure was taken.
  const auto [marca10000, depoisDe10000] = memoria[3];

  std::printf("quadro parado (Pronto):   %.2f ms de CPU, %.2f ms de relógio (média de %d)\n", parado.cpuMs,
              parado.paredeMs, quadros);
  std::printf("quadro baixando:          %.2f ms de CPU, %.2f ms de relógio (média de %d)\n", baixando.cpuMs,
              baixando.paredeMs, quadros);
  std::printf("orçamento de 60 quadros/s: 16.67 ms\n");
  std::printf("memória residente: %ld KiB depois de 100 quadros, %ld KiB depois de %d (%+ld KiB)\n", depoisDe100,
              depoisDe10000, marca10000, depoisDe10000 - depoisDe100);
  for (const auto& [quantos, kib] : memoria) std::printf("  depois de %6d quadros: %ld KiB\n", quantos, kib);

  NativeRaylib::Funcoes().UnloadRenderTexture(alvo);
  Tela::Trabalho = nullptr;
  Tela::Fechar();
  return 0;
}
