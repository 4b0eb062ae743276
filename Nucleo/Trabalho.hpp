// Trabalho: the update-and-play workflow of one game folder. It holds what the
// window and the headless mode show about the folder (a state, a Portuguese
// headline and detail line, the installed and available version texts, the
// last progress report, the download rate, the size of a pending update, the
// restart flag), runs at most one update at a time on a background task, and
// starts the game.
//
// Thread-safety: the main thread calls the commands and the readers; the run
// works on pool threads; progress reports are applied on pool threads. The
// state, headline, detail, progress report and rate samples live under
// `Trava`, and a reader that needs several of them takes `Ler()`, one hold of
// it. Nothing waits, reads files or takes another lock while holding `Trava`.
// The other changing values (versions, bytes to download, restart flag, the
// current task and its cancellation source, the scan cache) are atomics,
// replaced whole.
//
// Failures of a run never reach the caller of `Comecar`: the run turns them
// into states with their texts. The texts set are those of
// `TextosDoTrabalho`, which are also the screen's translation keys.
//
// The workflow lives as long as its users need it: destroying it waits for a
// run still in progress and for progress reports still queued. A process that
// must end without waiting for the run ends without destroying it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Atualizacao/IFonte.hpp"
#include "Atualizacao/Manifesto.hpp"
#include "Atualizacao/Progresso.hpp"
#include "Nucleo/EstadoDoLauncher.hpp"
#include "Nucleo/Origem.hpp"
#include "Nucleo/TextosDoTrabalho.hpp"
#include "Plataforma/Cancelamento.hpp"
#include "Plataforma/Cronometro.hpp"
#include "Plataforma/Processo.hpp"
#include "Plataforma/Tarefas.hpp"

class Trabalho {
 public:
  // A consistent reading of the locked values, taken in one hold of `Trava`.
  struct Leitura {
    EstadoDoLauncher Estado = EstadoDoLauncher::Conferindo;
    std::string Titulo;
    std::string Detalhe;
    ::Progresso Progresso;
    int32_t Percentual = 0;
  };

  // A rate sample: seconds on `Relogio` when a "baixando" report was made, and
  // its amount done.
  using Amostra = std::pair<double, int64_t>;

  // Opens the download source of one run on the origin.
  using Abridor = std::function<std::unique_ptr<IFonte>(const ::Origem&)>;

  Trabalho(std::string pasta, std::optional<::Origem> origem);
  // As above, each run opening its source with `abrir` instead of
  // `Origem::Abrir` (tests put a source that fails on demand in its place).
  Trabalho(std::string pasta, std::optional<::Origem> origem, Abridor abrir);
  ~Trabalho();
  Trabalho(const Trabalho&) = delete;
  Trabalho& operator=(const Trabalho&) = delete;

  // The game folder and the update origin, fixed at construction.
  const std::string Pasta;
  const std::optional<::Origem> Origem;

  // --- readers -----------------------------------------------------------
  Leitura Ler() const;
  EstadoDoLauncher Estado() const;
  std::string Titulo() const;
  std::string Detalhe() const;
  ::Progresso Progresso() const;
  std::vector<Amostra> Amostras() const;
  std::string VersaoInstalada() const;
  std::string VersaoDisponivel() const;
  int64_t BytesParaBaixar() const;
  bool ReiniciarLauncher() const;
  bool Simulado() const;
  // The current run's task and its cancellation source (null before the first run).
  std::shared_ptr<Tarefas::Tarefa> Tarefa() const;
  std::shared_ptr<FonteDeCancelamento> Cancelamento() const;
  const Cronometro& Relogio() const { return relogio_; }

  // --- derived values ----------------------------------------------------
  // A run is in progress (for a simulated workflow: the state is below Pronto).
  bool Ocupado() const;
  // "Tessarine.exe" exists as a file in the folder.
  bool JogoInstalado() const;
  // Playing is possible now (the cheap tests first, the process scan last).
  bool PodeJogar() const;
  // A game process of this folder is running; scans at most once a second.
  bool JogoAberto() const;
  // One process scan: a "Tessarine" process whose executable is this
  // folder's "Tessarine.exe", compared without regard to letter case.
  bool ProcuraJogo() const;
  // Progress of the current phase, 0..100.
  int32_t Percentual() const;
  // Download rate over the sample window, never negative; 0 until the
  // samples span a second.
  double BytesPorSegundo() const;

