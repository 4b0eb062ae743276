#include "Nucleo/Trabalho.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>

#include "Atualizacao/Assinatura.hpp"
#include "Atualizacao/Atualizador.hpp"
#include "Atualizacao/Jogo.hpp"
#include "Nucleo/Console.hpp"
#include "Nucleo/Registro.hpp"
#include "Nucleo/Tamanho.hpp"
#include "Nucleo/TextosDoTrabalho.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/Texto.hpp"

namespace {

constexpr std::string_view kLauncherAntigo = "Vendrale Online.exe";

// The rate is counted over this much time back from the newest sample, from
// the last sample at or before the window's start (and never from fewer than
// two samples). Counted from the first sample inside the window instead, a
// server that sends in bursts (a second's worth at once, as rate limits on
// servers do) would have one burst too many counted over too short a time.
constexpr double kJanelaDaTaxa = 1.5;
// Samples closer together than this give no rate: a transfer's first blocks
// come in a burst (the server's and the system's buffers let them out at
// once), and over a few milliseconds they would read as tens of megabytes a
// second.
constexpr double kMenorMedida = 1.0;
constexpr double kIntervaloDaProcura = 1.0;
constexpr auto kSegundaAssinatura = std::chrono::milliseconds(1500);
// A signature file holds 88 characters, and no more than 200 bytes are ever
// checked; a few hundred leave room for white space around them.
constexpr int64_t kMaiorAssinatura = 512;

// A published string is not changed, only replaced by another, so readers can copy it without the
// lock.
std::shared_ptr<const std::string> Publicado(std::string texto) {
  return std::make_shared<const std::string>(std::move(texto));
}

// Why a run ended early, as the outcome table tells the rows apart.
enum class Motivo { Pausa, Recusado, EnderecoRecusado, SemEspaco, Rede, Outro };
// The two steps a run can fail in: getting the manifest, then updating.
enum class Etapa { Manifesto, Atualizacao };

struct Quadro {
  EstadoDoLauncher estado;
  const char* titulo;
  const char* detalhe;
};

// How a run that failed ends: one row for each step and reason, showing one
// thing with the game installed and another without it.
struct Desfecho {
  Etapa etapa;
  Motivo motivo;
  Quadro comJogo, semJogo;
};

constexpr Quadro kPausa{EstadoDoLauncher::AtualizacaoPendente, TextosDoTrabalho::AtualizacaoPausada,
                        TextosDoTrabalho::FicaGuardado};

constexpr Desfecho kDesfechos[] = {
    {Etapa::Manifesto, Motivo::Pausa, kPausa, kPausa},
    {Etapa::Manifesto, Motivo::Recusado,
     {EstadoDoLauncher::SemConexao, TextosDoTrabalho::AtualizacaoRecusada, TextosDoTrabalho::PodeJogar},
     {EstadoDoLauncher::Erro, TextosDoTrabalho::AtualizacaoRecusada, TextosDoTrabalho::VersaoNaoAceita}},
    {Etapa::Manifesto, Motivo::EnderecoRecusado,
     {EstadoDoLauncher::SemConexao, TextosDoTrabalho::EnderecoRecusado, TextosDoTrabalho::PodeJogar},
     {EstadoDoLauncher::Erro, TextosDoTrabalho::EnderecoRecusado, TextosDoTrabalho::SoPorHttps}},
    {Etapa::Manifesto, Motivo::Outro,
     {EstadoDoLauncher::SemConexao, TextosDoTrabalho::SemConexao, TextosDoTrabalho::PodeJogar},
     {EstadoDoLauncher::Erro, TextosDoTrabalho::NaoDeuParaBaixar, TextosDoTrabalho::ConfiraAInternet}},
    {Etapa::Atualizacao, Motivo::Pausa, kPausa, kPausa},
    // Not the network: the player must free space before trying again.
    {Etapa::Atualizacao, Motivo::SemEspaco,
     {EstadoDoLauncher::AtualizacaoPendente, TextosDoTrabalho::NaoTerminou, TextosDoTrabalho::DiscoCheio},
     {EstadoDoLauncher::Erro, TextosDoTrabalho::NaoTerminou, TextosDoTrabalho::DiscoCheio}},
    {Etapa::Atualizacao, Motivo::Rede,
     {EstadoDoLauncher::AtualizacaoPendente, TextosDoTrabalho::NaoTerminou, TextosDoTrabalho::ConexaoCaiu},
     {EstadoDoLauncher::Erro, TextosDoTrabalho::NaoTerminou, TextosDoTrabalho::ConexaoCaiu}},
    {Etapa::Atualizacao, Motivo::Outro,
     {EstadoDoLauncher::AtualizacaoPendente, TextosDoTrabalho::NaoTerminou, TextosDoTrabalho::UseVerificar},
     {EstadoDoLauncher::Erro, TextosDoTrabalho::NaoTerminou, TextosDoTrabalho::UseVerificar}},
};

// The row of `kDesfechos` that `erro` falls in. While the manifest is
// fetched, a cancellation that nobody asked for is a transfer that timed out.
Motivo MotivoDe(const std::exception_ptr& erro, Etapa etapa, bool pedido) {
  if (EhFalhaDe(erro, TipoDeFalha::Cancelado) && (pedido || etapa == Etapa::Atualizacao)) return Motivo::Pausa;
  if (etapa == Etapa::Manifesto) {
    if (EhFalhaDe(erro, TipoDeFalha::DadosRecusados)) return Motivo::Recusado;
    if (EhFalhaDe(erro, TipoDeFalha::EnderecoRecusado)) return Motivo::EnderecoRecusado;
    return Motivo::Outro;
  }
  if (EhFalhaDe(erro, TipoDeFalha::FalhaDeArquivo) && FaltouEspaco(erro)) return Motivo::SemEspaco;
  // A file failure is the network's only when the connection cut a transfer
  // short, or the server has no such file; any other is the local disk's,
  // which no new connection cures.
  if (EhFalhaDe(erro, TipoDeFalha::FalhaDeRede) || EhFalhaDe(erro, TipoDeFalha::NaoEncontrado) ||
      CaiuAConexao(erro)) {
    return Motivo::Rede;
  }
  return Motivo::Outro;
}

const Desfecho& DesfechoDe(Etapa etapa, Motivo motivo) {
  for (const Desfecho& desfecho : kDesfechos) {
    if (desfecho.etapa == etapa && desfecho.motivo == motivo) return desfecho;
  }
  std::terminate();  // every reason of every step has its row
}

// Shows how a run that failed in `etapa` ends, and logs why unless it was
// paused.
void Terminar(Trabalho& trabalho, const std::exception_ptr& erro, Etapa etapa, const Cancelamento& token) {
  const Motivo motivo = MotivoDe(erro, etapa, token.Pedido());
  const Desfecho& desfecho = DesfechoDe(etapa, motivo);
  // Asked now, not at the start of the run, so the row fits the folder as the failure left it.
  const Quadro& quadro = trabalho.JogoInstalado() ? desfecho.comJogo : desfecho.semJogo;
  // Comes before the log line, whose writing may itself throw when access is refused; the outcome
  // is then already shown.
  trabalho.Por(quadro.estado, quadro.titulo, quadro.detalhe);
  if (motivo == Motivo::Pausa) return;
  // The manifest's message says enough; an update's failure carries its causes.
  Registro::Escrever(etapa == Etapa::Manifesto ? "manifesto: " + MensagemDe(erro)
                                               : "atualização: " + TextoCompletoDe(erro));
}

// The amount done as a percentage of the total, truncated, within 0..100.
int32_t PorCento(const Progresso& progresso) {
  // Also keeps a total of zero out of the division below.
  if (progresso.Total < 1) return 0;
  // Wide enough that no amount overflows on the way.
  __int128 porCento = static_cast<__int128>(progresso.Feito) * 100 / progresso.Total;
  // 2 of 3 gives 66; 5 of 4 would give 125 and is cut to 100; a negative amount gives 0.
  return static_cast<int32_t>(std::clamp<__int128>(porCento, 0, 100));
}

// Whether the plan rebuilds the launcher's own executable. Manifest paths are
// relative and '/'-separated: only a root file can be it.
bool TrocaOProprio(const Plano& plano) {
  const std::string proprio = Caminhos::Nome(Processos::CaminhoDoExecutavel());
  if (proprio.empty()) return false;
  for (const ArquivoDaVersao* arquivo : plano.Mudados) {
    if (Texto::IguaisSemCaixa(arquivo->Caminho.value_or(""), proprio)) return true;
  }
  return false;
}

}  // namespace

