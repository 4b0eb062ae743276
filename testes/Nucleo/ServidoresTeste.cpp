#include "Nucleo/Servidores.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "Atualizacao/Compilacao.hpp"
#include "Plataforma/Falha.hpp"
#include "apoio/PastaTemporaria.hpp"
#include "apoio/SemRoot.hpp"
#include "apoio/VariavelDeAmbiente.hpp"

// GoogleTest finds this by argument-dependent lookup, which for a type nested in Servidores
// searches the global namespace. Inside the unnamed namespace below it would not be found, and
// failures would not print rows through Texto().
void PrintTo(const Servidores::Linha& linha, std::ostream* saida) { *saida << linha.Texto(); }

namespace {

using namespace std::chrono_literals;
using Linha = Servidores::Linha;

// A website on loopback whose answers a test sets per path; it counts what it
// was asked.
class ServidoresTeste : public ::testing::Test {
 protected:
  // The handler reads these fields in a fixed order: the delay, the hold, then a redirect, which
  // makes it ignore status and body. With `semFim`, `corpo` is the block to repeat, not the whole
  // body.
  struct Resposta {
    int status = 200;
    std::string corpo;
    std::string tipo = "application/json";
    std::chrono::milliseconds atraso{0};
    bool segurar = false;  // the answer waits until the test opens `portao`
    std::string destino;  // set: a 302 to this path
    // The body sent over and over without end: chunked, or announcing this length.
    bool semFim = false;
    // Read only together with `semFim`; when absent, the endless body goes out chunked.
    std::optional<uint64_t> anunciado;
  };
  // Leaves hold, redirect and endless body at their defaults; a test that needs one of them sets
  // the field on the returned value.
  static Resposta Com(int status, std::string corpo, std::string tipo = "application/json",
                      std::chrono::milliseconds atraso = 0ms) {
    Resposta resposta;
    resposta.status = status;
    resposta.corpo = std::move(corpo);
    resposta.tipo = std::move(tipo);
    resposta.atraso = atraso;
    return resposta;
  }

  // The order matters: the handler is registered before the site listens, and the port must be
  // known before TESS_SITE can name it.
  void SetUp() override {
    site.Get(".*", [this](const httplib::Request& pedido, httplib::Response& saida) {
      Resposta resposta;
      {
        // The lock covers the bookkeeping and a copy of the answer, and is released before the
        // sleep and the wait. Were it kept, one held answer would block the other requests and any
        // test thread calling Responder() or Pedidos().
        std::lock_guard trava(travaDoSite);
        // Counted before the lookup, so a path without an answer, which gets a 404, still shows up
        // in Caminhos().
        ++pedidos[pedido.path];
        agentes.insert(pedido.get_header_value("User-Agent"));
        auto achada = respostas.find(pedido.path);
        if (achada == respostas.end()) {
          saida.status = 404;
          return;
        }
        resposta = achada->second;
      }
      std::this_thread::sleep_for(resposta.atraso);
      if (resposta.segurar) aberto.wait();
      if (!resposta.destino.empty()) {
        saida.set_redirect(resposta.destino);
        return;
      }
      saida.status = resposta.status;
      if (!resposta.semFim) {
        saida.set_content(resposta.corpo, resposta.tipo.c_str());
        return;
      }
      // The provider runs after this handler has returned and `resposta` is gone, so the lambda
      // shares ownership of the block.
      auto bloco = std::make_shared<std::string>(resposta.corpo);
      // The result of the write is passed on, so the endless body stops once the client has closed
      // the connection.
      auto repetir = [bloco](httplib::DataSink& destino) { return destino.write(bloco->data(), bloco->size()); };
      if (resposta.anunciado) {
        saida.set_content_provider(static_cast<size_t>(*resposta.anunciado), resposta.tipo,
                                   [repetir](size_t, size_t, httplib::DataSink& destino) { return repetir(destino); });
      } else {
        // Nothing calls done() on the sink, so the chunked body has no final chunk and lasts as
        // long as the connection.
        saida.set_chunked_content_provider(resposta.tipo,
                                           [repetir](size_t, httplib::DataSink& destino) { return repetir(destino); });
      }
    });
    porta = site.bind_to_any_port("127.0.0.1");
    // A failed assertion leaves SetUp here, before the thread exists; TearDown still runs, hence
    // its joinable() test.
    ASSERT_GT(porta, 0);
    escuta = std::thread([this] { site.listen_after_bind(); });
    tessSite.emplace("TESS_SITE", Raiz());
  }

