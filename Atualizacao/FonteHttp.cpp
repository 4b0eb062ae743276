#include "Atualizacao/FonteHttp.hpp"

#include "Atualizacao/Curl.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Escritor.hpp"
#include "Plataforma/Leitor.hpp"
#include "Plataforma/Texto.hpp"

namespace {

using Relogio = std::chrono::steady_clock;

constexpr size_t kBloco = 65536;        // read buffer and part-file write buffer
constexpr size_t kTrecho = 1 << 18;     // what a download with a copy writes out at once
constexpr long kConexaoMs = 10000;      // connect time-out
constexpr long kVidaDaConexao = 300;    // seconds a pooled connection may be reused
constexpr int32_t kTentativas = 4;
const char* const kAgente = "VendraleOnline-Launcher/1";

std::string Segundos(std::chrono::milliseconds tempo) {
  if (tempo.count() % 1000 == 0) return std::to_string(tempo.count() / 1000) + " s";
  return std::to_string(tempo.count()) + " ms";
}

std::string_view Aparado(std::string_view texto) {
  while (!texto.empty() && (texto.front() == ' ' || texto.front() == '\t')) texto.remove_prefix(1);
  while (!texto.empty() && (texto.back() == ' ' || texto.back() == '\t' || texto.back() == '\r' ||
                            texto.back() == '\n'))
    texto.remove_suffix(1);
  return texto;
}

// The first byte position of a Content-Range value "bytes F-L/T".
std::optional<int64_t> PrimeiroByte(std::string_view valor) {
  if (valor.size() < 6 || !Texto::IguaisSemCaixaAscii(valor.substr(0, 5), "bytes")) return {};
  valor.remove_prefix(5);
  if (valor.front() != ' ') return {};
  valor = Aparado(valor);
  int64_t primeiro = 0;
  size_t i = 0;
  for (; i < valor.size() && valor[i] >= '0' && valor[i] <= '9'; ++i) {
    if (primeiro > (INT64_MAX - 9) / 10) return {};
    primeiro = primeiro * 10 + (valor[i] - '0');
  }
  if (i == 0 || i >= valor.size() || valor[i] != '-') return {};
  return primeiro;
}

// Why the progress callback stopped a transfer.
enum class Interrupcao { Nenhuma, PeloChamador, PorInatividade, PorPrazo };

// One GET on a borrowed handle: what its callbacks share.
struct Troca {
  Troca(CURL* curl_, const Cancelamento& cancelamento_, const std::string& base, const std::string& caminho_)
      : curl(curl_), cancelamento(&cancelamento_), url(base + caminho_), caminho(caminho_) {}

  CURL* curl = nullptr;
  const Cancelamento* cancelamento = nullptr;
  std::string url;
  std::string caminho;

  // The final answer's status line, status and Content-Range.
  std::string linha_de_status;
  long status = 0;
  std::optional<std::string> faixa;
  bool cabecalhos_prontos = false;

  // Runs once the headers are complete; false stops the transfer on purpose.
  std::function<bool()> ao_fim_dos_cabecalhos;
  std::function<void(const char*, size_t)> ao_bloco;
  bool parada = false;

  // Until the headers are complete the wait is bounded by this deadline;
  // afterwards by `inatividade`, once set.
  std::optional<Relogio::time_point> prazo;
  std::chrono::milliseconds duracao_do_prazo{0};
  const FonteDeCancelamento* inatividade = nullptr;
  std::chrono::milliseconds duracao_da_inatividade{0};

