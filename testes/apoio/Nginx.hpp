// A real nginx serving one folder on 127.0.0.1 for a test: static files with
// byte ranges, as a publisher's server would serve a publication.
//
// The server runs as one process in the foreground with its configuration,
// logs and temporary files in a folder of its own, and listens on a port that
// was free when it started. Every request served appears in the access log,
// read back as `Acessos`. Changes to the served folder are seen by the next
// request (nothing is cached).
//
// Used by one thread at a time; the server itself answers any number of
// clients meanwhile.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "apoio/PastaTemporaria.hpp"

class Processo;

class Nginx {
 public:
  // One line of the access log.
  struct Acesso {
    std::string Metodo;     // "GET", "HEAD"
    std::string Caminho;    // the request target as sent: "/versoes/1.json?x=1"
    int Estado = 0;         // 200, 206, 404, 416…
    long long Bytes = 0;    // bytes of body sent
    std::string Intervalo;  // the Range header ("bytes=2-5"); empty when none came
    // When the request's first bytes were read and when its answer was sent
    // (or cut), in seconds of the system's clock (time since the epoch, to
    // the millisecond).
    double Inicio = 0, Fim = 0;
  };

  // Starts serving `pasta`; raises std::runtime_error, with nginx's error
  // log, when it does not come up. A `limite` ("1m": bytes per second, with
  // nginx's suffixes) slows every response down to it, per connection, sent
  // in pieces of 8 KB spread evenly over each second (left to itself, nginx
  // sends a second's worth at once at the start of every second).
  explicit Nginx(std::filesystem::path pasta, std::string limite = {});
  // Stops the server if it still runs.
  ~Nginx();
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

  // Stops the server at once, cutting transfers still running, and waits
  // for it: from then on the port refuses connections and every request
  // answered is in the access log. Stopping a stopped server does nothing.
  void Parar();
  // Starts a stopped server again on the same port; returns once the port
  // answers.
  void Iniciar();
  bool Rodando() const { return processo_ != nullptr; }

  int Porta() const { return porta_; }
  // "http://127.0.0.1:PORT/"
  std::string Base() const;
  const std::filesystem::path& Pasta() const { return pasta_; }

  // The requests served so far, oldest first. nginx writes a line just after
  // it sent the response, so a client may hold the answer before the line is
  // there: `ao_menos` waits (up to 10 s) until that many lines are.
  std::vector<Acesso> Acessos(std::size_t ao_menos = 0) const;
  // Everything in nginx's error log.
  std::string Erros() const;

 private:
  void Subir(bool portaNova);
  void EscreverConfiguracao() const;

  std::filesystem::path pasta_;
  std::string limite_;
  PastaTemporaria trabalho_;
  int porta_ = 0;
  std::unique_ptr<Processo> processo_;
};