  void TearDown() override {
    Abrir();  // a held answer must not keep the site from stopping
    site.stop();
    if (escuta.joinable()) escuta.join();
  }

  std::string Raiz() const { return "http://127.0.0.1:" + std::to_string(porta); }

  // Lets every held answer go on.
  void Abrir() {
    // The promise can be set only once and a second set_value() would throw. A test may open the
    // gate itself and TearDown opens it again, so later calls must do nothing. Once open, the gate
    // stays open for the rest of the test.
    std::call_once(abriu, [this] { portao.set_value(); });
  }

  // Replaces the answer for later requests; a request that has already copied its answer keeps the
  // old one.
  void Responder(const std::string& caminho, Resposta resposta) {
    std::lock_guard trava(travaDoSite);
    respostas[caminho] = std::move(resposta);
  }
  void Lista(const std::string& corpo, int status = 200) { Responder("/api/servidores", Com(status, corpo)); }
  void Dados(const std::string& corpo) { Responder("/dados/site.json", Com(200, corpo)); }

  int Pedidos(const std::string& caminho) {
    std::lock_guard trava(travaDoSite);
    return pedidos[caminho];
  }
  std::set<std::string> Caminhos() {
    std::lock_guard trava(travaDoSite);
    std::set<std::string> caminhos;
    for (const auto& [caminho, vezes] : pedidos) caminhos.insert(caminho);
    return caminhos;
  }

  // Waits for the poll that `Talvez` started and passes on its failure.
  static void Esperar(const Servidores& servidores) {
    // The 30 s bound turns a stuck poll into a test failure instead of a hang. get() comes last
    // because it rethrows what the poll threw.
    auto tarefa = servidores.Tarefa();
    ASSERT_TRUE(tarefa.valid());
    ASSERT_EQ(tarefa.wait_for(30s), std::future_status::ready);
    tarefa.get();
  }
  // An interval of 0 is always over, so a poll starts unless one is still running. Waiting for its
  // end here is what lets the next call start another.
  static void Conferir(Servidores& servidores) {
    servidores.Talvez(0);
    Esperar(servidores);
  }

  // The texts of the log lines that the poller wrote.
  std::vector<std::string> LinhasDoLog() const {
    // A missing log gives an empty list, which tests use as proof that nothing was logged. Lines
    // end in CR LF, and text after the last such pair is not returned.
    std::vector<std::string> linhas;
    auto caminho = pasta / "Ember Loom Launcher.log";
    if (!std::filesystem::exists(caminho)) return linhas;
    std::string log = LerArquivo(caminho);
    for (size_t inicio = 0, fim; (fim = log.find("\r\n", inicio)) != std::string::npos; inicio = fim + 2)
      linhas.push_back(log.substr(inicio + 20, fim - inicio - 20));  // past "yyyy-MM-dd HH:mm:ss "
    return linhas;
  }

