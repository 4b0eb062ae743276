/*
 * Answers GET requests on a loopback port from scripts held in one shared state. The constructor
 * binds the port, starts the accept loop on its own thread and returns once that loop runs.
 * Library workers then call `Atender`, which counts the request, lets `Escolher` record it and
 * pick an answer, sits out the scripted waits and fills in the response. Bodies that stall, break
 * off or never end are produced by callbacks that the library calls after `Atender` has returned.
 * Stopping raises a flag under the mutex and wakes the waiters before the thread is joined.
 */
#include "apoio/ServidorDeTeste.hpp"

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "apoio/PastaTemporaria.hpp"

namespace {

// Upper bound for one write of the cutting and pausing provider.
constexpr size_t kPedacoDeEnvio = 16 * 1024;
const char* const kTipo = "application/octet-stream";

bool IguaisSemCaixa(std::string_view a, std::string_view b) {
  // The four-iterator form also compares lengths, so a name that is only a prefix of the other
  // does not match.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// The first byte of an open or closed range "bytes=N-" / "bytes=N-M".
std::optional<size_t> InicioDaFaixa(const std::string& valor) {
  const std::string prefixo = "bytes=";
  if (valor.compare(0, prefixo.size(), prefixo) != 0) return std::nullopt;
  size_t i = prefixo.size(), inicio = 0;
  // A suffix range such as "bytes=-5" has no digit here and counts as no range at all.
  if (i >= valor.size() || !std::isdigit(static_cast<unsigned char>(valor[i]))) return std::nullopt;
  while (i < valor.size() && std::isdigit(static_cast<unsigned char>(valor[i])))
    inicio = inicio * 10 + static_cast<size_t>(valor[i++] - '0');
  if (i >= valor.size() || valor[i] != '-') return std::nullopt;
  // Nothing after the dash is read: "bytes=3-7" gives 3, just as "bytes=3-" does.
  return inicio;
}

// A self-signed P-256 certificate for 127.0.0.1 and localhost.
void FazerCertificado(const std::string& certificado, const std::string& chave) {
  EVP_PKEY* par = EVP_EC_gen("P-256");
  X509* x509 = X509_new();
  if (!par || !x509) throw std::runtime_error("não deu para gerar a chave do certificado");
  // The field counts from zero, so 2 means X.509 version 3, the version that allows the extensions
  // added below.
  X509_set_version(x509, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x509), 1);
  // Validity runs from one hour ago to 24 hours ahead, so a certificate made this instant is
  // already valid.
  X509_gmtime_adj(X509_getm_notBefore(x509), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x509), 24 * 3600);
  X509_set_pubkey(x509, par);
  X509_NAME* nome = X509_get_subject_name(x509);
  X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer and subject are the same name, as a self-signed certificate requires.
  X509_set_issuer_name(x509, nome);
  X509V3_CTX contexto;
  X509V3_set_ctx_nodb(&contexto);
  // The certificate is its own issuer in this context too.
  X509V3_set_ctx(&contexto, x509, x509, nullptr, nullptr, 0);
  // Clients match the address they dialled against the alternative names, and CA:TRUE lets the
  // certificate serve as its own trust root.
  for (auto [nid, valor] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                            std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* extensao = X509V3_EXT_conf_nid(nullptr, &contexto, nid, valor);
    X509_add_ext(x509, extensao, -1);
    X509_EXTENSION_free(extensao);
  }
  // The signature covers the fields set above, so signing comes after the last of them.
  X509_sign(x509, par, EVP_sha256());
  BIO* saida = BIO_new_file(certificado.c_str(), "w");
  // A failure is only noted in `ok`, so that everything is freed before the throw at the end.
  // BIO_free accepts null, which covers a file that did not open.
  bool ok = saida && PEM_write_bio_X509(saida, x509);
  BIO_free(saida);
  saida = BIO_new_file(chave.c_str(), "w");
  ok = ok && saida && PEM_write_bio_PrivateKey(saida, par, nullptr, nullptr, 0, nullptr, nullptr);
  BIO_free(saida);
  X509_free(x509);
  EVP_PKEY_free(par);
  if (!ok) throw std::runtime_error("não deu para gravar o certificado de teste");
}

}  // namespace