  // --- commands ----------------------------------------------------------
  // Starts one run on a background task, with no rate samples yet; does
  // nothing while `Ocupado`.
  void Comecar(bool verificar);
  // Starts the game when `PodeJogar` (no arguments, the folder as working
  // folder, in a process group of its own so that its tree can be killed).
  // With `capturar` its input is closed at once and each line of its output
  // and errors is echoed on standard output (`Console::Ecoar`), as long as
  // the launcher lives. Null when the game was not started. The handle may be
  // dropped at any time; that does not touch the game.
  std::shared_ptr<Processo> Jogar(bool capturar);
  // Freezes a fake state for a still picture; the workflow stays simulated.
  void Simular(EstadoDoLauncher estado, const std::string& titulo, const std::string& detalhe,
               const ::Progresso& progresso, const std::string& versao, int64_t bytesPorSegundo);
  // Sets the state, headline and detail in one hold of the lock.
  void Por(EstadoDoLauncher estado, const std::string& titulo, const std::string& detalhe);
  // Applies one progress report; a "baixando" report adds a rate sample taken now.
  void AoProgredir(const ::Progresso& progresso);
  // As above for a report made at `quando` (seconds on `Relogio`): its sample
  // goes in its place among the others by that time, and none is added for a
  // report made before the current run began. Reports are applied in any
  // order, so the one kept is the newest made: an older one applied late
  // only adds its sample.
  void AoProgredir(const ::Progresso& progresso, double quando);

 private:
  // One run: brings the folder to the origin's latest signed release and
  // turns every way it ends into a state. Called by `Comecar` on the pool.
  void Rodar(bool verificar, const ::Cancelamento& token);
  // The run's first stage, once `fonte` is open: the verified remote manifest
  // that the run goes on with (refused when older than `instalado`; without
  // the old launcher's executable where the folder has none), its version
  // published as the available one; or a failure.
  Manifesto ManifestoRemoto(IFonte& fonte, const std::optional<Manifesto>& instalado, const ::Cancelamento& token);
  // The run's second stage: plans the folder against `remoto`, then records
  // it as up to date, leaves the update for when the game is closed, or
  // applies it; each of these sets its outcome. A failure propagates.
  void Atualizar(const Manifesto& remoto, const std::optional<Manifesto>& instalado, IFonte& fonte, bool verificar,
                 const ::Cancelamento& token);
  // The verified remote manifest from `fonte` (a second try 1.5 s later when
  // the signature is refused), or a failure. Neither file is taken in past
  // its limit (`Manifesto::kMaiorTexto`, 512 bytes for the signature): a
  // longer one fails with `DadosRecusados` while it arrives.
  Manifesto BaixarManifesto(IFonte& fonte, const ::Cancelamento& token);
  // The sink handed to the engine: queues each report to the pool, with the
  // time it was made.
  Relator Entregador();
  // Clears the report at the run's end; one made before now is not shown.
  void ZerarProgresso();

  const Abridor abrir_;

  mutable std::mutex Trava;
  EstadoDoLauncher estado_ = EstadoDoLauncher::Conferindo;
  std::string titulo_ = TextosDoTrabalho::ConferindoOJogo;
  std::string detalhe_ = TextosDoTrabalho::UmMomento;
  ::Progresso progresso_;
  double quandoDoProgresso_ = -std::numeric_limits<double>::infinity();  // when `progresso_` was made
  std::deque<Amostra> amostras_;  // in order of time
  double inicioDaRodada_ = -std::numeric_limits<double>::infinity();  // when the current run began

  std::atomic<std::shared_ptr<const std::string>> versaoInstalada_;
  std::atomic<std::shared_ptr<const std::string>> versaoDisponivel_;
  std::atomic<std::shared_ptr<FonteDeCancelamento>> cancelamento_;
  std::atomic<std::shared_ptr<Tarefas::Tarefa>> tarefa_;
  const Cronometro relogio_;
  std::atomic<int64_t> bytesParaBaixar_{0};
  mutable std::atomic<double> ultimaProcura_{-10.0};
  std::atomic<bool> reiniciarLauncher_{false};
  std::atomic<bool> simulado_{false};
  mutable std::atomic<bool> achouJogo_{false};

  // Progress reports queued and not yet applied; the destructor waits for them.
  struct Entregas;
  std::shared_ptr<Entregas> entregas_;
};