struct Trabalho::Entregas {
  std::mutex trava;
  std::condition_variable vazia;
  int64_t pendentes = 0;

  // One report applied, or never to be.
  void Baixar() {
    {
      std::lock_guard t(trava);
      --pendentes;
    }
    vazia.notify_all();
  }
};

Trabalho::Trabalho(std::string pasta, std::optional<::Origem> origem)
    : Trabalho(std::move(pasta), std::move(origem), [](const ::Origem& origem) { return origem.Abrir(); }) {}

Trabalho::Trabalho(std::string pasta, std::optional<::Origem> origem, Abridor abrir)
    : Pasta(std::move(pasta)),
      Origem(std::move(origem)),
      abrir_(std::move(abrir)),
      versaoInstalada_(Publicado("")),
      versaoDisponivel_(Publicado("")),
      entregas_(std::make_shared<Entregas>()) {}

// Waits for the run first, because the run is what queues reports, then for the reports; both use
// this object. Nothing here asks the run to stop, so destruction lasts as long as the run does.
Trabalho::~Trabalho() {
  if (auto tarefa = tarefa_.load()) {
    try {
      tarefa->Esperar();
    } catch (...) {
      // The run's own failure is its starter's business, not the destructor's.
    }
  }
  std::unique_lock trava(entregas_->trava);
  entregas_->vazia.wait(trava, [this] { return entregas_->pendentes == 0; });
}