  Interrupcao interrupcao = Interrupcao::Nenhuma;
  std::exception_ptr erro;  // a failure raised inside a callback
  char texto_do_erro[CURL_ERROR_SIZE] = {};
};

size_t AoCabecalho(char* dados, size_t, size_t n, void* contexto) {
  auto& troca = *static_cast<Troca*>(contexto);
  if (troca.cabecalhos_prontos) return n;  // trailers
  try {
    std::string_view linha(dados, n);
    if (linha.starts_with("HTTP/")) {
      troca.linha_de_status = Aparado(linha);
      troca.faixa.reset();
      return n;
    }
    if (Aparado(linha).empty()) {
      long status = 0;
      curl_easy_getinfo(troca.curl, CURLINFO_RESPONSE_CODE, &status);
      if (status >= 100 && status <= 199) return n;  // an interim answer; the real one follows
      troca.status = status;
      troca.cabecalhos_prontos = true;
      if (troca.ao_fim_dos_cabecalhos && !troca.ao_fim_dos_cabecalhos()) {
        troca.parada = true;
        return 0;
      }
      return n;
    }
    size_t dois_pontos = linha.find(':');
    if (dois_pontos != std::string_view::npos &&
        Texto::IguaisSemCaixaAscii(Aparado(linha.substr(0, dois_pontos)), "Content-Range")) {
      troca.faixa = std::string(Aparado(linha.substr(dois_pontos + 1)));
    }
    return n;
  } catch (...) {
    troca.erro = std::current_exception();
    return 0;
  }
}

size_t AoCorpo(char* dados, size_t, size_t n, void* contexto) {
  auto& troca = *static_cast<Troca*>(contexto);
  try {
    troca.ao_bloco(dados, n);
    return n;
  } catch (...) {
    troca.erro = std::current_exception();
    return 0;
  }
}

// Called by curl about once a second even when nothing arrives, so the
// tokens and the header deadline are watched here.
int AoProgresso(void* contexto, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& troca = *static_cast<Troca*>(contexto);
  if (troca.cancelamento->Pedido()) {
    troca.interrupcao = Interrupcao::PeloChamador;
  } else if (troca.inatividade && troca.inatividade->Pedido()) {
    troca.interrupcao = Interrupcao::PorInatividade;
  } else if (!troca.cabecalhos_prontos && troca.prazo && Relogio::now() >= *troca.prazo) {
    troca.interrupcao = Interrupcao::PorPrazo;
  }
  return troca.interrupcao == Interrupcao::Nenhuma ? 0 : 1;
}

std::string TextoDoCurl(const Troca& troca, CURLcode codigo) {
  std::string texto = troca.texto_do_erro[0] ? troca.texto_do_erro : curl_easy_strerror(codigo);
  return texto + " (" + troca.url + ")";
}

[[noreturn]] void SemDados(const Troca& troca) {
  throw Falha(TipoDeFalha::Cancelado, "o servidor não mandou nada de " + troca.caminho + " por " +
                                          Segundos(troca.duracao_da_inatividade));
}

// Runs the exchange. Failures raised in the callbacks and the progress
// callback's interruptions come out as they are; otherwise curl's result.
CURLcode Executar(Troca& troca) {
  CURLcode codigo = curl_easy_perform(troca.curl);
  if (troca.erro) std::rethrow_exception(troca.erro);
  switch (troca.interrupcao) {
    case Interrupcao::Nenhuma: break;
    case Interrupcao::PeloChamador: Cancelar();
    case Interrupcao::PorInatividade: SemDados(troca);
    case Interrupcao::PorPrazo:
      throw Falha(TipoDeFalha::Cancelado, "o servidor não respondeu a " + troca.caminho + " em " +
                                              Segundos(troca.duracao_do_prazo));
  }
  if (troca.parada) return CURLE_OK;
  if (codigo == CURLE_OPERATION_TIMEDOUT)
    throw Falha(TipoDeFalha::Cancelado, TextoDoCurl(troca, codigo));
  return codigo;
}

[[noreturn]] void StatusRecusado(const Troca& troca) {
  std::string linha =
      troca.linha_de_status.empty() ? "HTTP " + std::to_string(troca.status) : troca.linha_de_status;
  throw Falha(TipoDeFalha::FalhaDeRede, "resposta \"" + linha + "\" de " + troca.url);
}

}  // namespace

// The pool of easy handles: at most `limite`, each with its own connection.
class FonteHttp::Cliente {
 public:
  explicit Cliente(int32_t limite) : limite_(std::max<int32_t>(1, limite)) {
    Curl::Iniciar();
    // Only the user agent and a range go out: this drops curl's "Accept: */*".
    sem_accept_ = curl_slist_append(nullptr, "Accept:");
    if (!sem_accept_) throw std::bad_alloc();
  }

  ~Cliente() {
    for (CURL* curl : livres_) curl_easy_cleanup(curl);
    curl_slist_free_all(sem_accept_);
  }

  // A handle for one request, given back (with its connection) on destruction.
  class Emprestimo {
   public:
    Emprestimo(Cliente& cliente, const Cancelamento& cancelamento)
        : cliente_(cliente), curl_(cliente.Tomar(cancelamento)) {}
    ~Emprestimo() { cliente_.Devolver(curl_); }
    Emprestimo(const Emprestimo&) = delete;
    Emprestimo& operator=(const Emprestimo&) = delete;
    CURL* Curl() const { return curl_; }

   private:
    Cliente& cliente_;
    CURL* curl_;
  };

