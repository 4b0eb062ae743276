// ProxyDeTeste: an HTTP proxy on 127.0.0.1, on a port the system picks, that
// only makes tunnels, as a proxy in front of HTTPS traffic does: it answers a
// CONNECT with "HTTP/1.1 200 Connection established" and then relays bytes
// both ways between the client and the host and port asked for. Any other
// request is answered 405.
//
// Thread-safety: every member may be called from any thread while tunnels
// run. The destructor stops accepting, cuts the tunnels still open and waits
// for them.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class ProxyDeTeste {
 public:
  // Starts serving at once.
  ProxyDeTeste();
  ~ProxyDeTeste();
  ProxyDeTeste(const ProxyDeTeste&) = delete;
  ProxyDeTeste& operator=(const ProxyDeTeste&) = delete;

  // "http://127.0.0.1:PORT", the form a proxy variable of the environment takes.
  std::string Endereco() const;

  // The request line of every request so far, in order of arrival
  // ("CONNECT 127.0.0.1:4433 HTTP/1.1").
  std::vector<std::string> Pedidos() const;
  // Bytes relayed from the servers to the clients over all tunnels.
  size_t BytesDosServidores() const;

  struct Estado;

 private:
  std::unique_ptr<Estado> estado_;
};
