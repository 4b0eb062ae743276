// ServidorDeTeste: an HTTP (or HTTPS) server on 127.0.0.1, on a port the system
// picks, that a test scripts answer by answer to force what a real update
// endpoint does on a bad day: errors, redirects, ranges honoured or ignored,
// bodies cut short, stalls, slow headers.
//
// For each path a script of answers is consumed in order, the last one
// repeating. A path without a script is served from the folder given to
// `Pasta` (with byte ranges: 206 and Content-Range), else answered 404. Every
// request is recorded with its headers and arrival time.
//
// The server does all range handling itself: what a scripted answer says is
// exactly what goes on the wire (plus Content-Length, Content-Type and the
// keep-alive headers).
//
// Thread-safety: every member may be called from any thread while requests
// are served. The destructor stops the server, cutting short any stall or delay
// still running; call it after the clients are done.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class ServidorDeTeste {
 public:
  using Cabecalhos = std::vector<std::pair<std::string, std::string>>;

  struct Resposta {
    int Status = 200;
    Cabecalhos Extras;  // sent as given (Location, Content-Range, ...)
    std::string Corpo;  // the file's bytes, or the raw body
    // Honour an open range "bytes=N-" of the request: 206 with Content-Range
    // over `Corpo` from byte N, or 416 when N is at or past its end. Without a
    // range in the request the answer goes out as scripted.
    bool Faixas = false;
    // Announce the whole body but send only this many of its bytes (after the
    // range is applied), then close the connection.
    std::optional<size_t> Enviar;
    // After this many bytes of the body, send nothing for `Parada`, keeping
    // the connection open; then go on.
    std::optional<size_t> PararApos;
    std::chrono::milliseconds Parada{0};
    // Wait this long before sending the status line and headers.
    std::chrono::milliseconds Atraso{0};
    // Before that, wait (at most 10 s) until this many requests are being
    // answered at once, so that requests meant to overlap do so however
    // late their senders start.
    size_t Juntos = 0;
    // Send `Corpo` (not empty) over and over without end, until the client
    // goes or the server stops: chunked, or announcing `Anunciado` bytes.
    bool SemFim = false;
    std::optional<uint64_t> Anunciado;

    Resposta& CortarEm(size_t bytes) { Enviar = bytes; return *this; }
    Resposta& Repetir(std::optional<uint64_t> anunciado = std::nullopt) {
      SemFim = true;
      Anunciado = anunciado;
      return *this;
    }
    Resposta& PararPor(std::chrono::milliseconds tempo, size_t apos) {
      PararApos = apos;
      Parada = tempo;
      return *this;
    }
    Resposta& Atrasar(std::chrono::milliseconds tempo) { Atraso = tempo; return *this; }
    Resposta& EsperarJuntos(size_t pedidos) { Juntos = pedidos; return *this; }
  };

  // An answer with this status, headers and body, ranges ignored.
  static Resposta Com(int status, Cabecalhos extras = {}, std::string corpo = {});
  // The whole file, ranges honoured: what a good server does.
  static Resposta Arquivo(std::string corpo);

  struct Pedido {
    std::string Caminho;  // without the leading "/"
    Cabecalhos Recebidos;
    std::chrono::steady_clock::time_point Quando;
    // The value of a request header (name compared without case), if sent.
    std::optional<std::string> Cabecalho(std::string_view nome) const;
  };

  enum class Protocolo { Http, Https };

  // Starts serving at once. HTTPS uses a self-signed certificate for
  // 127.0.0.1 and localhost, made now in a temporary folder.
  explicit ServidorDeTeste(Protocolo protocolo = Protocolo::Http);
  ~ServidorDeTeste();
  ServidorDeTeste(const ServidorDeTeste&) = delete;
  ServidorDeTeste& operator=(const ServidorDeTeste&) = delete;

  // "http://127.0.0.1:PORT/" (or https), ending in "/".
  std::string Endereco() const;
  int Porta() const;
  // Path of the PEM certificate (HTTPS only), for a client told to trust it.
  std::string Certificado() const;

  // Scripts the answers for `caminho` (relative, no leading "/"), replacing
  // any earlier script for it.
  void Roteiro(const std::string& caminho, std::vector<Resposta> respostas);
  // Serves the files below `pasta` for paths without a script.
  void Pasta(const std::string& pasta);

  // Every request so far, in order of arrival; or those for one path.
  std::vector<Pedido> Pedidos() const;
  std::vector<Pedido> Pedidos(const std::string& caminho) const;
  size_t Contagem(const std::string& caminho) const;
  // The most requests that were being answered at one time so far, counting
  // each from its arrival until its answer is chosen and its `EsperarJuntos`
  // and `Atrasar` waits have passed (a delay keeps requests that overlap
  // visibly together).
  size_t MaximoAoMesmoTempo() const;

  struct Estado;

 private:
  std::unique_ptr<Estado> estado_;
};
