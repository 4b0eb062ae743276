#include "Nucleo/Servidores.hpp"

#include "Atualizacao/Curl.hpp"

#include <curl/curl.h>

#include <chrono>
#include <limits>
#include <thread>

#include "Atualizacao/Compilacao.hpp"
#include "Nucleo/Registro.hpp"
#include "Nucleo/ValorJson.hpp"
#include "Plataforma/Ambiente.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/Texto.hpp"

// `Pedir` is const, so the poll's thread calls it without the lock. `Lista` is null until the
// first list succeeds.
struct Servidores::Estado {
  explicit Estado(Pedido pedir) : Pedir(std::move(pedir)) {}
  const Pedido Pedir;
  std::mutex Trava;
  std::shared_ptr<const std::vector<Linha>> Lista;  // under Trava
  std::atomic<bool> Falhou = false;                 // written under Trava, read without it
  // Starts as a non-null pointer, so `Discord()` may dereference it before any poll has run.
  std::atomic<std::shared_ptr<const std::string>> Discord = std::make_shared<const std::string>();
};

namespace {

using Linha = Servidores::Linha;
using Resposta = Servidores::Resposta;

// The client settings of every request the poller makes.
constexpr long kPrazoMs = 5000;
constexpr const char* kAgente = "VendraleOnlineLauncher/1.0";
constexpr const char* kProtocolos = "http,https";

// The body as it arrives, up to the poller's limit.
struct Corpo {
  // Refers to the answer's own text, which must outlive the transfer.
  std::string& texto;
  bool grandeDemais = false;
};

// The write callback of libcurl: returning fewer bytes than were given stops the transfer. The
// flag lets `Obter` tell a body past the limit from other write errors.
size_t Acumular(char* dados, size_t tamanho, size_t quantos, void* destino) {
  auto& corpo = *static_cast<Corpo*>(destino);
  try {
    // The text never grows past the limit, so the subtraction cannot wrap. With 1,048,000 of the
    // 1,048,576 bytes held, a block of 576 still fits and one of 577 is refused.
    if (tamanho * quantos > Servidores::kMaiorResposta - corpo.texto.size()) {
      corpo.grandeDemais = true;
      return 0;
    }
    corpo.texto.append(dados, tamanho * quantos);
    return tamanho * quantos;
  } catch (...) {
    return 0;  // aborts the transfer; an exception must not cross libcurl
  }
}

// GET with the whole body; fails on a transport error or a body past the
// limit, not on a status.
Resposta Obter(const std::string& endereco) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) throw Falha(TipoDeFalha::FalhaDeRede, "não deu para preparar a requisição a " + endereco);
  Resposta resposta;
  Corpo corpo{resposta.Corpo};
  char erro[CURL_ERROR_SIZE] = "";
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, endereco.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, kProtocolos);
  Curl::Preparar(c);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, kProtocolos);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, kPrazoMs);
  curl_easy_setopt(c, CURLOPT_USERAGENT, kAgente);
  // Polls run on their own thread; signals would reach the wrong one.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Acumular);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &corpo);
  // A body announced longer is refused before it comes; one that grows past
  // the limit, as it arrives.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(Servidores::kMaiorResposta));
  CURLcode resultado = curl_easy_perform(c);
  if (corpo.grandeDemais || resultado == CURLE_FILESIZE_EXCEEDED) {
    throw Falha(TipoDeFalha::DadosRecusados, "a resposta de " + endereco + " tem mais de " +
                                                 std::to_string(Servidores::kMaiorResposta) +
                                                 " bytes; o launcher não lê mais que isso");
  }
  if (resultado != CURLE_OK) {
    std::string mensagem = erro[0] ? erro : curl_easy_strerror(resultado);
    throw Falha(resultado == CURLE_OPERATION_TIMEDOUT ? TipoDeFalha::Cancelado : TipoDeFalha::FalhaDeRede,
                mensagem);
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &resposta.Status);
  const char* tipo = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &tipo) == CURLE_OK && tipo) resposta.Tipo = tipo;
  return resposta;
}

bool Sucesso(const Resposta& resposta) { return resposta.Status >= 200 && resposta.Status <= 299; }