// --- readers ---------------------------------------------------------------

Trabalho::Leitura Trabalho::Ler() const {
  // One lock for the whole snapshot: separate calls to `Titulo` and `Detalhe` could fall on either
  // side of a `Por` and mix two states.
  std::lock_guard trava(Trava);
  Leitura leitura;
  leitura.Estado = estado_;
  leitura.Titulo = titulo_;
  leitura.Detalhe = detalhe_;
  leitura.Progresso = progresso_;
  // `Percentual()` takes the lock itself, so the shared helper is used here.
  leitura.Percentual = PorCento(progresso_);
  return leitura;
}

EstadoDoLauncher Trabalho::Estado() const {
  std::lock_guard trava(Trava);
  return estado_;
}

std::string Trabalho::Titulo() const {
  std::lock_guard trava(Trava);
  return titulo_;
}

std::string Trabalho::Detalhe() const {
  std::lock_guard trava(Trava);
  return detalhe_;
}

::Progresso Trabalho::Progresso() const {
  std::lock_guard trava(Trava);
  return progresso_;
}

std::vector<Trabalho::Amostra> Trabalho::Amostras() const {
  std::lock_guard trava(Trava);
  return {amostras_.begin(), amostras_.end()};
}

// `Rodar` stores the new version before it shows `Pronto`, so whoever sees that state after an
// update finds the matching version here.
std::string Trabalho::VersaoInstalada() const { return *versaoInstalada_.load(); }
std::string Trabalho::VersaoDisponivel() const { return *versaoDisponivel_.load(); }
int64_t Trabalho::BytesParaBaixar() const { return bytesParaBaixar_.load(); }
bool Trabalho::ReiniciarLauncher() const { return reiniciarLauncher_.load(); }
bool Trabalho::Simulado() const { return simulado_.load(); }
std::shared_ptr<Tarefas::Tarefa> Trabalho::Tarefa() const { return tarefa_.load(); }
std::shared_ptr<FonteDeCancelamento> Trabalho::Cancelamento() const { return cancelamento_.load(); }