  PastaTemporaria pasta;
  VariavelDeAmbiente tmpdir{kVariavelDaPastaTemporaria, pasta.Texto()};
  std::optional<VariavelDeAmbiente> tessSite;  // the site, once it listens
  std::promise<void> portao;
  std::shared_future<void> aberto = portao.get_future().share();
  std::once_flag abriu;
  httplib::Server site;
  int porta = 0;
  std::thread escuta;
  std::mutex travaDoSite;
  std::map<std::string, Resposta> respostas;
  std::map<std::string, int> pedidos;
  std::set<std::string> agentes;
};

// Rows are compared by value, and equal rows must hash alike. `NoAr` has three states: true, false
// and absent. The absent one differs from true and prints as nothing between "NoAr = " and the
// comma.
TEST(LinhaDeServidor, ValorComparadoETextoNoEstiloDeRegistro) {
  Linha a{"a", "Norte", "pvp", true, 3, 12};
  Linha b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<Linha>{}(a), std::hash<Linha>{}(b));
  b.NoAr = std::nullopt;
  EXPECT_NE(a, b);
  EXPECT_EQ(b, (Linha{"a", "Norte", "pvp", std::nullopt, 3, 12}));
  EXPECT_EQ(a.Texto(), "Linha { Id = a, Nome = Norte, Modo = pvp, NoAr = True, Online = 3, Ms = 12 }");
  EXPECT_EQ(b.Texto(), "Linha { Id = a, Nome = Norte, Modo = pvp, NoAr = , Online = 3, Ms = 12 }");
}

TEST(SiteDosServidores, VariavelSemBarrasFinaisOuOSiteDaCompilacao) {
  const std::string padrao(Compilacao::SiteDoEditor);
  struct Caso {
    const char* valor;  // nullptr: unset
    std::string esperado;
  };
  const std::vector<Caso> casos = {
      {"http://127.0.0.1:8080//", "http://127.0.0.1:8080"},
      {"https://outro.example/raiz/", "https://outro.example/raiz"},
      {"https://outro.example", "https://outro.example"},
      {"", padrao},
      {nullptr, padrao},
  };
  for (const auto& caso : casos) {
    VariavelDeAmbiente site("TESS_SITE", caso.valor ? std::optional<std::string>(caso.valor) : std::nullopt);
    EXPECT_EQ(Servidores::Site(), caso.esperado) << (caso.valor ? caso.valor : "(ausente)");
  }
  // The fallback cases compare with this very constant, so its own form is checked apart: not
  // empty, and without the final slash that paths are appended to.
  EXPECT_FALSE(padrao.empty());
  EXPECT_FALSE(padrao.ends_with('/'));
}

// Two conditions must both hold before Talvez() starts a poll: none is running, and the interval
// since the last start has passed. The steps break one condition at a time and count requests to
// see whether a poll happened.
TEST_F(ServidoresTeste, IntervaloEntreConferencias) {
  Dados("{}");
  // The first poll outlasts the interval: its answer waits for the test.
  Resposta segura = Com(200, R"({"servidores":[]})");
  segura.segurar = true;
  Responder("/api/servidores", segura);
  Servidores servidores;
  EXPECT_FALSE(servidores.Tarefa().valid());
  EXPECT_FALSE(servidores.Ocupado());

  servidores.Talvez(0.5);  // the first call polls at once
  EXPECT_TRUE(servidores.Ocupado());
  // 600 ms is past the 0.5 s interval, so only the running poll can hold back the next call.
  std::this_thread::sleep_for(600ms);
  servidores.Talvez(0.5);  // the interval has passed, but a poll is running
  Abrir();
  Esperar(servidores);
  EXPECT_FALSE(servidores.Ocupado());
  EXPECT_EQ(Pedidos("/api/servidores"), 1);

  Lista(R"({"servidores":[]})");
  // Starts at once although the first poll has just ended: the interval is measured from its
  // start, at least 600 ms ago.
  servidores.Talvez(0.5);  // ended and the interval has passed
  Esperar(servidores);
  EXPECT_EQ(Pedidos("/api/servidores"), 2);

  // Too soon after the last start, however long that poll took.
  servidores.Talvez(60);
  EXPECT_FALSE(servidores.Ocupado());
  // The refused call leaves the finished task in place, so this returns immediately and the count
  // stays at 2.
  Esperar(servidores);
  EXPECT_EQ(Pedidos("/api/servidores"), 2);

  std::this_thread::sleep_for(600ms);
  servidores.Talvez(0.5);
  Esperar(servidores);
  EXPECT_EQ(Pedidos("/api/servidores"), 3);
  // Each of the three polls read the site data once as well.
  EXPECT_EQ(Pedidos("/dados/site.json"), 3);
}