// Kept apart from `Obter` because a bad status means different things: it fails the list and the
// link, while `ComSaude` turns it into a server that is down.
void ExigirSucesso(const Resposta& resposta, const std::string& endereco) {
  if (!Sucesso(resposta))
    throw Falha(TipoDeFalha::FalhaDeRede,
                "a resposta de " + endereco + " teve o status " + std::to_string(resposta.Status));
}

std::string_view SemEspacos(std::string_view texto) {
  while (!texto.empty() && (texto.front() == ' ' || texto.front() == '\t')) texto.remove_prefix(1);
  while (!texto.empty() && (texto.back() == ' ' || texto.back() == '\t')) texto.remove_suffix(1);
  return texto;
}

// The charset parameter of a Content-Type, "" when there is none.
std::string Charset(std::string_view tipo) {
  // Walks the parameters from one ';' to the next. For `text/html; charset="iso-8859-1"` the first
  // ';' is at 9 and no other follows, so the parameter runs to the end; its trimmed name matches
  // and the value comes back without quotes.
  size_t inicio = tipo.find(';');
  while (inicio != std::string_view::npos) {
    size_t fim = tipo.find(';', inicio + 1);
    std::string_view parametro = tipo.substr(inicio + 1, fim == std::string_view::npos ? fim : fim - inicio - 1);
    size_t igual = parametro.find('=');
    if (igual != std::string_view::npos &&
        Texto::IguaisSemCaixaAscii(SemEspacos(parametro.substr(0, igual)), "charset")) {
      std::string_view valor = SemEspacos(parametro.substr(igual + 1));
      // A lone quote is both first and last character; the length check keeps `size() - 2` from
      // wrapping there.
      if (valor.size() >= 2 && valor.front() == '"' && valor.back() == '"') valor = valor.substr(1, valor.size() - 2);
      return std::string(valor);
    }
    inicio = fim;
  }
  return "";
}

std::string DeUtf8(std::string_view corpo) {
  // The byte order mark is not part of the JSON text and would otherwise stand before its first
  // character.
  if (corpo.starts_with("\xEF\xBB\xBF")) corpo.remove_prefix(3);
  return Texto::Utf8Corrigido(corpo);
}

// The body as UTF-8 text, decoded by the charset that the response declares.
std::string Decodificado(const Resposta& resposta) {
  std::string charset = Charset(resposta.Tipo);
  if (charset.empty()) return DeUtf8(resposta.Corpo);
  auto texto = Texto::DoConjunto(resposta.Corpo, charset);
  if (!texto) throw Falha(TipoDeFalha::DadosRecusados, "conjunto de caracteres desconhecido: " + charset);
  return *texto;
}

// The root of a JSON answer, which must be an object.
ValorJson Objeto(const std::string& texto) {
  ValorJson raiz = ValorJson::Ler(texto);
  if (!raiz.EhObjeto()) throw Falha(TipoDeFalha::DadosRecusados, "a resposta não é um objeto JSON");
  return raiz;
}

// Players online: a number written as an integer within 32 bits; any other
// number leaves 0, and anything but a number is a failure.
int32_t Jogadores(const ValorJson& online) {
  if (online.Qual() != ValorJson::Tipo::Numero)
    throw Falha(TipoDeFalha::DadosRecusados, "\"online\" não é um número");
  std::optional<int64_t> valor = online.Inteiro();
  // 42 stays 42, while 3000000000 is past 2,147,483,647 and gives 0 instead of a wrapped number.
  if (!valor || *valor < std::numeric_limits<int32_t>::min() || *valor > std::numeric_limits<int32_t>::max())
    return 0;
  return static_cast<int32_t>(*valor);
}