  // Resets the handle (its connection stays) and sets what every request has.
  void Preparar(Troca& troca) const {
    CURL* curl = troca.curl;
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, troca.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    Curl::Preparar(curl);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kAgente);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, sem_accept_);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // A proxy named by the environment is used as curl finds it; the answer
    // to its CONNECT belongs to the tunnel, not to the server, and must not
    // reach the header callback as if it were the response.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConexaoMs);
    curl_easy_setopt(curl, CURLOPT_MAXLIFETIME_CONN, kVidaDaConexao);
    curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, 1L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kBloco));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, troca.texto_do_erro);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, AoCabecalho);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &troca);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AoCorpo);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &troca);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, AoProgresso);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &troca);
  }

 private:
  CURL* Tomar(const Cancelamento& cancelamento) {
    std::unique_lock trava(mutex_);
    Esperar(cv_, trava, cancelamento, [&] { return !livres_.empty() || criados_ < limite_; });
    if (!livres_.empty()) {
      CURL* curl = livres_.back();  // the most recently used: its connection is warm
      livres_.pop_back();
      return curl;
    }
    CURL* curl = curl_easy_init();
    if (!curl) throw Falha(TipoDeFalha::FalhaDeRede, "não deu para preparar um pedido HTTP");
    ++criados_;
    return curl;
  }

  void Devolver(CURL* curl) {
    {
      std::lock_guard trava(mutex_);
      livres_.push_back(curl);
    }
    cv_.notify_one();
  }

  const int32_t limite_;
  curl_slist* sem_accept_ = nullptr;
  std::mutex mutex_;
  std::condition_variable_any cv_;
  std::vector<CURL*> livres_;
  int32_t criados_ = 0;
};

namespace {

std::string LerUmaVez(FonteHttp::Cliente& http, const FonteHttp::Tempos& tempos,
                      const std::string& base, const std::string& caminho, int64_t limite,
                      const Cancelamento& cancelamento) {
  FonteHttp::Cliente::Emprestimo emprestimo(http, cancelamento);
  Troca troca(emprestimo.Curl(), cancelamento, base, caminho);
  std::string corpo;
  auto grandeDemais = [&] {
    throw Falha(TipoDeFalha::DadosRecusados, "o servidor mandou " + caminho + " com mais de " +
                                                 std::to_string(limite) + " bytes; o launcher não lê mais que isso");
  };
  // Judged as soon as the status is known: neither an error page nor a body
  // announced too long is taken in.
  troca.ao_fim_dos_cabecalhos = [&]() -> bool {
    if (troca.status == 404) throw Falha(TipoDeFalha::NaoEncontrado, "o servidor não tem " + caminho);
    FonteHttp::SemRedirecionar(troca.status, caminho);
    if (troca.status < 200 || troca.status > 299) StatusRecusado(troca);
    curl_off_t anunciado = -1;
    curl_easy_getinfo(troca.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &anunciado);
    if (anunciado > limite) grandeDemais();
    if (anunciado > 0) corpo.reserve(static_cast<size_t>(anunciado));
    return true;
  };
  troca.ao_bloco = [&](const char* dados, size_t n) {
    if (static_cast<int64_t>(n) > limite - static_cast<int64_t>(corpo.size())) grandeDemais();
    corpo.append(dados, n);
  };
  http.Preparar(troca);
  curl_easy_setopt(troca.curl, CURLOPT_TIMEOUT_MS, static_cast<long>(tempos.PrazoDoPedido.count()));

  CURLcode codigo = Executar(troca);
  if (codigo != CURLE_OK) throw Falha(TipoDeFalha::FalhaDeRede, TextoDoCurl(troca, codigo));
  return corpo;
}

// `Recomecar`: the part file could not be continued and was deleted; the
// next attempt asks for the whole file.
enum class Desfecho { Completo, Recomecar };

// Makes `copia` hold the part file's first `tenho` bytes; what it holds is
// taken for them when its length matches (this call wrote them from it).
void CopiarInicio(const std::string& parte, int64_t tenho, std::string& copia, const Cancelamento& cancelamento) {
  if (static_cast<int64_t>(copia.size()) == tenho) return;
  cancelamento.Conferir();
  copia.resize(static_cast<size_t>(tenho));
  Leitor leitor(parte, 0);
  leitor.LerExato(copia.data(), copia.size());
}

// Where a download's bytes go on their way to the part file: through a write
// buffer of the source's own, or, for a caller who wants a copy, appended to
// that copy and written from it, so that they are copied once. With a copy
// they reach the file a kTrecho at a time, written by the transfer's own
// thread: a thread of its own per download cost more in its start and its
// wake-ups than the writes into the system's cache that it took over. A
// download cut short leaves most of what came on disk.
class Gravacao {
 public:
  Gravacao(const std::string& parte, bool continua, std::string* copia)
      : escrita_(parte, continua ? Escritor::Modo::Acrescentar : Escritor::Modo::CriarOuTruncar, true,
                 copia ? 0 : kBloco),
        copia_(copia) {}