// Shared by the test's threads, the accept loop and the workers. `mutex` guards the plain fields
// declared after it; `protocolo`, `servidor` and `porta` are set during construction and only read
// as pointers or values later.
struct ServidorDeTeste::Estado {
  Protocolo protocolo;
  PastaTemporaria pasta_do_certificado;
  std::unique_ptr<httplib::Server> servidor;
  std::thread thread;
  std::atomic<bool> encerrado{false};  // the accept loop has returned
  int porta = 0;

  mutable std::mutex mutex;
  std::condition_variable cv;
  bool parando = false;
  std::map<std::string, std::vector<Resposta>> roteiros;
  // Answers handed out so far for each path; the count goes on rising after the script has reached
  // its last answer.
  std::map<std::string, size_t> usadas;
  std::string pasta;
  std::vector<Pedido> pedidos;
  size_t em_curso = 0;  // requests between arrival and the end of their delay
  size_t maximo_em_curso = 0;

  bool Parando() {
    std::lock_guard trava(mutex);
    return parando;
  }

  // Sleeps for `tempo`; false when the server is stopping meanwhile.
  bool Aguardar(std::chrono::milliseconds tempo) {
    std::unique_lock trava(mutex);
    // wait_for returns the predicate's value, so a full sleep gives false and is turned into true.
    // Notifications for arriving requests merely make it check again.
    return !cv.wait_for(trava, tempo, [&] { return parando; });
  }

  // Records the request and picks its answer.
  Resposta Escolher(const httplib::Request& pedido) {
    // Drops one leading slash, so "/a/b" finds the script stored under "a/b".
    std::string caminho = pedido.path.substr(pedido.path.starts_with('/') ? 1 : 0);
    // One lock covers both recording and choosing, so requests for a path receive its answers in
    // the order in which they are recorded.
    std::lock_guard trava(mutex);
    Pedido registro{caminho, {}, std::chrono::steady_clock::now()};
    for (const auto& [nome, valor] : pedido.headers) {
      // The library files the peer's addresses among the headers.
      if (nome == "REMOTE_ADDR" || nome == "REMOTE_PORT" || nome == "LOCAL_ADDR" || nome == "LOCAL_PORT")
        continue;
      registro.Recebidos.emplace_back(nome, valor);
    }
    pedidos.push_back(std::move(registro));

    // An empty script counts as none and falls through to the folder.
    if (auto roteiro = roteiros.find(caminho); roteiro != roteiros.end() && !roteiro->second.empty()) {
      size_t& usada = usadas[caminho];
      // With three answers, successive requests take indices 0, 1, 2, 2 and so on.
      size_t indice = std::min(usada, roteiro->second.size() - 1);
      ++usada;
      return roteiro->second[indice];
    }
    if (!pasta.empty()) {
      auto arquivo = std::filesystem::path(pasta) / caminho;
      if (std::filesystem::is_regular_file(arquivo)) return Arquivo(LerArquivo(arquivo));
    }
    return Com(404);
  }