// The health request of one server that has an "api": up, players and time,
// or down/0/0 on any failure.
Linha ComSaude(const Servidores::Pedido& pedir, Linha linha, const std::string& endereco) {
  // A failure stays inside this server's row, so the servers after it are still asked.
  try {
    auto inicio = std::chrono::steady_clock::now();
    Resposta resposta = pedir(endereco);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio).count();
    // The time covers the request alone, not the decoding, and is capped before it is narrowed to
    // 32 bits.
    linha.Ms = static_cast<int32_t>(std::min<decltype(ms)>(ms, std::numeric_limits<int32_t>::max()));
    linha.Online = 0;
    bool noAr = false;
    // A bad status is an answer, not a failure: a 503 after 40 ms gives a row that is down with no
    // players, but keeps `Ms` at 40.
    if (Sucesso(resposta)) {
      ValorJson raiz = Objeto(Decodificado(resposta));
      const ValorJson* ok = raiz.Membro("ok");
      noAr = ok && ok->Verdadeiro();
      // Read whatever "ok" says. An "online" that is not a number throws, which marks the server
      // as down even when "ok" was true.
      if (const ValorJson* online = raiz.Membro("online")) linha.Online = Jogadores(*online);
    }
    linha.NoAr = noAr;
  } catch (const std::exception&) {
    // The time and the player count may already be set when the parsing fails, so all three are
    // put back together.
    linha.NoAr = false;
    linha.Online = 0;
    linha.Ms = 0;
  }
  return linha;
}

// Throws instead of returning part of a list, so `Conferir` publishes either every row or none.
std::vector<Linha> LerLista(const Servidores::Pedido& pedir, const std::string& site) {
  const std::string endereco = site + "/api/servidores";
  Resposta resposta = pedir(endereco);
  ExigirSucesso(resposta, endereco);
  ValorJson raiz = Objeto(Decodificado(resposta));
  const ValorJson* lista = raiz.Membro("servidores");
  if (!lista) throw Falha(TipoDeFalha::DadosRecusados, "a resposta não tem \"servidores\"");
  if (lista->Qual() != ValorJson::Tipo::Lista)
    throw Falha(TipoDeFalha::DadosRecusados, "\"servidores\" não é uma lista");
  std::vector<Linha> linhas;
  for (const ValorJson& elemento : lista->Itens()) {
    // An element that is not an object makes `Campo` throw, which fails the whole list, not just
    // this row.
    std::string api = Servidores::Campo(elemento, "api");
    Linha linha{Servidores::Campo(elemento, "id"), Servidores::Campo(elemento, "nome"),
                Servidores::Campo(elemento, "modo"), std::nullopt, 0, 0};
    // The path is glued to the site root: "/a" asks for site + "/a/saude". Without the leading
    // slash it would run on into the host name, so no request is made and the row shows as down.
    if (!api.starts_with('/')) {
      linha.NoAr = false;
      linhas.push_back(std::move(linha));
      continue;
    }
    linhas.push_back(ComSaude(pedir, std::move(linha), site + api + "/saude"));
  }
  return linhas;
}

