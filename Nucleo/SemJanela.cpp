#include "Nucleo/SemJanela.hpp"

#include <charconv>
#include <chrono>
#include <string>
#include <thread>

#include "Nucleo/Console.hpp"
#include "Nucleo/Trabalho.hpp"
#include "Plataforma/Falha.hpp"

namespace {

constexpr auto kIntervalo = std::chrono::milliseconds(200);
constexpr int64_t kEsperaSemLimiteMs = 10'000;
constexpr auto kEsperaDepoisDeMatar = std::chrono::seconds(15);
// A game that has ended may still have lines in its pipes: they are let
// through before the launcher reports the end (and may end itself).
constexpr auto kEsperaDoEco = std::chrono::seconds(1);

std::string LinhaDeProgresso(const Trabalho::Leitura& leitura) {
  if (leitura.Progresso.Total < 1) return leitura.Titulo;
  return leitura.Titulo + ": " + leitura.Progresso.Fase + " " + std::to_string(leitura.Percentual / 10 * 10) + "%";
}

// Seconds with exactly one decimal and a point, whatever the locale.
std::string Segundos(double segundos) {
  char texto[64];
  auto [fim, erro] = std::to_chars(texto, texto + sizeof texto, segundos, std::chars_format::fixed, 1);
  return std::string(texto, erro == std::errc() ? fim : texto);
}

}  // namespace

int SemJanela(Trabalho& trabalho, bool verificar, bool jogar, int32_t limite) {
  const auto inicio = std::chrono::system_clock::now();
  trabalho.Comecar(verificar);

  std::string ultima;
  while (trabalho.Ocupado()) {
    std::this_thread::sleep_for(kIntervalo);
    std::string linha = LinhaDeProgresso(trabalho.Ler());
    if (linha != ultima) {
      Console::Imprimir(linha);
      ultima = std::move(linha);
    }
  }
  // An unexpected failure of the run leaves here for start-up to report.
  if (auto tarefa = trabalho.Tarefa()) tarefa->Esperar();

  const Trabalho::Leitura fim = trabalho.Ler();
  const std::chrono::duration<double> passou = std::chrono::system_clock::now() - inicio;
  Console::Imprimir(std::string(NomeDoEstado(fim.Estado)) + ": " + fim.Titulo + ". " + fim.Detalhe + " (versão " +
                     trabalho.VersaoInstalada() + ", " + Segundos(passou.count()) + " s)");
  if (!jogar) return fim.Estado == EstadoDoLauncher::Pronto ? 0 : 1;

  std::shared_ptr<Processo> jogo = trabalho.Jogar(/*capturar=*/true);
  if (!jogo) {
    Console::Imprimir("jogar: não abriu");
    return 1;
  }
  Console::Imprimir("jogar: aberto, processo " + std::to_string(jogo->Id()));

  int resultado = 0;
  // In 64 bits: a limit above 2,147,483 s would overflow 32.
  const int64_t esperaMs = limite > 0 ? int64_t{limite} * 1000 : kEsperaSemLimiteMs;
  if (jogo->Esperar(std::chrono::milliseconds(esperaMs))) {
    Console::EsperarEcos(kEsperaDoEco);
    Console::Imprimir("jogar: o processo saiu com " + std::to_string(jogo->CodigoDeSaida()));
  } else if (limite > 0) {
    try {
      jogo->MatarArvore();
      if (jogo->Esperar(kEsperaDepoisDeMatar)) Console::EsperarEcos(kEsperaDoEco);
      Console::Imprimir("jogar: fechei o jogo depois de " + std::to_string(limite) + " s (o limite do teste)");
    } catch (const Falha& falha) {
      Console::Imprimir("jogar: não deu para fechar o jogo: " + falha.Mensagem());
      resultado = 1;
    }
  }
  // Dropping the handle leaves the game alone; the echo keeps its own hold.
  jogo.reset();
  return resultado;
}
