/*
 * One thread accepts connections and gives each its own tunnel thread, which reads the request
 * head, records its first line, connects to the target and relays bytes. The polls also watch the
 * `parar` pipe; the destructor writes one byte that nobody reads, so it stays visible to all the
 * threads. The mutex guards the recorded lines, and the byte count is atomic. The threads work
 * directly on `Estado`, so they must be joined before it is freed.
 */
#include "apoio/ProxyDeTeste.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace {

// Writes all of `bytes`; false when the peer has gone.
bool EscreverTudo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // With MSG_NOSIGNAL a closed peer gives an error here instead of a SIGPIPE, which would by
    // default kill the test process.
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A TCP connection to host:port; -1 when it cannot be made.
int Conectar(const std::string& alvo) {
  // Splitting at the last colon keeps IPv6 hosts whole: "[::1]:443" gives "[::1]" and "443", and
  // the brackets are then dropped because `getaddrinfo` takes the bare address.
  size_t dois_pontos = alvo.rfind(':');
  if (dois_pontos == std::string::npos) return -1;
  std::string host = alvo.substr(0, dois_pontos), porta = alvo.substr(dois_pontos + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  addrinfo dica{};
  dica.ai_socktype = SOCK_STREAM;
  addrinfo* enderecos = nullptr;
  if (getaddrinfo(host.c_str(), porta.c_str(), &dica, &enderecos) != 0) return -1;
  int fd = -1;
  // A name can resolve to several addresses, so each is tried until one connects.
  for (addrinfo* e = enderecos; e && fd < 0; e = e->ai_next) {
    fd = socket(e->ai_family, e->ai_socktype | SOCK_CLOEXEC, e->ai_protocol);
    if (fd >= 0 && connect(fd, e->ai_addr, e->ai_addrlen) != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(enderecos);
  return fd;
}

}  // namespace

struct ProxyDeTeste::Estado {
  int escuta = -1;
  int parar[2] = {-1, -1};  // written to once, at destruction: wakes every poll
  int porta = 0;
  std::thread aceitador;

  mutable std::mutex mutex;
  std::vector<std::thread> tuneis;
  std::vector<std::string> pedidos;
  std::atomic<size_t> dos_servidores{0};

  // Waits until `fd` is readable; false when the proxy is stopping.
  bool Esperar(int fd) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {parar[0], POLLIN, 0}};
    for (;;) {
      int n = poll(fds, 2, -1);
      if (n < 0 && errno == EINTR) continue;
      // Stopping wins even when `fd` is readable too.
      return n > 0 && fds[1].revents == 0;
    }
  }

  void Aceitar() {
    for (;;) {
      if (!Esperar(escuta)) return;
      int cliente = accept4(escuta, nullptr, nullptr, SOCK_CLOEXEC);
      if (cliente < 0) continue;
      std::lock_guard trava(mutex);
      tuneis.emplace_back([this, cliente] {
        Atender(cliente);
        // Closing here covers every return path of `Atender`, which therefore must not close the
        // client itself.
        close(cliente);
      });
    }
  }

  void Atender(int cliente) {
    // The request head, up to its empty line.
    std::string cabeca;
    size_t fim;
    while ((fim = cabeca.find("\r\n\r\n")) == std::string::npos) {
      char bloco[4096];
      if (!Esperar(cliente)) return;
      ssize_t n = recv(cliente, bloco, sizeof bloco, 0);
      if (n <= 0) return;
      cabeca.append(bloco, static_cast<size_t>(n));
    }
    std::string linha = cabeca.substr(0, cabeca.find("\r\n"));
    // Bytes after the empty line already belong to the tunnel. They must reach the server before
    // relaying starts, or its stream would lack its beginning.
    std::string sobra = cabeca.substr(fim + 4);
    {
      std::lock_guard trava(mutex);
      // Recorded before the method is checked, so refused requests are listed as well.
      pedidos.push_back(linha);
    }
    if (!linha.starts_with("CONNECT ")) {
      EscreverTudo(cliente, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    std::string alvo = linha.substr(8, linha.find(' ', 8) - 8);
    int servidor = Conectar(alvo);
    if (servidor < 0) {
      EscreverTudo(cliente, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    if (EscreverTudo(cliente, "HTTP/1.1 200 Connection established\r\n\r\n") &&
        EscreverTudo(servidor, sobra)) {
      Repassar(cliente, servidor);
    }
    close(servidor);
  }

  // Relays both ways until either side closes or the proxy stops.
  void Repassar(int cliente, int servidor) {
    pollfd fds[3] = {{cliente, POLLIN, 0}, {servidor, POLLIN, 0}, {parar[0], POLLIN, 0}};
    for (;;) {
      int n = poll(fds, 3, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || fds[2].revents != 0) return;
      for (int i = 0; i < 2; ++i) {
        // Hang-ups and errors also set `revents`, though only POLLIN was asked for; `recv` then
        // returns 0 or less and the tunnel ends.
        if (fds[i].revents == 0) continue;
        char bloco[16384];
        ssize_t lidos = recv(fds[i].fd, bloco, sizeof bloco, 0);
        if (lidos <= 0) return;
        if (!EscreverTudo(fds[1 - i].fd, std::string_view(bloco, static_cast<size_t>(lidos)))) return;
        if (i == 1) dos_servidores += static_cast<size_t>(lidos);
      }
    }
  }
};

ProxyDeTeste::ProxyDeTeste() : estado_(std::make_unique<Estado>()) {
  Estado& e = *estado_;
  if (pipe2(e.parar, O_CLOEXEC) != 0) throw std::runtime_error("o proxy de teste não fez seu tubo");
  e.escuta = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, which lets the system choose a free one; `getsockname` reads the choice back
  // below.
  sockaddr_in endereco{};
  endereco.sin_family = AF_INET;
  endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t tamanho = sizeof endereco;
  if (e.escuta < 0 || bind(e.escuta, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0 ||
      listen(e.escuta, 64) != 0 ||
      getsockname(e.escuta, reinterpret_cast<sockaddr*>(&endereco), &tamanho) != 0) {
    // The text is taken before the `close` calls, which may change `errno`.
    std::string erro = std::strerror(errno);
    if (e.escuta >= 0) close(e.escuta);
    close(e.parar[0]);
    close(e.parar[1]);
    throw std::runtime_error("o proxy de teste não achou porta: " + erro);
  }
  e.porta = ntohs(endereco.sin_port);
  // Started last, once the socket, the pipe and the port are set.
  e.aceitador = std::thread([&e] { e.Aceitar(); });
}

ProxyDeTeste::~ProxyDeTeste() {
  Estado& e = *estado_;
  while (write(e.parar[1], "x", 1) < 0 && errno == EINTR) {
  }
  e.aceitador.join();
  // No tunnel is added once the accept loop has returned.
  for (std::thread& tunel : e.tuneis) tunel.join();
  // Closed only after all the joins, since a running thread could otherwise poll a descriptor
  // number already closed or reused.
  close(e.escuta);
  close(e.parar[0]);
  close(e.parar[1]);
}

std::string ProxyDeTeste::Endereco() const { return "http://127.0.0.1:" + std::to_string(estado_->porta); }

std::vector<std::string> ProxyDeTeste::Pedidos() const {
  std::lock_guard trava(estado_->mutex);
  return estado_->pedidos;
}

size_t ProxyDeTeste::BytesDosServidores() const { return estado_->dos_servidores; }