// The community link; nullopt when the data file has no usable one.
std::optional<std::string> LerDiscord(const Servidores::Pedido& pedir, const std::string& site) {
  try {
    const std::string endereco = site + "/dados/site.json";
    Resposta resposta = pedir(endereco);
    // An error page is not the data file, whatever it holds.
    ExigirSucesso(resposta, endereco);
    const ValorJson raiz = Objeto(Decodificado(resposta));
    const ValorJson* membro = raiz.Membro("discord");
    std::optional<std::string> discord = membro ? membro->Texto() : std::nullopt;
    if (!discord || !discord->starts_with("https://")) return std::nullopt;
    return discord;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void Conferir(Servidores::Estado& estado) {
  // Read once, so the list and the link of one poll come from the same site even if the setting
  // changes meanwhile.
  const std::string site = Servidores::Site();
  try {
    auto lista = std::make_shared<const std::vector<Linha>>(LerLista(estado.Pedir, site));
    // Taken only after all the requests have ended, so readers do not wait for the network. A
    // reader still holding the previous list keeps it alive.
    std::lock_guard trava(estado.Trava);
    estado.Lista = std::move(lista);
    estado.Falhou = false;
  } catch (const std::exception&) {
    // A log line that cannot be written ends the poll here, as failed.
    Registro::Escrever("servidores: " + MensagemDe(std::current_exception()));
    std::lock_guard trava(estado.Trava);
    estado.Falhou = true;
  }
  // Runs after a failed list too. Without a usable link the earlier one stays.
  if (auto discord = LerDiscord(estado.Pedir, site))
    estado.Discord.store(std::make_shared<const std::string>(std::move(*discord)));
}

}  // namespace

std::string Servidores::Linha::Texto() const {
  std::string noAr = NoAr ? (*NoAr ? "True" : "False") : "";
  return "Linha { Id = " + Id + ", Nome = " + Nome + ", Modo = " + Modo + ", NoAr = " + noAr +
         ", Online = " + std::to_string(Online) + ", Ms = " + std::to_string(Ms) + " }";
}

// Mixes the same six members that the equality compares, so equal rows hash alike; a member left
// out of the equality must be left out here too. The running sum feeds each step, which makes the
// order of the members count.
std::size_t std::hash<Servidores::Linha>::operator()(const Servidores::Linha& linha) const noexcept {
  std::size_t soma = 0;
  auto juntar = [&soma](std::size_t valor) { soma ^= valor + 0x9e3779b97f4a7c15ULL + (soma << 6) + (soma >> 2); };
  juntar(std::hash<std::string>{}(linha.Id));
  juntar(std::hash<std::string>{}(linha.Nome));
  juntar(std::hash<std::string>{}(linha.Modo));
  juntar(std::hash<std::optional<bool>>{}(linha.NoAr));
  juntar(std::hash<std::int32_t>{}(linha.Online));
  juntar(std::hash<std::int32_t>{}(linha.Ms));
  return soma;
}

// libcurl is set up after the delegated constructor, still ahead of the first request, since
// construction starts no poll.
Servidores::Servidores() : Servidores(Obter) { Curl::Iniciar(); }

Servidores::Servidores(Pedido pedir) : estado_(std::make_shared<Estado>(std::move(pedir))) {}

std::string Servidores::Site() {
  std::string site = Ambiente::Valor("TESS_SITE").value_or(std::string(Compilacao::SiteDoEditor));
  while (!site.empty() && site.back() == '/') site.pop_back();
  return site;
}

bool Servidores::Ocupado() const {
  // A wait of zero only looks at the future. `valid()` must come first, because waiting on a
  // future without a state is undefined.
  return tarefa_.valid() && tarefa_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

void Servidores::Talvez(double intervalo) {
  if (Ocupado()) return;
  double agora = relogio_.Segundos();
  // Counted from the start of the last poll, failed or not. With an interval of 30, the initial
  // -1000 lets the first call through (30 is less than 1000 and more); a call 10 s later returns
  // here.
  if (intervalo > agora - ultimaConferencia_) return;
  ultimaConferencia_ = relogio_.Segundos();
  std::promise<void> promessa;
  // The future is taken before the promise moves into the thread.
  tarefa_ = promessa.get_future().share();
  // Detached, holding its own share of the state: nothing waits for a poll.
  std::thread([estado = estado_, promessa = std::move(promessa)]() mutable {
    // An exception that left the thread's function would end the process, so it is handed to the
    // future instead.
    try {
      ::Conferir(*estado);
      // The future becomes ready only as the thread exits, so `Ocupado` stays true until then.
      promessa.set_value_at_thread_exit();
    } catch (...) {
      promessa.set_exception_at_thread_exit(std::current_exception());
    }
  }).detach();
}

void Servidores::Conferir() { ::Conferir(*estado_); }

// Only the pointer is copied under the lock; the caller then reads the rows without it, and must
// expect null.
std::shared_ptr<const std::vector<Servidores::Linha>> Servidores::Lista() const {
  std::lock_guard trava(estado_->Trava);
  return estado_->Lista;
}

bool Servidores::Falhou() const { return estado_->Falhou; }

std::string Servidores::Discord() const { return *estado_->Discord.load(); }

std::string Servidores::Campo(const ValorJson& objeto, std::string_view nome) {
  if (!objeto.EhObjeto()) throw Falha(TipoDeFalha::DadosRecusados, "o valor não é um objeto JSON");
  const ValorJson* membro = objeto.Membro(nome);
  return membro ? membro->Texto().value_or("") : "";
}