TEST_F(ServidoresTeste, LinhasNaOrdemDoSiteComASaudeDeCadaServidor) {
  // Replaces the fixture's address with one ending in "//". The exact path comparison at the end
  // fails if those slashes reach the requests.
  VariavelDeAmbiente barras("TESS_SITE", Raiz() + "//");
  // Long enough to give the measured time a lower bound that does not depend on the machine.
  constexpr auto kAtraso = 20ms;
  struct Caso {
    std::string entrada;     // one element of "servidores"
    std::string api;         // "": no health request expected
    Resposta saude;
    Linha esperada;          // Ms checked apart when `medido`
    // When false, `Ms` must be exactly the 0 in `esperada`: no usable answer came, or no request
    // was made.
    bool medido;
  };
  auto json = [&](std::string corpo) { return Com(200, std::move(corpo), "application/json", kAtraso); };
  // A server is up only if "ok" is the boolean true; the string "true" or a missing key means
  // down. A string in "online" spoils the whole answer, while a number that is no plain 32-bit
  // integer just counts as 0: 12.5, 1e3 and 2147483648, one above the maximum, all give 0 with the
  // server still up, and -5 is kept. A 503 is down but timed; unparsable JSON or a root that is no
  // object is down with 0 ms. An "api" without a leading slash gets no request, and a non-string
  // id or mode becomes empty text.
  const std::vector<Caso> casos = {
      {R"({"id":"a","nome":"Norte","modo":"pvp","api":"/a"})", "/a", json(R"({"ok":true,"online":12})"),
       {"a", "Norte", "pvp", true, 12, 0}, true},
      {R"({"id":"b","nome":"Sul","api":"/b"})", "/b", json(R"({"ok":false,"online":7})"),
       {"b", "Sul", "", false, 7, 0}, true},
      {R"({"id":"c","api":"/c"})", "/c", json(R"({"online":3})"), {"c", "", "", false, 3, 0}, true},
      {R"({"id":"d","api":"/d"})", "/d", json(R"({"ok":"true","online":1})"), {"d", "", "", false, 1, 0}, true},
      {R"({"id":"e","api":"/e"})", "/e", json(R"({"ok":true,"online":"12"})"), {"e", "", "", false, 0, 0}, false},
      {R"({"id":"f","api":"/f"})", "/f", json(R"({"ok":true,"online":12.5})"), {"f", "", "", true, 0, 0}, true},
      {R"({"id":"g","api":"/g"})", "/g", json(R"({"ok":true,"online":1e3})"), {"g", "", "", true, 0, 0}, true},
      {R"({"id":"h","api":"/h"})", "/h", json(R"({"ok":true,"online":2147483648})"), {"h", "", "", true, 0, 0},
       true},
      {R"({"id":"i","api":"/i"})", "/i", json(R"({"ok":true,"online":-5,"outro":[1]})"),
       {"i", "", "", true, -5, 0}, true},
      {R"({"id":"j","api":"/j"})", "/j", Com(503, "fora", "text/plain", kAtraso), {"j", "", "", false, 0, 0}, true},
      {R"({"id":"k","api":"/k"})", "/k", json("não é json"), {"k", "", "", false, 0, 0}, false},
      {R"({"id":"l","api":"/l"})", "/l", json(R"([true])"), {"l", "", "", false, 0, 0}, false},
      {R"({"id":"m","api":"m"})", "", {}, {"m", "", "", false, 0, 0}, false},
      {R"({"id":"n","nome":"Sem api"})", "", {}, {"n", "Sem api", "", false, 0, 0}, false},
      {R"({"id":7,"nome":"Número","modo":null,"api":"/o"})", "/o", json(R"({"ok":true,"online":2})"),
       {"", "Número", "", true, 2, 0}, true},
      // Numbers beyond every machine range: out of range, or never read.
      {R"({"id":"q","api":"/q"})", "/q", json(R"({"ok":true,"online":99999999999999999999})"),
       {"q", "", "", true, 0, 0}, true},
      {R"({"id":"r","api":"/r"})", "/r", json(R"({"ok":true,"online":-99999999999999999999,"carga":1e999})"),
       {"r", "", "", true, 0, 0}, true},
      {R"({"id":"s","api":"/s","vagas":18446744073709551616,"peso":-1e400})", "/s",
       json(R"({"ok":true,"online":5})"), {"s", "", "", true, 5, 0}, true},
  };
  // The oversized "versao" sits in a field no row uses; it must not make the list fail.
  std::string lista = R"({"versao":99999999999999999999,"servidores":[)";
  std::set<std::string> esperados = {"/api/servidores", "/dados/site.json"};
  for (size_t i = 0; i < casos.size(); ++i) {
    lista += (i ? "," : "") + casos[i].entrada;
    // No answer is registered and no path expected here, so a health request for such a row would
    // appear as an extra path.
    if (casos[i].api.empty()) continue;
    Responder(casos[i].api + "/saude", casos[i].saude);
    esperados.insert(casos[i].api + "/saude");
  }
  // A redirected health address is followed.
  Resposta redirecao;
  // This row is kept out of `casos` and appended last, hence the `+ 1` in the size check and the
  // use of back(). Both the old and the new path are expected among the requests.
  redirecao.destino = "/p/saude-nova";
  Responder("/p/saude", redirecao);
  Responder("/p/saude-nova", json(R"({"ok":true,"online":4})"));
  Lista(lista + R"(,{"id":"p","api":"/p"}]})");
  esperados.insert({"/p/saude", "/p/saude-nova"});

  Servidores servidores;
  // Null before the first poll, which is distinct from an empty list.
  EXPECT_EQ(servidores.Lista(), nullptr);
  Conferir(servidores);
  auto linhas = servidores.Lista();
  ASSERT_NE(linhas, nullptr);
  ASSERT_EQ(linhas->size(), casos.size() + 1);
  for (size_t i = 0; i < casos.size(); ++i) {
    Linha linha = (*linhas)[i];
    if (casos[i].medido) {
      // The site slept 20 ms before answering, so a real measurement cannot be lower. The value is
      // then zeroed to let the whole row be compared.
      EXPECT_GE(linha.Ms, kAtraso.count()) << linha.Texto();
      linha.Ms = 0;
    }
    EXPECT_EQ(linha, casos[i].esperada) << casos[i].entrada;
  }
  EXPECT_EQ(linhas->back().Id, "p");
  EXPECT_EQ(linhas->back().NoAr, true);
  EXPECT_EQ(linhas->back().Online, 4);
  EXPECT_FALSE(servidores.Falhou());
  // Equality of the sets catches both a missing request and an unwanted one.
  EXPECT_EQ(Caminhos(), esperados);
  // The set holds a single element, so every request carried the same User-Agent.
  EXPECT_THAT(agentes, ::testing::ElementsAre("VendraleOnlineLauncher/1.0"));
  // Servers that are down are ordinary results: no log line, and no failed poll.
  EXPECT_THAT(LinhasDoLog(), ::testing::IsEmpty());
}