  // Starts with what the copy holds already: those bytes are in the file.
  // `reserva` is the copy's final size, so that appending never moves it.
  void Comecar(size_t reserva) {
    if (!copia_) return;
    copia_->reserve(reserva);
    escrito_ = copia_->size();
  }

  void Escrever(const char* dados, size_t n) {
    if (!copia_) {
      escrita_.Escrever(dados, n);
      return;
    }
    copia_->append(dados, n);
    if (copia_->size() - escrito_ >= kTrecho) Esvaziar();
  }

  // Writes out what is left and closes the file. After a failed write the
  // file is closed already and this fails again: the part file keeps what
  // was written before.
  void Fechar() {
    if (copia_) Esvaziar();
    escrita_.Fechar();
  }

 private:
  void Esvaziar() {
    const size_t n = copia_->size() - escrito_;
    escrito_ = copia_->size();
    escrita_.Escrever(copia_->data() + escrito_ - n, n);
  }

  Escritor escrita_;
  std::string* copia_;
  size_t escrito_ = 0;  // the copy's bytes handed to the file
};

// One call of `Baixar`: what each of its attempts shares. With `copia`, as
// Gravacao says.
struct Encomenda {
  FonteHttp::Cliente& http;
  const FonteHttp::Tempos& tempos;
  const std::string& base;
  const std::string& caminho;
  const std::string& parte;
  int64_t esperado = 0;
  const std::function<void(int64_t)>& progresso;
  const Cancelamento& cancelamento;
  std::string* copia = nullptr;
};

// What the answer's headers say of the part file.
enum class Rumo { Continuar, Reescrever, Descartar };

// One attempt of a download: a request from the part file's `tenho` bytes
// and its transfer, on a handle borrowed for it.
class Tentativa {
 public:
  Tentativa(const Encomenda& encomenda, int64_t tenho)
      : encomenda_(encomenda),
        emprestimo_(encomenda.http, encomenda.cancelamento),
        troca_(emprestimo_.Curl(), encomenda.cancelamento, encomenda.base, encomenda.caminho),
        inatividade_(encomenda.cancelamento),
        tenho_(tenho) {
    troca_.prazo = Relogio::now() + encomenda_.tempos.PrazoDoPedido;
    troca_.duracao_do_prazo = encomenda_.tempos.PrazoDoPedido;
    troca_.duracao_da_inatividade = encomenda_.tempos.Inatividade;
    troca_.ao_fim_dos_cabecalhos = [this] { return AoFimDosCabecalhos(); };
    troca_.ao_bloco = [this](const char* dados, size_t n) { AoBloco(dados, n); };
  }
  Tentativa(const Tentativa&) = delete;
  Tentativa& operator=(const Tentativa&) = delete;

  // Raises for a failed attempt; the part file keeps every block written.
  Desfecho Rodar() {
    encomenda_.http.Preparar(troca_);
    const std::string faixa = std::to_string(tenho_) + "-";
    if (tenho_ >= 1) curl_easy_setopt(troca_.curl, CURLOPT_RANGE, faixa.c_str());
    Transferir();
    if (descartar_) {
      Arquivos::Apagar(encomenda_.parte);
      encomenda_.progresso(-tenho_);
      return Desfecho::Recomecar;
    }
    if (tenho_ != encomenda_.esperado) {
      throw Falha(TipoDeFalha::FalhaDeArquivo,
                  encomenda_.caminho + " veio pela metade (" + std::to_string(tenho_) + " de " +
                      std::to_string(encomenda_.esperado) + " bytes)",
                  Falha::ConexaoCaiu{});
    }
    return Desfecho::Completo;
  }