// --- derived values --------------------------------------------------------

bool Trabalho::Ocupado() const {
  // Relies on the order of the enumerators: a state declared before `Pronto` counts as work in
  // progress. A new state must be placed with that in mind.
  if (simulado_.load()) return Estado() < EstadoDoLauncher::Pronto;
  auto tarefa = tarefa_.load();
  return tarefa && !tarefa->Terminou();
}

bool Trabalho::JogoInstalado() const { return Arquivos::ExisteArquivo(Caminhos::Juntar(Pasta, Jogo::Executavel)); }

bool Trabalho::PodeJogar() const {
  // A simulated state looks neither at the folder nor at the running processes.
  if (simulado_.load()) return Estado() == EstadoDoLauncher::Pronto;
  // While a run is going the files may be changing, whatever the state says.
  if (Ocupado()) return false;
  if (!JogoInstalado()) return false;
  EstadoDoLauncher estado = Estado();
  if (estado != EstadoDoLauncher::Pronto && estado != EstadoDoLauncher::SemConexao) return false;
  // Left for last because it may scan the system's processes.
  return !JogoAberto();
}

bool Trabalho::JogoAberto() const {
  double agora = relogio_.Segundos();
  // Reuses the last answer for a second: after a scan at 10.0, a call at 10.4 gets the stored
  // result and one at 11.0 scans again. A game opened in between may go unseen until then.
  if (agora - ultimaProcura_.load() < kIntervaloDaProcura) return achouJogo_.load();
  // Stored before the scan, so another thread that asks meanwhile gets the previous answer instead
  // of scanning as well.
  ultimaProcura_.store(agora);
  bool achou = ProcuraJogo();
  achouJogo_.store(achou);
  return achou;
}

bool Trabalho::ProcuraJogo() const {
  std::string alvo;
  std::vector<InfoDeProcesso> processos;
  try {
    // The system names a running program by its real path: a folder reached
    // through a link is compared as the system sees it.
    alvo = Caminhos::Real(Caminhos::Juntar(Caminhos::Completo(Pasta), Jogo::Executavel));
    processos = Processos::ListarPorNome(Jogo::Nome);
  } catch (const Falha&) {
    return false;  // the scan reports nothing; no list means no game seen
  }
  // The name alone is not enough: a copy of the game running from another folder must not count,
  // so the full path decides.
  for (const InfoDeProcesso& processo : processos) {
    if (Texto::IguaisSemCaixa(processo.Caminho, alvo)) return true;
  }
  return false;
}

int32_t Trabalho::Percentual() const {
  std::lock_guard trava(Trava);
  return PorCento(progresso_);
}

double Trabalho::BytesPorSegundo() const {
  std::lock_guard trava(Trava);
  if (amostras_.size() < 2) return 0;
  const auto& [s1, b1] = amostras_.front();
  const auto& [s2, b2] = amostras_.back();
  if (!(s2 - s1 >= kMenorMedida)) return 0;
  double taxa = (static_cast<double>(b2) - static_cast<double>(b1)) / (s2 - s1);
  return taxa < 0 ? 0 : taxa;
}

// --- commands --------------------------------------------------------------

void Trabalho::Comecar(bool verificar) {
  if (Ocupado()) return;
  auto fonte = std::make_shared<FonteDeCancelamento>();
  cancelamento_.store(fonte);
  ::Cancelamento token = fonte->Token();
  {
    std::lock_guard trava(Trava);
    amostras_.clear();
    inicioDaRodada_ = relogio_.Segundos();
  }
  tarefa_.store(Tarefas::Iniciar([this, verificar, token] { Rodar(verificar, token); }));
}