TEST_F(ServidoresTeste, TextoDecodificadoPeloConjuntoDeCaracteresDaResposta) {
  struct Caso {
    std::string tipo;
    std::string nome;  // the bytes of the "nome" string in the body
  };
  // The byte C1 is "Á" in both ISO-8859-1 and windows-1252, while UTF-8 needs C3 81, so every case
  // must end as the same UTF-8 name. The cases also cover a missing charset, a quoted one and one
  // without a space before it.
  const std::vector<Caso> casos = {
      {"application/json", "\xC3\x81gua"},
      {"application/json; charset=ISO-8859-1", "\xC1gua"},
      {"application/json; charset=\"windows-1252\"", "\xC1gua"},
      {"application/json;charset=utf-8", "\xC3\x81gua"},
  };
  Dados("{}");
  Servidores servidores;
  for (const auto& caso : casos) {
    Responder("/api/servidores", Com(200, R"({"servidores":[{"nome":")" + caso.nome + R"("}]})", caso.tipo));
    Conferir(servidores);
    ASSERT_NE(servidores.Lista(), nullptr) << caso.tipo;
    ASSERT_EQ(servidores.Lista()->size(), 1u);
    EXPECT_EQ(servidores.Lista()->front().Nome, "\xC3\x81gua") << caso.tipo;
  }
  // A byte-order mark is not part of the text.
  Responder("/api/servidores", Com(200, "\xEF\xBB\xBF{\"servidores\":[{\"nome\":\"x\"}]}"));
  Conferir(servidores);
  EXPECT_FALSE(servidores.Falhou());
  EXPECT_EQ(servidores.Lista()->front().Nome, "x");
}