  void Atender(const httplib::Request& pedido, httplib::Response& resposta) {
    // The library would apply the request's range to whatever the answer
    // holds; every answer here decides about ranges itself.
    const_cast<httplib::Request&>(pedido).ranges.clear();
    {
      // Counting comes before the notification, so a request waiting for company sees the new
      // total when it wakes.
      std::lock_guard trava(mutex);
      maximo_em_curso = std::max(maximo_em_curso, ++em_curso);
    }
    cv.notify_all();
    Resposta roteiro = Escolher(pedido);
    bool aguardou = true;
    if (roteiro.Juntos > 0) {
      std::unique_lock trava(mutex);
      cv.wait_for(trava, std::chrono::seconds(10), [&] { return parando || em_curso >= roteiro.Juntos; });
      // Running out of the ten seconds is no failure: the answer still goes out, and only a
      // stopping server abandons it.
      aguardou = !parando;
    }
    aguardou = aguardou && (roteiro.Atraso.count() <= 0 || Aguardar(roteiro.Atraso));
    {
      // Every wait ends here, including one cut short by stopping, so the count drops before the
      // early return below.
      std::lock_guard trava(mutex);
      --em_curso;
    }
    if (!aguardou) return;

    // The content providers run after this method has returned, so they share ownership of the
    // body instead of referring to a local.
    auto corpo = std::make_shared<std::string>(std::move(roteiro.Corpo));
    resposta.status = roteiro.Status;
    if (roteiro.Faixas && pedido.has_header("Range")) {
      if (auto inicio = InicioDaFaixa(pedido.get_header_value("Range"))) {
        std::string total = std::to_string(corpo->size());
        if (*inicio >= corpo->size()) {
          resposta.status = 416;
          resposta.set_header("Content-Range", "bytes */" + total);
          corpo->clear();
        } else {
          resposta.status = 206;
          resposta.set_header("Content-Range", "bytes " + std::to_string(*inicio) + "-" +
                                                   std::to_string(corpo->size() - 1) + "/" + total);
          corpo->erase(0, *inicio);
        }
      }
    }
    for (const auto& [nome, valor] : roteiro.Extras) resposta.set_header(nome, valor);

    // Endless answers return from this branch, so `Enviar` and `PararApos` have no effect on them.
    if (roteiro.SemFim) {
      if (corpo->empty()) throw std::logic_error("um corpo sem fim precisa de bytes para repetir");
      auto repetir = [this, corpo](httplib::DataSink& destino) {
        // Each call sends the body once, and the library calls again for more. Checking the flag
        // each time is what lets the destructor finish while a client is still reading.
        return !Parando() && destino.write(corpo->data(), corpo->size());
      };
      if (roteiro.Anunciado) {
        resposta.set_content_provider(
            static_cast<size_t>(*roteiro.Anunciado), kTipo,
            [repetir](size_t, size_t, httplib::DataSink& destino) { return repetir(destino); });
      } else {
        resposta.set_chunked_content_provider(
            kTipo, [repetir](size_t, httplib::DataSink& destino) { return repetir(destino); });
      }
      return;
    }
    if (!roteiro.Enviar && !roteiro.PararApos) {
      resposta.set_content(*corpo, kTipo);
      return;
    }
    // Applied to what the range left over: a cut at 40000 in a 99000-byte remainder sends 40000,
    // and a cut beyond the end changes nothing.
    size_t limite = std::min(roteiro.Enviar.value_or(corpo->size()), corpo->size());
    // The provider is called once per piece, so the fact that the pause has happened must outlive
    // a single call.
    auto parou = std::make_shared<bool>(false);
    resposta.set_content_provider(
        corpo->size(), kTipo,
        [this, corpo, limite, parou, parar = roteiro.PararApos, parada = roteiro.Parada](
            size_t inicio, size_t, httplib::DataSink& destino) {
          // A pause after 0 bytes comes before the first byte of the body.
          if (parar && !*parou && inicio >= *parar) {
            *parou = true;
            if (!Aguardar(parada)) return false;
          }
          if (inicio >= limite) return false;  // closes the connection mid-body
          size_t fim = std::min(limite, inicio + kPedacoDeEnvio);
          // Ends the piece exactly at the pause: with 10 bytes and a pause after 4, the first call
          // sends bytes 0 to 3, and the second waits and then sends 4 to 9.
          if (parar && !*parou) fim = std::min(fim, std::max(*parar, inicio + 1));
          return destino.write(corpo->data() + inicio, fim - inicio);
        });
  }
};

ServidorDeTeste::Resposta ServidorDeTeste::Com(int status, Cabecalhos extras, std::string corpo) {
  Resposta resposta;
  resposta.Status = status;
  resposta.Extras = std::move(extras);
  resposta.Corpo = std::move(corpo);
  return resposta;
}

ServidorDeTeste::Resposta ServidorDeTeste::Arquivo(std::string corpo) {
  Resposta resposta = Com(200, {}, std::move(corpo));
  resposta.Faixas = true;
  return resposta;
}

std::optional<std::string> ServidorDeTeste::Pedido::Cabecalho(std::string_view nome) const {
  for (const auto& [chave, valor] : Recebidos) {
    if (IguaisSemCaixa(chave, nome)) return valor;
  }
  return std::nullopt;
}