std::shared_ptr<Processo> Trabalho::Jogar(bool capturar) {
  if (!PodeJogar()) return nullptr;
  OpcoesDeProcesso opcoes;
  opcoes.Programa = Caminhos::Juntar(Pasta, Jogo::Executavel);
  opcoes.PastaDeTrabalho = Pasta;
  opcoes.Tubos = capturar;
  opcoes.GrupoProprio = true;
  std::shared_ptr<Processo> processo;
  try {
    processo = Processo::Iniciar(opcoes);
    if (capturar) processo->FecharEntrada();
  } catch (const Falha& falha) {
    if (!falha.EhDeArquivoOuAcesso()) throw;
    Registro::Escrever("jogar: " + falha.Mensagem());
    Por(EstadoDoLauncher::Erro, TextosDoTrabalho::JogoNaoAbriu, TextosDoTrabalho::UseVerificar);
    return nullptr;
  }
  if (capturar) Console::Ecoar(processo);
  return processo;
}

void Trabalho::Simular(EstadoDoLauncher estado, const std::string& titulo, const std::string& detalhe,
                       const ::Progresso& progresso, const std::string& versao, int64_t bytesPorSegundo) {
  {
    std::lock_guard trava(Trava);
    // From here on `Ocupado` and `PodeJogar` answer from the state alone.
    simulado_.store(true);
    estado_ = estado;
    titulo_ = titulo;
    detalhe_ = detalhe;
    progresso_ = progresso;
    amostras_.clear();
    if (bytesPorSegundo > 0) {
      // Two made-up samples one second apart make `BytesPorSegundo` return the wanted rate: with
      // 5000 bytes done and a rate of 2000, they are 3000 at 0.0 and 5000 at 1.0.
      amostras_.emplace_back(0.0, progresso.Feito - bytesPorSegundo);
      amostras_.emplace_back(1.0, progresso.Feito);
    }
  }
  versaoDisponivel_.store(Publicado(versao));
  versaoInstalada_.store(Publicado(versao));
}

// The three change under one lock, so `Ler` cannot pair a new title with an old state.
void Trabalho::Por(EstadoDoLauncher estado, const std::string& titulo, const std::string& detalhe) {
  std::lock_guard trava(Trava);
  estado_ = estado;
  titulo_ = titulo;
  detalhe_ = detalhe;
}

void Trabalho::ZerarProgresso() {
  std::lock_guard trava(Trava);
  progresso_ = {};
  quandoDoProgresso_ = relogio_.Segundos();  // the run's late reports are older
}

void Trabalho::AoProgredir(const ::Progresso& progresso) { AoProgredir(progresso, relogio_.Segundos()); }

void Trabalho::AoProgredir(const ::Progresso& progresso, double quando) {
  std::lock_guard trava(Trava);
  // A report made before the one kept came late through the pool: showing it
  // would take the bar back, and keep it there while the transfer stalls.
  if (quando >= quandoDoProgresso_) {
    progresso_ = progresso;
    quandoDoProgresso_ = quando;
  }
  if (progresso.Fase != ::Progresso::kBaixando) return;
  // A late report of the run before measures nothing of this one.
  if (quando < inicioDaRodada_) return;
  // Reports are applied in any order; each sample goes in its place in time.
  auto depois = std::upper_bound(amostras_.begin(), amostras_.end(), quando,
                                 [](double t, const Amostra& amostra) { return t < amostra.first; });
  amostras_.emplace(depois, quando, progresso.Feito);
  const double ultima = amostras_.back().first;
  while (amostras_.size() > 2 && ultima - amostras_[1].first >= kJanelaDaTaxa) amostras_.pop_front();
}