// The steps share one poller and run in order, so each expectation builds on what earlier steps
// left behind.
TEST_F(ServidoresTeste, FalhaDaListaGuardaAsLinhasEAindaLeOsDadosDoSite) {
  const std::string boa = R"({"servidores":[{"id":"a","nome":"Norte"}]})";
  struct Passo {
    std::string descricao;
    int status;
    std::string lista;
    std::string dados;      // the site data file's body
    bool falhou;
    int linhas;             // -1: absent
    std::string discord;
  };
  const std::vector<Passo> passos = {
      {"falha antes de qualquer lista", 500, boa, R"({"discord":"https://discord.example/a"})", true, -1,
       "https://discord.example/a"},
      {"lista boa", 200, boa, "{}", false, 1, "https://discord.example/a"},
      {"status 500", 500, R"({"servidores":[]})", R"({"discord":"https://discord.example/b"})", true, 1,
       "https://discord.example/b"},
      {"não é json", 200, "{servidores", R"({"discord":"http://discord.example/c"})", true, 1,
       "https://discord.example/b"},
      {"raiz não é objeto", 200, "[]", R"({"discord":"HTTPS://discord.example/d"})", true, 1,
       "https://discord.example/b"},
      {"sem servidores", 200, R"({"Servidores":[]})", R"({"discord":5})", true, 1, "https://discord.example/b"},
      {"servidores não é lista", 200, R"({"servidores":{}})", "não é json", true, 1, "https://discord.example/b"},
      {"elemento que não é objeto", 200, R"({"servidores":[{"id":"x","api":"x"},"y"]})", R"({"discord":""})", true,
       1, "https://discord.example/b"},
      {"lista vazia", 200, R"({"servidores":[]})", R"({"discord":"https://discord.example/e"})", false, 0,
       "https://discord.example/e"},
  };
  Servidores servidores;
  EXPECT_EQ(servidores.Discord(), "");
  EXPECT_FALSE(servidores.Falhou());
  int falhas = 0;
  std::shared_ptr<const std::vector<Linha>> anterior;
  for (const auto& passo : passos) {
    SCOPED_TRACE(passo.descricao);
    Lista(passo.lista, passo.status);
    Dados(passo.dados);
    Conferir(servidores);
    EXPECT_EQ(servidores.Falhou(), passo.falhou);
    EXPECT_EQ(servidores.Discord(), passo.discord);
    auto linhas = servidores.Lista();
    if (passo.linhas < 0) {
      EXPECT_EQ(linhas, nullptr);
    } else {
      ASSERT_NE(linhas, nullptr);
      EXPECT_EQ(static_cast<int>(linhas->size()), passo.linhas);
    }
    if (passo.falhou) {
      ++falhas;
      // Compares pointers, not contents: a failed poll must leave the same shared list in place.
      // In the first step both are null.
      EXPECT_EQ(linhas, anterior);  // the very rows of the last complete poll
    }
    anterior = linhas;
    auto log = LinhasDoLog();
    // Each failed poll adds exactly one line and a good one adds none. Asserting it also keeps
    // back() below from reading an empty vector.
    ASSERT_EQ(static_cast<int>(log.size()), falhas);
    if (passo.falhou) {
      EXPECT_THAT(log.back(), ::testing::StartsWith("servidores: "));
    }
  }
  EXPECT_EQ(servidores.Lista()->size(), 0u);
}