 private:
  // The exchange, up to the part file's close. The part file keeps every
  // block written before a failure.
  void Transferir() {
    try {
      const CURLcode codigo = Executar(troca_);
      if (descartar_) return;
      // A body that ends before its announced length is a body cut short,
      // judged afterwards like one that ended cleanly but early.
      if (codigo != CURLE_OK && !(codigo == CURLE_PARTIAL_FILE && escrita_)) {
        if (!troca_.cabecalhos_prontos) throw Falha(TipoDeFalha::FalhaDeRede, TextoDoCurl(troca_, codigo));
        throw Falha(TipoDeFalha::FalhaDeArquivo, TextoDoCurl(troca_, codigo), Falha::ConexaoCaiu{});
      }
      escrita_->Fechar();
    } catch (...) {
      if (escrita_) {
        try {
          escrita_->Fechar();
        } catch (...) {
        }
      }
      throw;
    }
  }

  // False stops the transfer: the part file is to be discarded.
  bool AoFimDosCabecalhos() {
    const Rumo rumo = Julgar();
    if (rumo == Rumo::Descartar) {
      descartar_ = true;
      return false;
    }
    AbrirParte(rumo == Rumo::Continuar);
    troca_.inatividade = &inatividade_;
    inatividade_.CancelarEm(encomenda_.tempos.Inatividade);
    return true;
  }

  // Raises for an answer that fails the attempt.
  Rumo Julgar() const {
    const long status = troca_.status;
    if (status == 404) throw Falha(TipoDeFalha::NaoEncontrado, "o servidor não tem " + encomenda_.caminho);
    if (status == 416 && tenho_ >= 1) return Rumo::Descartar;
    FonteHttp::SemRedirecionar(status, encomenda_.caminho);
    if (status < 200 || status > 299) StatusRecusado(troca_);

    std::optional<int64_t> primeiro;
    if (troca_.faixa) primeiro = PrimeiroByte(*troca_.faixa);
    if (status == 206 && primeiro != 0 && primeiro != tenho_) {
      // A body from another byte (or from an unknown one) is no prefix of the
      // file: it is never written. Asking again for the same range would get
      // the same answer, so the part file goes and the whole file is asked for.
      if (tenho_ >= 1) return Rumo::Descartar;
      throw Falha(TipoDeFalha::FalhaDeRede,
                  "o servidor mandou " + encomenda_.caminho + " a partir de outro byte (Content-Range: " +
                      troca_.faixa.value_or("nenhum") + ")");
    }
    return tenho_ >= 1 && status == 206 && primeiro == tenho_ ? Rumo::Continuar : Rumo::Reescrever;
  }

  // The part file opened to be continued or rewritten, and `copia` made to
  // match it.
  void AbrirParte(bool continua) {
    escrita_.emplace(encomenda_.parte, continua, encomenda_.copia);
    if (encomenda_.copia) {
      // Read once the part file is this call's alone.
      if (continua) {
        CopiarInicio(encomenda_.parte, tenho_, *encomenda_.copia, encomenda_.cancelamento);
      } else {
        encomenda_.copia->clear();
      }
    }
    escrita_->Comecar(static_cast<size_t>(encomenda_.esperado));
    if (!continua && tenho_ >= 1) {
      // Only now are the part file's bytes gone: a failed open keeps them, and
      // then they are not taken back from the count.
      encomenda_.progresso(-tenho_);
      tenho_ = 0;
    }
  }

  void AoBloco(const char* dados, size_t n) {
    if (inatividade_.Pedido()) {
      encomenda_.cancelamento.Conferir();
      SemDados(troca_);
    }
    if (tenho_ + static_cast<int64_t>(n) > encomenda_.esperado)
      throw Falha(TipoDeFalha::DadosRecusados, encomenda_.caminho + " veio maior que o manifesto");
    encomenda_.cancelamento.Conferir();
    escrita_->Escrever(dados, n);
    tenho_ += static_cast<int64_t>(n);
    encomenda_.progresso(static_cast<int64_t>(n));
    inatividade_.CancelarEm(encomenda_.tempos.Inatividade);
  }

  const Encomenda& encomenda_;
  FonteHttp::Cliente::Emprestimo emprestimo_;
  Troca troca_;
  FonteDeCancelamento inatividade_;
  std::optional<Gravacao> escrita_;
  bool descartar_ = false;
  int64_t tenho_;  // the part file's bytes, as this attempt has them
};

}  // namespace

FonteHttp::FonteHttp(const std::string& base, int32_t conexoes)
    : FonteHttp(base, conexoes, Tempos{}) {}

