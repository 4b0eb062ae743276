// FonteHttp: the update engine's only road to the network. Given the update
// endpoint's base address it reads whole small files (`Ler`) and downloads
// files to disk with resumption (`Baixar`), retrying failures that look like a
// dropped connection, refusing redirects and reporting the bytes that arrive.
// It knows nothing of manifests or hashes: a relative path, a size and bytes.
//
// Every request is a GET for `Base()` + path, sent with the user agent
// "VendraleOnline-Launcher/1" and, for a resumed download, a Range header;
// nothing else is set (curl's default "Accept: */*" is removed, and no
// Accept-Encoding is sent, so bodies arrive byte for byte). A proxy named by
// the environment (https_proxy and the like) is used; the answer to its
// CONNECT is the tunnel's, never taken for the server's. Redirects are not
// followed, TLS certificates and host names are always verified, connecting
// times out after 10 s, and a pooled connection older than 5 minutes is not
// reused. The request time-out (120 s) covers the whole exchange for `Ler` and
// only the wait for the response headers for `Baixar`, whose body is bounded
// by an inactivity timer instead (30 s without a byte ends the attempt).
//
// Connections: the source keeps a pool of curl easy handles, at most the
// constructor's `conexoes` of them; each call borrows one for the duration of
// its request (waiting, cancellably, when all are busy) and gives it back with
// its live connection. Since every request goes to the one server of the base
// address, this is the per-server connection limit, and each connection
// belongs to one handle, used by one thread at a time. A connection cache
// shared across threads through a curl share object is avoided on purpose:
// curl does not support using shared connections from concurrent threads.
//
// Thread-safety: `Ler` and `Baixar` may run concurrently on one source (calls
// must not share a destination: a second writer of the same part file fails).
// The progress callback of `Baixar` runs on the calling thread, never
// concurrently within one call. Destroy the source (its release) after the
// last call has ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Atualizacao/IFonte.hpp"
#include "Plataforma/Cancelamento.hpp"
#include "Plataforma/Falha.hpp"

class FonteHttp final : public IFonte {
 public:
  // The source's waits. Only tests change them, through the second
  // constructor, so that a stalled body need not take 30 s to notice.
  struct Tempos {
    std::chrono::milliseconds Inatividade{30000};     // silence that ends a download attempt
    std::chrono::milliseconds PrazoDoPedido{120000};  // the request time-out
    std::chrono::milliseconds Espera{800};            // the wait before a retry, times the attempt
  };

  // Fails with `EnderecoRecusado` when `Permitida` refuses the base address
  // (with its final "/" added). `conexoes` (at least 1) bounds the
  // connections to the server.
  FonteHttp(const std::string& base, int32_t conexoes);
  FonteHttp(const std::string& base, int32_t conexoes, Tempos tempos);
  // Closes the pooled connections.
  ~FonteHttp() override;
  FonteHttp(const FonteHttp&) = delete;
  FonteHttp& operator=(const FonteHttp&) = delete;

  // The base address, always ending in "/".
  const std::string& Base() const { return base_; }

  // At most four attempts. 404 fails with `NaoEncontrado`, a redirect with
  // `DadosRecusados`, another non-2xx status with `FalhaDeRede`, each as soon
  // as the headers are in (the body of such an answer is not read). A body
  // announced or grown past `limite` bytes fails with `DadosRecusados`, not
  // retried: memory never holds more than `limite` bytes of it.
  std::string Ler(const std::string& caminho, int64_t limite, const Cancelamento& cancelamento) override;

  // Downloads into `destino` + ".parte" (opened exclusively; it survives
  // failures and is resumed with a range), then moves it over `destino`.
  // The body continues the part file only as a 206 whose Content-Range starts
  // where the part file ends; a 200, or a 206 from byte 0, rewrites it from
  // the start. A body that starts at any other byte is never written, so the
  // part file stays a prefix of the remote file: when a ranged request is
  // answered 416, or 206 from another byte or without a Content-Range, the
  // part file is deleted and the next attempt starts at once, without a range
  // and without a wait (it counts as an attempt). Such an answer to a request
  // without a range cannot be cured that way and counts as any other failed
  // status (`FalhaDeRede`, retried by the usual rule), so a call always ends.
  // The part file's length is taken back from the progress (a negative
  // delta) only once its bytes are really gone, deleted or emptied for the
  // rewrite; so over a call that completes the deltas add up to `esperado`
  // minus the part file's length at the start, whatever failed in between.
  // A body that the connection cuts short fails with `FalhaDeArquivo` marked
  // `Falha::CaiuAConexao`; a failure of the part file itself is not marked.
  void Baixar(const std::string& caminho, const std::string& destino, int64_t esperado,
              const std::function<void(int64_t)>& progresso,
              const Cancelamento& cancelamento) override;
  // `Baixar`, keeping each block in `copia` as it arrives and writing the
  // part file from there, so that the bytes are copied once. Only the bytes of a part file found at the start (or kept
  // by an earlier attempt that `copia` does not hold) are read from disk.
  void BaixarComCopia(const std::string& caminho, const std::string& destino, int64_t esperado,
                      const std::function<void(int64_t)>& progresso, const Cancelamento& cancelamento,
                      std::string& copia) override;

  // True for an absolute address with the scheme https, or http when the
  // host is "localhost" (any case) or "127.0.0.1".
  static bool Permitida(std::string_view endereco);
  // Fails with `DadosRecusados` when `status` is a redirect (300 to 399).
  static void SemRedirecionar(long status, const std::string& caminho);
  // True when `falha` is worth another attempt: never once the caller's
  // token has fired; then for `FalhaDeRede`, for `Cancelado` (a time-out,
  // since the caller did not ask) and for `FalhaDeArquivo` other than
  // `NaoEncontrado`.
  static bool Queda(const Falha& falha, const Cancelamento& cancelamento);

  class Cliente;  // the pool of handles; defined with the source

 private:
  // Both downloads; `copia` may be null.
  void Trazer(const std::string& caminho, const std::string& destino, int64_t esperado,
              const std::function<void(int64_t)>& progresso, const Cancelamento& cancelamento,
              std::string* copia);

  std::string base_;
  Tempos tempos_;
  std::unique_ptr<Cliente> http_;
};
