// Standard error goes into a pipe for the object's life; a thread reads it,
// line by line, and writes to the real standard error what it keeps.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>

#include "Plataforma/ErrosFiltrados.hpp"

struct ErrosFiltrados::Estado {
  std::vector<std::string> descartadas;
  int original = -1;  // the real standard error
  int leitura = -1;   // the pipe's end that the thread reads
  int parar[2] = {-1, -1};
  std::thread leitor;
  std::string linha;

  void Escrever(const std::string& texto) const {
    for (size_t feito = 0; feito < texto.size();) {
      const ssize_t n = write(original, texto.data() + feito, texto.size() - feito);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      feito += static_cast<size_t>(n);
    }
  }

  void Passar(const char* bytes, size_t tamanho) {
    linha.append(bytes, tamanho);
    size_t inicio = 0;
    for (size_t fim; (fim = linha.find('\n', inicio)) != std::string::npos; inicio = fim + 1) {
      const std::string_view uma(linha.data() + inicio, fim - inicio);
      if (std::find(descartadas.begin(), descartadas.end(), uma) == descartadas.end()) {
        Escrever(std::string(uma) + "\n");
      }
    }
    linha.erase(0, inicio);
  }

  // Reads until told to stop, then takes what is left in the pipe without
  // waiting for its writers: a child process may hold a copy of it.
  void Ler() {
    char bloco[4096];
    bool parando = false;
    for (;;) {
      pollfd fds[2] = {{leitura, POLLIN, 0}, {parar[0], POLLIN, 0}};
      if (!parando && poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        parando = true;
      }
      if (fds[1].revents) parando = true;
      const ssize_t n = read(leitura, bloco, sizeof bloco);
      if (n > 0) {
        Passar(bloco, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || parando) break;
    }
    if (!linha.empty()) Escrever(linha);
  }
};

ErrosFiltrados::ErrosFiltrados(std::vector<std::string> descartadas) {
  auto estado = std::make_unique<Estado>();
  estado->descartadas = std::move(descartadas);
  int tubo[2];
  std::fflush(stderr);
  if (pipe2(tubo, O_CLOEXEC | O_NONBLOCK) != 0) return;
  if (pipe2(estado->parar, O_CLOEXEC) != 0) {
    close(tubo[0]);
    close(tubo[1]);
    return;
  }
  estado->original = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  // The writers get a blocking end: a full pipe makes them wait, not lose text.
  const int bandeiras = fcntl(tubo[1], F_GETFL);
  if (estado->original < 0 || bandeiras < 0 || fcntl(tubo[1], F_SETFL, bandeiras & ~O_NONBLOCK) != 0 ||
      dup2(tubo[1], STDERR_FILENO) < 0) {
    if (estado->original >= 0) close(estado->original);
    for (int fd : {tubo[0], tubo[1], estado->parar[0], estado->parar[1]}) close(fd);
    return;
  }
  close(tubo[1]);
  estado->leitura = tubo[0];
  estado->leitor = std::thread([e = estado.get()] { e->Ler(); });
  estado_ = std::move(estado);
}

ErrosFiltrados::~ErrosFiltrados() {
  if (!estado_) return;
  std::fflush(stderr);
  dup2(estado_->original, STDERR_FILENO);
  const char um = 1;
  while (write(estado_->parar[1], &um, 1) < 0 && errno == EINTR) {
  }
  estado_->leitor.join();
  for (int fd : {estado_->leitura, estado_->original, estado_->parar[0], estado_->parar[1]}) close(fd);
}