FonteHttp::FonteHttp(const std::string& base, int32_t conexoes, Tempos tempos)
    : base_(base), tempos_(tempos) {
  if (base_.empty() || base_.back() != '/') base_ += '/';
  if (!Permitida(base_)) {
    throw Falha(TipoDeFalha::EnderecoRecusado,
                "A atualização só vem por HTTPS (HTTP só no servidor desta máquina).");
  }
  http_ = std::make_unique<Cliente>(conexoes);
}

FonteHttp::~FonteHttp() = default;

bool FonteHttp::Permitida(std::string_view endereco) {
  if (endereco.empty()) return false;
  CURLU* url = curl_url();
  if (!url) return false;
  char* esquema = nullptr;
  char* host = nullptr;
  bool aceito = false;
  if (curl_url_set(url, CURLUPART_URL, std::string(endereco).c_str(), 0) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_SCHEME, &esquema, 0) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    if (Texto::IguaisSemCaixaAscii(esquema, "https")) {
      aceito = true;
    } else if (Texto::IguaisSemCaixaAscii(esquema, "http")) {
      aceito = Texto::IguaisSemCaixaAscii(host, "localhost") || std::string_view(host) == "127.0.0.1";
    }
  }
  curl_free(esquema);
  curl_free(host);
  curl_url_cleanup(url);
  return aceito;
}

void FonteHttp::SemRedirecionar(long status, const std::string& caminho) {
  if (status >= 300 && status <= 399) {
    throw Falha(TipoDeFalha::DadosRecusados, "o servidor redirecionou " + caminho + " (" +
                                                 std::to_string(status) + "); o launcher não segue");
  }
}

bool FonteHttp::Queda(const Falha& falha, const Cancelamento& cancelamento) {
  if (cancelamento.Pedido()) return false;
  switch (falha.Tipo()) {
    case TipoDeFalha::FalhaDeRede:
    case TipoDeFalha::Cancelado:
    case TipoDeFalha::FalhaDeArquivo: return true;
    default: return false;  // NaoEncontrado included: it is its own kind
  }
}

std::string FonteHttp::Ler(const std::string& caminho, int64_t limite, const Cancelamento& cancelamento) {
  for (int32_t tentativa = 1;; ++tentativa) {
    try {
      return LerUmaVez(*http_, tempos_, base_, caminho, limite, cancelamento);
    } catch (const Falha& falha) {
      if (tentativa >= kTentativas || !Queda(falha, cancelamento)) throw;
    }
    Dormir(tempos_.Espera * tentativa, cancelamento);
  }
}

void FonteHttp::Baixar(const std::string& caminho, const std::string& destino, int64_t esperado,
                       const std::function<void(int64_t)>& progresso,
                       const Cancelamento& cancelamento) {
  Trazer(caminho, destino, esperado, progresso, cancelamento, nullptr);
}

void FonteHttp::BaixarComCopia(const std::string& caminho, const std::string& destino, int64_t esperado,
                               const std::function<void(int64_t)>& progresso, const Cancelamento& cancelamento,
                               std::string& copia) {
  copia.clear();
  Trazer(caminho, destino, esperado, progresso, cancelamento, &copia);
}

void FonteHttp::Trazer(const std::string& caminho, const std::string& destino, int64_t esperado,
                       const std::function<void(int64_t)>& progresso, const Cancelamento& cancelamento,
                       std::string* copia) {
  const std::string parte = destino + ".parte";
  const Encomenda encomenda{*http_, tempos_, base_, caminho, parte, esperado, progresso, cancelamento, copia};
  for (int32_t tentativa = 1;;) {
    // Measuring and discarding the part file are local: never retried. A
    // link at its name is no download in progress (and is replaced, never
    // written through).
    auto info = Arquivos::InfoSemLigacao(parte);
    int64_t tenho = info ? info->Tamanho : 0;
    if (tenho > esperado) {
      Arquivos::Apagar(parte);
      progresso(-tenho);
      tenho = 0;
    }
    if (tenho == esperado) {
      // Complete already, left so by an earlier run: its bytes are on disk only.
      if (copia) CopiarInicio(parte, tenho, *copia, cancelamento);
      break;
    }

    try {
      Desfecho desfecho = Tentativa(encomenda, tenho).Rodar();
      if (desfecho == Desfecho::Completo) break;
      ++tentativa;  // the part file was discarded: the next attempt at once
      continue;
    } catch (const Falha& falha) {
      if (tentativa >= kTentativas || !Queda(falha, cancelamento)) throw;
    }
    Dormir(tempos_.Espera * tentativa, cancelamento);
    ++tentativa;
  }
  Arquivos::Mover(parte, destino, true);
}
