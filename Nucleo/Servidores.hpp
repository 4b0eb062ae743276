// Servidores: the game servers' status and the community link, polled from the
// publisher's website in the background.
//
// A poll fetches site + "/api/servidores", then each listed server's health
// address (site + its "api" + "/saude") one after another, then
// site + "/dados/site.json" for the community link. Every request ends by
// itself within 5 s, and no answer is read past `kMaiorResposta` bytes. A
// failed server list keeps the rows of the last complete poll and raises
// `Falhou` until a later list succeeds; the link only ever changes to another
// https link.
//
// Threads: `Talvez` (and so `Conferir` through it), `Tarefa` and `Ocupado` are
// for one caller thread, the frame loop; at most one poll runs at a time.
// `Lista`, `Falhou` and `Discord` may be read from any thread at any moment:
// a published list is never changed, and the flag and the link are each
// replaced whole. A running poll keeps its own share of the state, so the
// object may go away (or the process end) without waiting for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Plataforma/Cronometro.hpp"

class ValorJson;

class Servidores {
 public:
  // One server's status; a value, compared member by member.
  struct Linha {
    std::string Id;
    std::string Nome;
    std::string Modo;
    std::optional<bool> NoAr;  // absent: not yet polled
    std::int32_t Online = 0;   // players online
    std::int32_t Ms = 0;       // how long the health request took; 0 when it failed

    bool operator==(const Linha&) const = default;
    // "Linha { Id = a, Nome = b, Modo = c, NoAr = True, Online = 3, Ms = 12 }";
    // an absent NoAr shows as nothing.
    std::string Texto() const;
  };

  // The longest answer the poller takes in, in bytes: a list of a few
  // thousand servers, or a data file, fits many times over. A longer one is a
  // failed request, stopped as it arrives.
  static constexpr size_t kMaiorResposta = 1 << 20;

  // One answer of the website, read whole.
  struct Resposta {
    long Status = 0;
    std::string Corpo;
    std::string Tipo;  // Content-Type, "" when the server sent none
  };
  // How a poll asks: the answer to a GET of the address, whatever its status;
  // a Falha when there is none (no connection, a time-out, a body too long).
  using Pedido = std::function<Resposta(const std::string& endereco)>;

  // Asks the website over the network.
  Servidores();
  // Asks through `pedir` instead, so that a poll can run on answers made up
  // in place; it is called on the poll's thread, one request at a time.
  explicit Servidores(Pedido pedir);
  Servidores(const Servidores&) = delete;
  Servidores& operator=(const Servidores&) = delete;

  // The site root: TESS_SITE when set and not empty, else the publisher's; no
  // trailing "/". Read anew on every call.
  static std::string Site();

  // Starts a poll when none is running and at least `intervalo` seconds have
  // passed since the last one started (the first call always starts one).
  void Talvez(double intervalo);
  // A poll has been started and has not ended.
  bool Ocupado() const;
  // The poll in progress or the last one; invalid before the first. Its
  // failure (only a log line that could not be written) shows on get().
  std::shared_future<void> Tarefa() const { return tarefa_; }

  // The rows of the last complete poll, in the site's order; absent before one.
  std::shared_ptr<const std::vector<Linha>> Lista() const;
  // The last poll could not get the server list.
  bool Falhou() const;
  // The community link; "" until a poll found one.
  std::string Discord() const;

  // One poll, on the calling thread. Fails only when its log line cannot be written.
  void Conferir();

  // The member `nome` of `objeto` when it is a JSON string, else "". Raises
  // `DadosRecusados` when `objeto` is not an object.
  static std::string Campo(const ValorJson& objeto, std::string_view nome);

  // What a poll shares with the object that started it.
  struct Estado;

 private:
  std::shared_ptr<Estado> estado_;
  std::shared_future<void> tarefa_;
  Cronometro relogio_;
  double ultimaConferencia_ = -1000;
};

template <>
struct std::hash<Servidores::Linha> {
  std::size_t operator()(const Servidores::Linha& linha) const noexcept;
};