// Answers built to exhaust the poller (nested too deep for its reader, longer
// than it reads, or without end) are failed requests like any other: a list
// that fails keeps the last rows, a health answer makes its server down, a
// data file leaves the link as it was.
TEST_F(ServidoresTeste, RespostaHostilEhUmaFalhaComum) {
  // The brackets balance, so the text is valid JSON and its depth is the only reason to refuse it.
  const std::string fundo = std::string(30000, '[') + std::string(30000, ']');
  // A valid document padded with space past the poller's limit.
  auto alemDoLimite = [](std::string json) {
    // Pads to exactly one byte over the limit. `json` must be no longer than that, or the unsigned
    // subtraction would wrap.
    return Com(200, json + std::string(Servidores::kMaiorResposta + 1 - json.size(), ' '));
  };
  // Spaces are legal before a JSON value, so the reader has no syntax error to stop at; the size
  // limit has to end the reading.
  auto semFim = [](std::optional<uint64_t> anunciado) {
    Resposta resposta = Com(200, std::string(16384, ' '));
    resposta.semFim = true;
    resposta.anunciado = anunciado;
    return resposta;
  };
  const std::string lista = R"({"servidores":[{"id":"a","api":"/a"}]})";
  const Resposta boaLista = Com(200, lista);
  const Resposta boaSaude = Com(200, R"({"ok":true,"online":3})");
  const Resposta bonsDados = Com(200, R"({"discord":"https://discord.example/a"})");
  // Built at run time because the address contains the port chosen in SetUp.
  const std::string grandeDemais = "servidores: a resposta de " + Raiz() + "/api/servidores tem mais de " +
                                   std::to_string(Servidores::kMaiorResposta) + " bytes; o launcher não lê mais que isso";
  struct Caso {
    std::string nome;
    Resposta lista, saude, dados;
    // Checked only when the list is good; after a failed list the earlier rows are compared
    // instead.
    bool noAr;
    std::string log;  // the line the poll leaves; "": none
  };
  // Each case spoils one of the three answers and keeps the other two good, so the effect can be
  // traced to it. Announcing 2^62 bytes must end in the same message as a body without a length.
  const std::vector<Caso> casos = {
      {"lista com 30.000 níveis", Com(200, R"({"servidores":)" + fundo + "}"), boaSaude, bonsDados, true,
       "servidores: The JSON document was too deep (too many nested objects and arrays)"},
      {"lista além do limite", alemDoLimite(lista), boaSaude, bonsDados, true, grandeDemais},
      {"lista sem fim", semFim(std::nullopt), boaSaude, bonsDados, true, grandeDemais},
      {"lista anunciando 2^62 bytes", semFim(uint64_t{1} << 62), boaSaude, bonsDados, true, grandeDemais},
      {"saúde com 30.000 níveis", boaLista, Com(200, R"({"ok":true,"online":3,"x":)" + fundo + "}"), bonsDados,
       false, ""},
      {"saúde além do limite", boaLista, alemDoLimite(R"({"ok":true,"online":3})"), bonsDados, false, ""},
      {"saúde sem fim", boaLista, semFim(std::nullopt), bonsDados, false, ""},
      {"dados com 30.000 níveis", boaLista, boaSaude,
       Com(200, R"({"discord":"https://discord.example/b","x":)" + fundo + "}"), true, ""},
      {"dados além do limite", boaLista, boaSaude, alemDoLimite(R"({"discord":"https://discord.example/b"})"),
       true, ""},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // Each case starts without a log, so the exact comparison below sees only its own lines.
    std::filesystem::remove(pasta / "Ember Loom Launcher.log");
    Responder("/api/servidores", boaLista);
    Responder("/a/saude", boaSaude);
    Responder("/dados/site.json", bonsDados);
    // A fresh poller first completes a good poll, which supplies the rows and the link that the
    // bad answer must not disturb.
    Servidores servidores;
    Conferir(servidores);
    const auto antes = servidores.Lista();
    ASSERT_NE(antes, nullptr);

    Responder("/api/servidores", caso.lista);
    Responder("/a/saude", caso.saude);
    Responder("/dados/site.json", caso.dados);
    Conferir(servidores);
    // Only a failed list sets the flag; a bad health answer or data file leaves the poll
    // successful.
    EXPECT_EQ(servidores.Falhou(), !caso.log.empty());
    if (caso.log.empty()) {
      ASSERT_EQ(servidores.Lista()->size(), 1u);
      EXPECT_EQ(servidores.Lista()->front().NoAr, caso.noAr);
      // The refused health bodies also say 3, so a 0 shows that nothing was taken from them.
      EXPECT_EQ(servidores.Lista()->front().Online, caso.noAr ? 3 : 0);
      EXPECT_THAT(LinhasDoLog(), ::testing::IsEmpty());
    } else {
      EXPECT_EQ(servidores.Lista(), antes);
      EXPECT_THAT(LinhasDoLog(), ::testing::ElementsAre(caso.log));
    }
    // The refused data files offer the address ending in "/b", so still finding "/a" shows they
    // were discarded.
    EXPECT_EQ(servidores.Discord(), "https://discord.example/a");
  }
}

// A failed list has to be logged, so an unwritable log makes the poll itself throw. The steps
// prepare that state, then poll in a child without root, since root would pass over the file's
// permissions.
TEST_F(ServidoresTeste, LogRecusadoEncerraAConferenciaComoFalha) {
  Lista("{}", 500);
  Dados(R"({"discord":"https://discord.example/a"})");
  // Opens the folder to every user, so that the read-only file is what refuses the child.
  std::filesystem::permissions(pasta.Caminho(), std::filesystem::perms::all);
  auto log = pasta.Escrever("Ember Loom Launcher.log", "");
  std::filesystem::permissions(log, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                        std::filesystem::perms::others_read);
  // The child must not start threads while the server may still be starting
  // its own: one answered request shows that it has, and the poll runs in place.
  httplib::Client cliente("127.0.0.1", porta);
  // Any response counts as success here, including the 404 this unregistered path gets.
  ASSERT_TRUE(cliente.Get("/pronto"));
  SemRoot([] {
    Servidores servidores;
    try {
      servidores.Conferir();
      ADD_FAILURE() << "a conferência não falhou";
    } catch (const Falha& falha) {
      EXPECT_TRUE(falha.EhDe(TipoDeFalha::AcessoNegado)) << falha.TextoCompleto();
    }
    // It ended before its flag and before the site data.
    EXPECT_FALSE(servidores.Falhou());
    EXPECT_EQ(servidores.Discord(), "");
  });
  // When the child could not run there were no requests, and the counts below would fail for no
  // reason.
  if (IsSkipped()) return;
  // The site runs in the parent, so the child's requests are counted here. One list request and no
  // data request show where the poll stopped.
  EXPECT_EQ(Pedidos("/api/servidores"), 1);
  EXPECT_EQ(Pedidos("/dados/site.json"), 0);
}

}  // namespace