ServidorDeTeste::ServidorDeTeste(Protocolo protocolo) : estado_(std::make_unique<Estado>()) {
  estado_->protocolo = protocolo;
#ifdef SIGPIPE
  // TLS writes to a client that has gone would otherwise end the test run.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  if (protocolo == Protocolo::Https) {
    std::string certificado = (estado_->pasta_do_certificado / "certificado.pem").string();
    std::string chave = (estado_->pasta_do_certificado / "chave.pem").string();
    FazerCertificado(certificado, chave);
    // The server loads both files as it is constructed, so they must be written by now.
    estado_->servidor = std::make_unique<httplib::SSLServer>(certificado.c_str(), chave.c_str());
  } else {
    estado_->servidor = std::make_unique<httplib::Server>();
  }
  auto& servidor = *estado_->servidor;
  if (!servidor.is_valid()) throw std::runtime_error("o servidor de teste não pôde ser criado");
  // Enough workers for concurrent downloads plus idle kept-alive connections.
  servidor.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // An idle kept-alive connection holds a worker until this runs out, and
  // the destructor waits for it.
  servidor.set_keep_alive_timeout(2);
  // A plain pointer is enough: the destructor joins the thread before the state is freed.
  Estado* estado = estado_.get();
  servidor.Get(".*", [estado](const httplib::Request& pedido, httplib::Response& resposta) {
    estado->Atender(pedido, resposta);
  });
  estado_->porta = servidor.bind_to_any_port("127.0.0.1");
  if (estado_->porta <= 0) throw std::runtime_error("o servidor de teste não achou porta");
  // Already listening: connections made before the accept loop runs wait in
  // the backlog. But `stop` only works once the loop runs, so wait for it.
  estado_->thread = std::thread([estado] {
    estado->servidor->listen_after_bind();
    estado->encerrado = true;
  });
  // `encerrado` ends the wait when the loop returns without ever running; otherwise this would
  // spin forever.
  while (!servidor.is_running() && !estado_->encerrado)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!servidor.is_running()) {
    // A throwing constructor skips the destructor, and destroying a joinable thread would end the
    // program.
    estado_->thread.join();
    throw std::runtime_error("o servidor de teste não começou a atender");
  }
}

ServidorDeTeste::~ServidorDeTeste() {
  {
    // The flag changes under the lock so that a worker about to sleep cannot miss it. It must
    // precede the join, which would otherwise sit through the remaining delays.
    std::lock_guard trava(estado_->mutex);
    estado_->parando = true;
  }
  estado_->cv.notify_all();
  estado_->servidor->stop();
  estado_->thread.join();
}

std::string ServidorDeTeste::Endereco() const {
  return std::string(estado_->protocolo == Protocolo::Https ? "https" : "http") + "://127.0.0.1:" +
         std::to_string(estado_->porta) + "/";
}

int ServidorDeTeste::Porta() const { return estado_->porta; }

std::string ServidorDeTeste::Certificado() const {
  return (estado_->pasta_do_certificado / "certificado.pem").string();
}

void ServidorDeTeste::Roteiro(const std::string& caminho, std::vector<Resposta> respostas) {
  std::lock_guard trava(estado_->mutex);
  estado_->roteiros[caminho] = std::move(respostas);
  // Reset under the same lock as the script, so no request meets the new answers with the old
  // count.
  estado_->usadas[caminho] = 0;
}

void ServidorDeTeste::Pasta(const std::string& pasta) {
  std::lock_guard trava(estado_->mutex);
  estado_->pasta = pasta;
}

std::vector<ServidorDeTeste::Pedido> ServidorDeTeste::Pedidos() const {
  std::lock_guard trava(estado_->mutex);
  // Returns a copy, which the caller can read without the lock while more requests arrive.
  return estado_->pedidos;
}

std::vector<ServidorDeTeste::Pedido> ServidorDeTeste::Pedidos(const std::string& caminho) const {
  std::lock_guard trava(estado_->mutex);
  std::vector<Pedido> deste;
  for (const auto& pedido : estado_->pedidos) {
    if (pedido.Caminho == caminho) deste.push_back(pedido);
  }
  return deste;
}

size_t ServidorDeTeste::Contagem(const std::string& caminho) const {
  // Takes no lock itself: `Pedidos` does, and this mutex cannot be locked twice by one thread.
  return Pedidos(caminho).size();
}

size_t ServidorDeTeste::MaximoAoMesmoTempo() const {
  std::lock_guard trava(estado_->mutex);
  return estado_->maximo_em_curso;
}
