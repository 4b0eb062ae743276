#include "Plataforma/Processo.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/FalhaDoSistema.hpp"

namespace {

// The target of a /proc link; absent when it cannot be read.
std::optional<std::string> LerLigacao(const std::string& caminho) {
  std::string texto(256, '\0');
  for (;;) {
    ssize_t n = readlink(caminho.c_str(), texto.data(), texto.size());
    if (n < 0) return std::nullopt;
    if (static_cast<size_t>(n) < texto.size()) {
      texto.resize(static_cast<size_t>(n));
      return texto;
    }
    texto.resize(texto.size() * 2);
  }
}

// One end of a pipe to the child, read as a stream.
class FluxoDeTubo : public FluxoDeLeitura {
 public:
  FluxoDeTubo(int fd, std::string nome) : fd_(fd), nome_(std::move(nome)) {}
  ~FluxoDeTubo() override {
    if (fd_ >= 0) close(fd_);
  }
  FluxoDeTubo(const FluxoDeTubo&) = delete;
  FluxoDeTubo& operator=(const FluxoDeTubo&) = delete;

  size_t Ler(char* destino, size_t maximo) override {
    if (maximo == 0) return 0;
    for (;;) {
      ssize_t n = read(fd_, destino, maximo);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) FalhaDoSistema("ler " + nome_);
    }
  }

 private:
  int fd_;
  std::string nome_;
};

// A pipe whose ends close with it unless taken.
struct Tubo {
  int ler = -1, escrever = -1;
  Tubo() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) FalhaDoSistema("criar um tubo");
    ler = fds[0];
    escrever = fds[1];
  }
  ~Tubo() {
    if (ler >= 0) close(ler);
    if (escrever >= 0) close(escrever);
  }
  // Hands one end over to a new owner.
  static int Tomar(int& fd) {
    int tomado = fd;
    fd = -1;
    return tomado;
  }
};

// Owners of the spawn descriptions, destroyed on every way out.
struct Acoes {
  posix_spawn_file_actions_t a;
  Acoes() { posix_spawn_file_actions_init(&a); }
  ~Acoes() { posix_spawn_file_actions_destroy(&a); }
};
struct Atributos {
  posix_spawnattr_t a;
  Atributos() { posix_spawnattr_init(&a); }
  ~Atributos() { posix_spawnattr_destroy(&a); }
};

void Conferir(int erro, std::string_view contexto) {
  if (erro != 0) FalhaDoSistema(erro, contexto);
}

// A started program inherits an ignored signal only from its parent, so this
// process ignores SIGPIPE from its first child with pipes on. A write to a
// pipe whose reader has gone then fails, as it does on Windows, instead of
// ending the writer: here as in the child.
void IgnorarTuboQuebrado(std::string_view contexto) {
  static const int erro = [] {
    struct sigaction ignorar {};
    ignorar.sa_handler = SIG_IGN;
    sigemptyset(&ignorar.sa_mask);
    return sigaction(SIGPIPE, &ignorar, nullptr) == 0 ? 0 : errno;
  }();
  Conferir(erro, contexto);
}

}  // namespace

// The process identifier says all the system needs.
struct Processo::Sistema {};

struct Processo::Tubos {
  Tubos(int entrada, int saida, int erros, const std::string& programa)
      : entrada(entrada), saida(saida, "a saída de " + programa), erros(erros, "os erros de " + programa) {}
  ~Tubos() {
    if (entrada >= 0) close(entrada);
  }
  int entrada;
  FluxoDeTubo saida;
  FluxoDeTubo erros;
};

