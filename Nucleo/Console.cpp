#include "Nucleo/Console.hpp"

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "Plataforma/Falha.hpp"
#include "Plataforma/Processo.hpp"
#include "Plataforma/Texto.hpp"

namespace {

std::mutex& TravaDaSaida() {
  static std::mutex* trava = new std::mutex;  // echoes may print while the process ends
  return *trava;
}

// The echoes still running in this process, for `EsperarEcos`.
struct Ecos {
  std::mutex trava;
  std::condition_variable fim;
  int vivos = 0;
};

Ecos& EcosDoProcesso() {
  static Ecos* ecos = new Ecos;  // echoes may outlive the static destructors
  return *ecos;
}

// Echoes one stream of the game, line by line.
void Ecoar(std::shared_ptr<Processo> /*mantido*/, FluxoDeLeitura& fluxo) {
  std::string linha;
  bool temLinha = false;
  bool depoisDeCr = false;
  char bloco[4096];
  try {
    for (;;) {
      size_t lidos = fluxo.Ler(bloco, sizeof bloco);
      if (lidos == 0) break;
      for (size_t i = 0; i < lidos; ++i) {
        char c = bloco[i];
        if (c == '\n' && depoisDeCr) {
          depoisDeCr = false;
          continue;
        }
        depoisDeCr = c == '\r';
        if (c == '\n' || c == '\r') {
          Console::Imprimir("[jogo] " + Texto::Utf8Corrigido(linha));
          linha.clear();
          temLinha = false;
        } else {
          linha += c;
          temLinha = true;
        }
      }
    }
  } catch (const Falha&) {
    // A broken pipe ends the echo like the end of the stream does.
  }
  if (temLinha) Console::Imprimir("[jogo] " + Texto::Utf8Corrigido(linha));
  Ecos& ecos = EcosDoProcesso();
  {
    std::lock_guard trava(ecos.trava);
    --ecos.vivos;
  }
  ecos.fim.notify_all();
}

}  // namespace

namespace Console {

void Imprimir(std::string_view linha) {
  std::lock_guard trava(TravaDaSaida());
  std::cout << linha << '\n' << std::flush;
}

void Ecoar(const std::shared_ptr<Processo>& processo) {
  // Each echo holds the process, so its pipes outlive the caller's handle.
  {
    std::lock_guard trava(EcosDoProcesso().trava);
    EcosDoProcesso().vivos += 2;
  }
  std::thread([processo] { ::Ecoar(processo, processo->Saida()); }).detach();
  std::thread([processo] { ::Ecoar(processo, processo->Erros()); }).detach();
}

bool EsperarEcos(std::chrono::milliseconds limite) {
  Ecos& ecos = EcosDoProcesso();
  std::unique_lock trava(ecos.trava);
  return ecos.fim.wait_for(trava, limite, [&] { return ecos.vivos == 0; });
}

}  // namespace Console