Relator Trabalho::Entregador() {
  return [this, entregas = entregas_](const ::Progresso& progresso) {
    // Timed now, as the bytes arrive: a pool thread may apply the report
    // much later, together with others.
    const double quando = relogio_.Segundos();
    {
      std::lock_guard trava(entregas->trava);
      ++entregas->pendentes;
    }
    auto aplicar = [this, entregas, progresso, quando] {
      struct Baixa {
        Entregas& e;
        ~Baixa() { e.Baixar(); }
      } baixa{*entregas};
      AoProgredir(progresso, quando);
    };
    try {
      Tarefas::Iniciar(std::move(aplicar));
    } catch (...) {
      // The report was never queued: nobody will apply it.
      entregas->Baixar();
      throw;
    }
  };
}

// --- the run -----------------------------------------------------------------

void Trabalho::Rodar(bool verificar, const ::Cancelamento& token) {
  const std::optional<Manifesto> instalado = Atualizador::LerInstalado(Pasta);
  versaoInstalada_.store(Publicado(instalado ? instalado->Versao.value_or("") : ""));

  if (!Origem) {
    if (JogoInstalado()) {
      Por(EstadoDoLauncher::SemConexao, TextosDoTrabalho::ProntoParaJogar, TextosDoTrabalho::SemServidorConfigurado);
    } else {
      Por(EstadoDoLauncher::Erro, TextosDoTrabalho::SemServidor, TextosDoTrabalho::SemOrigemNaPasta);
    }
    return;
  }

  Por(EstadoDoLauncher::Conferindo, TextosDoTrabalho::ProcurandoAtualizacoes, TextosDoTrabalho::FalandoComOServidor);
  // The source is the run's; it goes on every way out, after the outcome.
  std::unique_ptr<IFonte> fonte;
  Manifesto remoto;
  try {
    fonte = abrir_(*Origem);
    remoto = ManifestoRemoto(*fonte, instalado, token);
  } catch (...) {
    Terminar(*this, std::current_exception(), Etapa::Manifesto, token);
    return;
  }
  try {
    Atualizar(remoto, instalado, *fonte, verificar, token);
  } catch (...) {
    Terminar(*this, std::current_exception(), Etapa::Atualizacao, token);
  }
}

Manifesto Trabalho::ManifestoRemoto(IFonte& fonte, const std::optional<Manifesto>& instalado,
                                    const ::Cancelamento& token) {
  Manifesto remoto = BaixarManifesto(fonte, token);
  if (instalado && remoto.Numero < instalado->Numero) {
    throw Falha(TipoDeFalha::DadosRecusados, "o servidor mandou a publicação " + std::to_string(remoto.Numero) +
                                                 ", mais velha que a instalada (" +
                                                 std::to_string(instalado->Numero) + ")");
  }
  // The old launcher's executable is only kept up to date where it still is.
  if (!Arquivos::ExisteArquivo(Caminhos::Juntar(Pasta, kLauncherAntigo))) {
    Lista<ArquivoDaVersao> ficam;
    for (ArquivoDaVersao& arquivo : remoto.Arquivos) {
      if (!Texto::IguaisSemCaixa(arquivo.Caminho.value_or(""), kLauncherAntigo)) ficam.push_back(std::move(arquivo));
    }
    remoto.Arquivos = std::move(ficam);
  }
  versaoDisponivel_.store(Publicado(remoto.Versao.value_or("")));
  return remoto;
}