namespace Processos {

// Where the program was started from, read as it starts: an update may move
// the running file aside (to swap a new one in under its name), and the
// program's path is the name it was started under, not where its old bytes
// went.
const std::string& CaminhoNaPartida() {
  static const std::string caminho = LerLigacao("/proc/self/exe").value_or("");
  return caminho;
}
[[maybe_unused]] const std::string& lidoNaPartida = CaminhoNaPartida();

std::string CaminhoDoExecutavel() { return CaminhoNaPartida(); }

int IdDoProcesso() { return static_cast<int>(getpid()); }

std::vector<InfoDeProcesso> ListarPorNome(std::string_view nome) {
  std::vector<InfoDeProcesso> achados;
  DIR* proc = opendir("/proc");
  if (!proc) FalhaDoSistema("listar os processos");
  while (dirent* entrada = readdir(proc)) {
    const char* id = entrada->d_name;
    if (!*id || !std::all_of(id, id + std::strlen(id), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    auto caminho = LerLigacao(std::string("/proc/") + id + "/exe");
    if (!caminho) continue;
    std::string arquivo = Caminhos::Nome(*caminho);
    size_t ponto = arquivo.rfind('.');
    std::string_view semExtensao(arquivo);
    if (ponto != std::string::npos && ponto > 0) semExtensao = semExtensao.substr(0, ponto);
    if (semExtensao == nome) achados.push_back({std::atoi(id), std::move(*caminho)});
  }
  closedir(proc);
  return achados;
}

std::vector<std::string> Argumentos() {
  // The kernel keeps the command line as it was given: NUL-ended arguments.
  std::string linha;
  try {
    linha = Arquivos::LerTudo("/proc/self/cmdline");
  } catch (const Falha&) {
    return {};
  }
  std::vector<std::string> argumentos;
  size_t inicio = 0;
  while (inicio < linha.size()) {
    size_t fim = linha.find('\0', inicio);
    if (fim == std::string::npos) fim = linha.size();
    argumentos.emplace_back(linha, inicio, fim - inicio);
    inicio = fim + 1;
  }
  if (!argumentos.empty()) argumentos.erase(argumentos.begin());
  return argumentos;
}

void AbrirEndereco(const std::string& endereco) {
  constexpr const char* kAbridor = "xdg-open";
  std::string programa;
  const char* caminho = std::getenv("PATH");
  std::string_view pastas = caminho ? caminho : "/usr/local/bin:/usr/bin:/bin";
  while (programa.empty()) {
    const size_t fim = std::min(pastas.find(':'), pastas.size());
    const std::string pasta(pastas.substr(0, fim));
    if (!pasta.empty()) {
      std::string candidato = Caminhos::Juntar(pasta, kAbridor);
      if (access(candidato.c_str(), X_OK) == 0) programa = std::move(candidato);
    }
    if (fim == pastas.size()) break;
    pastas.remove_prefix(fim + 1);
  }
  if (programa.empty()) throw Falha(TipoDeFalha::FalhaDeArquivo, std::string(kAbridor) + " não está no PATH");
  OpcoesDeProcesso opcoes;
  opcoes.Programa = programa;
  opcoes.Argumentos = {endereco};
  // Nobody waits for the handler; a thread of its own reaps it when it ends.
  std::shared_ptr<Processo> abridor = Processo::Iniciar(opcoes);
  std::thread([abridor] {
    try {
      abridor->Esperar();
    } catch (...) {
    }
  }).detach();
}

}  // namespace Processos

std::unique_ptr<Processo> Processo::Iniciar(const OpcoesDeProcesso& opcoes) {
  const std::string contexto = "iniciar " + opcoes.Programa;
  // The working folder is entered before the program is looked up, so a
  // relative program path is made full against the launcher's own folder.
  std::string programa = opcoes.Programa;
  if (!opcoes.PastaDeTrabalho.empty() && !programa.empty() && programa.front() != '/') {
    programa = Caminhos::Completo(programa);
  }

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(programa.c_str()));
  for (const auto& argumento : opcoes.Argumentos) argv.push_back(const_cast<char*>(argumento.c_str()));
  argv.push_back(nullptr);

  Acoes acoes;
  Atributos atributos;
  // The child starts with every signal at its default and none blocked,
  // whatever this process ignores or blocks; but a child with pipes ignores
  // SIGPIPE, so that writing after its reader has gone (a launcher that left
  // the game running) fails instead of killing it.
  sigset_t todos, nenhum;
  sigfillset(&todos);
  sigemptyset(&nenhum);
  if (opcoes.Tubos) {
    IgnorarTuboQuebrado(contexto);
    sigdelset(&todos, SIGPIPE);
  }
  short bandeiras = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  Conferir(posix_spawnattr_setsigdefault(&atributos.a, &todos), contexto);
  Conferir(posix_spawnattr_setsigmask(&atributos.a, &nenhum), contexto);
  if (opcoes.GrupoProprio) {
    bandeiras |= POSIX_SPAWN_SETPGROUP;
    Conferir(posix_spawnattr_setpgroup(&atributos.a, 0), contexto);
  }
  Conferir(posix_spawnattr_setflags(&atributos.a, bandeiras), contexto);
  if (!opcoes.PastaDeTrabalho.empty()) {
    Conferir(posix_spawn_file_actions_addchdir_np(&acoes.a, opcoes.PastaDeTrabalho.c_str()), contexto);
  }

  std::optional<Tubo> entrada, saida, erros;
  if (opcoes.Tubos) {
    entrada.emplace();
    saida.emplace();
    erros.emplace();
    // dup2 clears close-on-exec on the copies only; the originals close at exec.
    Conferir(posix_spawn_file_actions_adddup2(&acoes.a, entrada->ler, 0), contexto);
    Conferir(posix_spawn_file_actions_adddup2(&acoes.a, saida->escrever, 1), contexto);
    Conferir(posix_spawn_file_actions_adddup2(&acoes.a, erros->escrever, 2), contexto);
  }

  pid_t id;
  // posix_spawn reports a failed chdir or exec in the child as its result.
  Conferir(posix_spawn(&id, programa.c_str(), &acoes.a, &atributos.a, argv.data(), environ), contexto);

  std::unique_ptr<Processo> processo(new Processo);
  processo->id_ = static_cast<int>(id);
  processo->grupo_ = opcoes.GrupoProprio;
  if (opcoes.Tubos) {
    processo->tubos_ = std::make_unique<Tubos>(Tubo::Tomar(entrada->escrever), Tubo::Tomar(saida->ler),
                                               Tubo::Tomar(erros->ler), opcoes.Programa);
  }
  return processo;
}

Processo::~Processo() {
  // Releases the handle only; a child that has ended already is reaped so it
  // does not linger as a zombie.
  if (!codigo_) {
    int estado;
    waitpid(id_, &estado, WNOHANG);
  }
}

FluxoDeLeitura& Processo::Saida() {
  if (!tubos_) throw Falha(TipoDeFalha::Outra, "o processo foi iniciado sem tubos");
  return tubos_->saida;
}

FluxoDeLeitura& Processo::Erros() {
  if (!tubos_) throw Falha(TipoDeFalha::Outra, "o processo foi iniciado sem tubos");
  return tubos_->erros;
}

void Processo::FecharEntrada() {
  if (!tubos_) throw Falha(TipoDeFalha::Outra, "o processo foi iniciado sem tubos");
  if (tubos_->entrada < 0) return;
  int fd = tubos_->entrada;
  tubos_->entrada = -1;
  if (close(fd) != 0 && errno != EINTR) FalhaDoSistema("fechar a entrada do processo " + std::to_string(id_));
}

bool Processo::Colher(bool bloquear) {
  if (codigo_) return true;
  int estado = 0;
  pid_t resposta;
  do {
    resposta = waitpid(id_, &estado, bloquear ? 0 : WNOHANG);
  } while (resposta < 0 && errno == EINTR);
  if (resposta < 0) FalhaDoSistema("esperar o processo " + std::to_string(id_));
  if (resposta == 0) return false;
  if (WIFEXITED(estado)) {
    codigo_ = WEXITSTATUS(estado);
  } else if (WIFSIGNALED(estado)) {
    codigo_ = 128 + WTERMSIG(estado);
  } else {
    return false;
  }
  return true;
}

bool Processo::Esperar(std::chrono::milliseconds limite) {
  using Relogio = std::chrono::steady_clock;
  if (Colher(false)) return true;
  auto ate = Relogio::now() + limite;
  // A process descriptor becomes readable when the child ends; where the
  // system has none to give, the child is polled.
  int fd = static_cast<int>(syscall(SYS_pidfd_open, id_, 0));
  auto pausa = std::chrono::milliseconds(1);
  for (;;) {
    auto resta = std::chrono::ceil<std::chrono::milliseconds>(ate - Relogio::now());
    if (resta.count() <= 0) break;
    if (fd >= 0) {
      pollfd espera{fd, POLLIN, 0};
      int ms = static_cast<int>(std::min<int64_t>(resta.count(), 60'000));
      if (poll(&espera, 1, ms) < 0 && errno != EINTR) {
        close(fd);
        fd = -1;
      }
    } else {
      std::this_thread::sleep_for(std::min(pausa, resta));
      pausa = std::min(pausa * 2, std::chrono::milliseconds(20));
    }
    if (Colher(false)) break;
  }
  if (fd >= 0) close(fd);
  return Colher(false);
}

void Processo::MatarArvore() {
  const std::string contexto = "matar o processo " + std::to_string(id_);
  if (grupo_) {
    // The group outlives its leader while its other members run, and its
    // number is not handed out again meanwhile.
    if (kill(-id_, SIGKILL) != 0 && errno != ESRCH) FalhaDoSistema(contexto);
    return;
  }
  // Once reaped, the number may belong to another process by now.
  if (Colher(false)) return;
  if (kill(id_, SIGKILL) != 0 && errno != ESRCH) FalhaDoSistema(contexto);
}