void Trabalho::Atualizar(const Manifesto& remoto, const std::optional<Manifesto>& instalado, IFonte& fonte,
                         bool verificar, const ::Cancelamento& token) {
  Atualizador::Limpar(Pasta, instalado ? &*instalado : &remoto);
  EstadoDaPasta estado = Atualizador::LerEstado(Pasta);
  Por(EstadoDoLauncher::Conferindo,
      verificar ? TextosDoTrabalho::VerificandoOsArquivos : TextosDoTrabalho::ConferindoOJogo, "");
  Plano plano = Atualizador::Planejar(remoto, Pasta, instalado ? &*instalado : nullptr, estado, verificar,
                                      Entregador());
  if (plano.EmDia()) {
    estado.Versao = remoto.Versao;
    Atualizador::GravarEstado(Pasta, estado);
    if (!instalado || instalado->Versao != remoto.Versao) Atualizador::GravarInstalado(Pasta, remoto);
    versaoInstalada_.store(Publicado(remoto.Versao.value_or("")));
    ZerarProgresso();
    Por(EstadoDoLauncher::Pronto, TextosDoTrabalho::ProntoParaJogar,
        verificar ? TextosDoTrabalho::TodosConferidos : "");
    return;
  }

  bytesParaBaixar_.store(plano.BytesParaBaixar());
  const std::string tamanho = ::Tamanho(plano.BytesParaBaixar());
  if (JogoAberto()) {
    Por(EstadoDoLauncher::AtualizacaoPendente, TextosDoTrabalho::AtualizacaoDisponivel,
        TextosDoTrabalho::ComTamanho(TextosDoTrabalho::FecheOJogo, tamanho));
    return;
  }

  Por(EstadoDoLauncher::Baixando,
      verificar ? TextosDoTrabalho::ConsertandoOsArquivos : TextosDoTrabalho::BaixandoAtualizacao,
      TextosDoTrabalho::ComTamanho(TextosDoTrabalho::ParaBaixar, tamanho));
  const bool reiniciar = TrocaOProprio(plano);

  Atualizador::Aplicar(plano, remoto, Pasta, fonte, estado, Entregador(), token);

  versaoInstalada_.store(Publicado(remoto.Versao.value_or("")));
  reiniciarLauncher_.store(reiniciar);
  ZerarProgresso();
  Por(EstadoDoLauncher::Pronto, TextosDoTrabalho::ProntoParaJogar, "");
}

// Fetches the manifest and its signature as a pair, at most twice. Both are read anew on the
// second try, since either may be the one that was out of date.
Manifesto Trabalho::BaixarManifesto(IFonte& fonte, const ::Cancelamento& token) {
  for (int tentativa = 1;; ++tentativa) {
    std::string bytes = fonte.Ler(std::string(Jogo::ManifestoJson), Manifesto::kMaiorTexto, token);
    std::string assinatura;
    try {
      assinatura = fonte.Ler(std::string(Jogo::AssinaturaJson), kMaiorAssinatura, token);
    } catch (const Falha& falha) {
      // A missing signature is not an error yet: the text stays empty and goes through the same
      // check as one that was read.
      if (!falha.EhDe(TipoDeFalha::NaoEncontrado)) throw;
    }
    // Checked on the bytes exactly as received and before any parsing. Repairing the UTF-8 first
    // would change what was signed.
    if (Assinatura::Confere(bytes, assinatura)) {
      // A manifest is valid UTF-8 as a rule: then it is read in place, not
      // copied, since it may be tens of megabytes.
      std::optional<Manifesto> manifesto =
          Texto::Utf8Valido(bytes) ? Manifesto::DeJson(bytes) : Manifesto::DeJson(Texto::Utf8Corrigido(bytes));
      if (!manifesto) {
        // No second try here: the signature already matched, so fetching the same publication
        // again would not help.
        throw Falha(TipoDeFalha::DadosRecusados, "o servidor mandou um manifesto que este launcher não entende");
      }
      return std::move(*manifesto);
    }
    // A first mismatch waits 1.5 s and reads both again; a second one ends the run as a refused
    // update.
    if (tentativa >= 2) throw Falha(TipoDeFalha::DadosRecusados, "a assinatura do manifesto não confere");
    // A publication being written may show a new manifest beside the old
    // signature for a moment.
    Dormir(kSegundaAssinatura, token);
  }
}
