#include "Atualizacao/FonteHttp.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <random>
#include <stop_token>
#include <thread>

#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Escritor.hpp"
#include "apoio/Esperar.hpp"
#include "apoio/Falhas.hpp"
#include "apoio/PastaTemporaria.hpp"
#ifndef _WIN32
#include "apoio/ProxyDeTeste.hpp"
#endif
#include "apoio/ServidorDeTeste.hpp"
#include "apoio/VariavelDeAmbiente.hpp"

namespace {

using namespace std::chrono_literals;
using Resposta = ServidorDeTeste::Resposta;
using Relogio = std::chrono::steady_clock;

constexpr int64_t kTamanho = 200000;  // several 64 KiB blocks
constexpr int64_t kLimite = 1 << 20;  // more than every body that the tests read whole

std::string Bytes(size_t n, unsigned semente = 1) {
  std::mt19937 gerador(semente);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(gerador());
  return bytes;
}

// Short waits: a retry after 10 ms, a silent body noticed after 1 s.
FonteHttp::Tempos Rapidos() {
  FonteHttp::Tempos tempos;
  tempos.Inatividade = 1s;
  tempos.Espera = 10ms;
  return tempos;
}

// The deltas of one call.
struct Deltas {
  std::vector<int64_t> lista;
  std::function<void(int64_t)> Funcao() {
    return [this](int64_t delta) { lista.push_back(delta); };
  }
  int64_t Soma() const {
    int64_t soma = 0;
    for (int64_t d : lista) soma += d;
    return soma;
  }
  // Every positive delta is one block.
  bool Blocos() const {
    for (int64_t d : lista) {
      if (d == 0 || d > 65536) return false;
    }
    return true;
  }
};

double Segundos(Relogio::duration d) { return std::chrono::duration<double>(d).count(); }

class FonteHttpTeste : public ::testing::Test {
 protected:
  std::unique_ptr<FonteHttp> Fonte(FonteHttp::Tempos tempos = Rapidos(), int32_t conexoes = 5) {
    return std::make_unique<FonteHttp>(servidor.Endereco(), conexoes, tempos);
  }
  std::string Destino(const std::string& nome = "pedaco") const { return (pasta / nome).string(); }
  std::string Parte(const std::string& nome = "pedaco") const { return Destino(nome) + ".parte"; }

  ServidorDeTeste servidor;
  PastaTemporaria pasta;
  const std::string corpo = Bytes(kTamanho);
};

TEST(FonteHttpPermitida, SoHttpsOuHttpNestaMaquina) {
  struct Caso {
    const char* endereco;
    bool aceito;
  } casos[] = {
      {"https://vendrale-online.example/atualizacao/", true},
      {"HTTPS://VENDRALE-ONLINE.EXAMPLE/", true},
      {"hTTpS://192.168.0.1:8443/", true},
      {"http://localhost:8080/", true},
      {"http://LOCALHOST/", true},
      {"HTTP://LocalHost/x/", true},
      {"http://127.0.0.1:9/", true},
      {"http://localhost.example/", false},
      {"http://localhostx/", false},
      {"http://192.168.0.1/", false},
      {"http://vendrale-online.example/", false},
      {"http://127.0.0.2/", false},
      {"ftp://localhost/", false},
      {"ftp://vendrale-online.example/", false},
      {"atualizacao/", false},
      {"/atualizacao/", false},
      {"", false},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(FonteHttp::Permitida(caso.endereco), caso.aceito) << caso.endereco;
  }
}

TEST(FonteHttpPermitida, ConstrutorRecusaEnderecoProibido) {
  for (const char* endereco : {"http://192.168.0.1/", "ftp://localhost/", "atualizacao", ""}) {
    Falha falha = FalhaDe([&] { FonteHttp fonte(endereco, 5); });
    EXPECT_EQ(falha.Tipo(), TipoDeFalha::EnderecoRecusado) << endereco;
    EXPECT_EQ(falha.Mensagem(), "A atualização só vem por HTTPS (HTTP só no servidor desta máquina).");
  }
}

TEST(FonteHttpQueda, RepeteSoQuedasQueOChamadorNaoPediu) {
  std::stop_source cancelada;
  cancelada.request_stop();
  struct Caso {
    TipoDeFalha tipo;
    bool repete;
  } casos[] = {
      {TipoDeFalha::FalhaDeRede, true},    {TipoDeFalha::Cancelado, true},
      {TipoDeFalha::FalhaDeArquivo, true}, {TipoDeFalha::NaoEncontrado, false},
      {TipoDeFalha::DadosRecusados, false}, {TipoDeFalha::AcessoNegado, false},
      {TipoDeFalha::EnderecoRecusado, false}, {TipoDeFalha::Outra, false},
  };
  for (const auto& caso : casos) {
    Falha falha(caso.tipo, "x");
    EXPECT_EQ(FonteHttp::Queda(falha, Cancelamento()), caso.repete) << NomeDoTipo(caso.tipo);
    EXPECT_FALSE(FonteHttp::Queda(falha, Cancelamento(cancelada.get_token()))) << NomeDoTipo(caso.tipo);
  }
}

TEST_F(FonteHttpTeste, BaseComOuSemBarraFinal) {
  servidor.Roteiro("sub/manifesto.json", {ServidorDeTeste::Com(200, {}, "{}")});
  std::string raiz = servidor.Endereco() + "sub";
  for (const std::string& base : {raiz, raiz + "/"}) {
    FonteHttp fonte(base, 5);
    EXPECT_EQ(fonte.Base(), raiz + "/");
    EXPECT_EQ(fonte.Ler("manifesto.json", kLimite, {}), "{}");
  }
  EXPECT_EQ(servidor.Contagem("sub/manifesto.json"), 2u);
}

TEST_F(FonteHttpTeste, PedidoLevaSoOAgenteEAFaixa) {
  servidor.Roteiro("manifesto.json", {ServidorDeTeste::Com(200, {}, "{}")});
  servidor.Roteiro("pedaco", {ServidorDeTeste::Arquivo(corpo)});
  EscreverArquivo(Parte(), corpo.substr(0, 1000));
  auto fonte = Fonte();
  fonte->Ler("manifesto.json", kLimite, {});
  Deltas deltas;
  fonte->Baixar("pedaco", Destino(), kTamanho, deltas.Funcao(), {});

  auto pedidos = servidor.Pedidos();
  ASSERT_EQ(pedidos.size(), 2u);
  EXPECT_EQ(pedidos[0].Cabecalho("Range"), std::nullopt);
  EXPECT_EQ(pedidos[1].Cabecalho("Range"), "bytes=1000-");
  for (const auto& pedido : pedidos) {
    EXPECT_EQ(pedido.Cabecalho("User-Agent"), "VendraleOnline-Launcher/1");
    for (const auto& [nome, valor] : pedido.Recebidos) {
      // Host belongs to HTTP/1.1 itself; nothing else may go out.
      EXPECT_TRUE(nome == "Host" || nome == "User-Agent" || nome == "Range") << nome << ": " << valor;
    }
  }
}

// How an existing part file and the server's answer decide where the bytes
// go. None of these waits: with the real 800 ms before a retry, each request
// follows the one before it at once.
TEST_F(FonteHttpTeste, RetomadaPelaParte) {
  const std::string inteiro = "bytes 0-" + std::to_string(kTamanho - 1) + "/" + std::to_string(kTamanho);
  const std::string do500 = "bytes 500-" + std::to_string(kTamanho - 1) + "/" + std::to_string(kTamanho);
  struct Caso {
    const char* nome;
    std::string parte;  // the part file before the call ("-" for none)
    std::vector<Resposta> respostas;
    std::vector<std::optional<std::string>> faixas;  // Range of each request
    int64_t primeiro_delta;  // 0 for none negative
  } casos[] = {
      {"sem parte", "-", {ServidorDeTeste::Arquivo(corpo)}, {std::nullopt}, 0},
      {"parte completa", corpo, {}, {}, 0},
      {"parte maior que o esperado", corpo + "xyz", {ServidorDeTeste::Arquivo(corpo)}, {std::nullopt},
       -(kTamanho + 3)},
      {"206 continua a parte", corpo.substr(0, 1000), {ServidorDeTeste::Arquivo(corpo)},
       {"bytes=1000-"}, 0},
      {"200 recomeça do zero", corpo.substr(0, 1000), {ServidorDeTeste::Com(200, {}, corpo)},
       {"bytes=1000-"}, -1000},
      {"206 desde o byte 0 recomeça", corpo.substr(0, 1000),
       {ServidorDeTeste::Com(206, {{"Content-Range", inteiro}}, corpo)}, {"bytes=1000-"}, -1000},
      // Not a prefix of the file: never written; the part file goes and the
      // whole file is asked for, as after a 416.
      {"206 de outro byte apaga a parte e pede tudo", corpo.substr(0, 1000),
       {ServidorDeTeste::Com(206, {{"Content-Range", do500}}, corpo.substr(500)),
        ServidorDeTeste::Arquivo(corpo)},
       {"bytes=1000-", std::nullopt}, -1000},
      {"206 sem Content-Range apaga a parte e pede tudo", corpo.substr(0, 1000),
       {ServidorDeTeste::Com(206, {}, corpo.substr(1000)), ServidorDeTeste::Arquivo(corpo)},
       {"bytes=1000-", std::nullopt}, -1000},
      {"416 apaga a parte e pede tudo", corpo.substr(0, 1000),
       {ServidorDeTeste::Com(416, {{"Content-Range", "bytes */1"}}), ServidorDeTeste::Arquivo(corpo)},
       {"bytes=1000-", std::nullopt}, -1000},
  };
  // Each case also with a copy kept in memory, which must end as the file
  // does whatever part of it was on disk before.
  for (const auto& caso : casos) {
    for (bool comCopia : {false, true}) {
      SCOPED_TRACE(std::string(caso.nome) + (comCopia ? ", com cópia" : ""));
      ServidorDeTeste servidor;
      PastaTemporaria pasta;
      std::string destino = (pasta / "pedaco").string();
      if (caso.parte != "-") EscreverArquivo(destino + ".parte", caso.parte);
      servidor.Roteiro("pedaco", caso.respostas);
      FonteHttp fonte(servidor.Endereco(), 5, FonteHttp::Tempos{});
      Deltas deltas;
      if (comCopia) {
        std::string copia = "o que a cópia tinha antes";
        fonte.BaixarComCopia("pedaco", destino, kTamanho, deltas.Funcao(), {}, copia);
        EXPECT_EQ(copia, corpo);
      } else {
        fonte.Baixar("pedaco", destino, kTamanho, deltas.Funcao(), {});
      }

      EXPECT_EQ(LerArquivo(destino), corpo);
      EXPECT_FALSE(std::filesystem::exists(destino + ".parte"));
      int64_t inicial = caso.parte == "-" ? 0 : static_cast<int64_t>(caso.parte.size());
      EXPECT_EQ(deltas.Soma(), kTamanho - inicial);
      EXPECT_TRUE(deltas.Blocos());
      int negativos = 0;
      for (int64_t d : deltas.lista) negativos += d < 0;
      EXPECT_EQ(negativos, caso.primeiro_delta < 0 ? 1 : 0);
      if (caso.primeiro_delta < 0) {
        ASSERT_FALSE(deltas.lista.empty());
        EXPECT_EQ(deltas.lista.front(), caso.primeiro_delta);
      }
      auto pedidos = servidor.Pedidos("pedaco");
      ASSERT_EQ(pedidos.size(), caso.faixas.size());
      for (size_t i = 0; i < pedidos.size(); ++i) {
        EXPECT_EQ(pedidos[i].Cabecalho("Range"), caso.faixas[i]) << i;
        if (i > 0) {
          EXPECT_LT(pedidos[i].Quando - pedidos[i - 1].Quando, 700ms) << i;
        }
      }
    }
  }
}

// Answers that cannot continue the part file, given again to the requests
// without a range that follow: there is nothing left to discard, so they fail
// like any other bad status, within the four attempts, and write nothing.
TEST_F(FonteHttpTeste, RespostaQueNaoContinuaTermina) {
  const std::string do500 = "bytes 500-" + std::to_string(kTamanho - 1) + "/" + std::to_string(kTamanho);
  struct Caso {
    const char* nome;
    Resposta resposta;
    std::string mensagem;  // a part of the failure's message
  } casos[] = {
      {"416", ServidorDeTeste::Com(416), "416"},
      {"206 de outro byte", ServidorDeTeste::Com(206, {{"Content-Range", do500}}, corpo.substr(500)),
       "a partir de outro byte"},
      {"206 sem Content-Range", ServidorDeTeste::Com(206, {}, corpo.substr(1000)), "a partir de outro byte"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    ServidorDeTeste servidor;
    PastaTemporaria pasta;
    std::string destino = (pasta / "pedaco").string();
    EscreverArquivo(destino + ".parte", corpo.substr(0, 1000));
    servidor.Roteiro("pedaco", {caso.resposta});
    FonteHttp fonte(servidor.Endereco(), 5, Rapidos());
    Deltas deltas;
    Falha falha = FalhaDe([&] { fonte.Baixar("pedaco", destino, kTamanho, deltas.Funcao(), {}); });
    EXPECT_EQ(falha.Tipo(), TipoDeFalha::FalhaDeRede);
    EXPECT_NE(falha.Mensagem().find(caso.mensagem), std::string::npos) << falha.Mensagem();
    auto pedidos = servidor.Pedidos("pedaco");
    ASSERT_EQ(pedidos.size(), 4u);  // the ranged one, then three without
    EXPECT_EQ(pedidos[0].Cabecalho("Range"), "bytes=1000-");
    for (size_t i = 1; i < pedidos.size(); ++i) EXPECT_EQ(pedidos[i].Cabecalho("Range"), std::nullopt) << i;
    EXPECT_EQ(deltas.lista, std::vector<int64_t>{-1000});
    EXPECT_FALSE(std::filesystem::exists(destino + ".parte"));
    EXPECT_FALSE(std::filesystem::exists(destino));
  }
}

// An attempt that cannot open the part file for the rewrite leaves its bytes
// there, so it must not take them back from the count: the next attempt finds
// them again, and over the call the deltas still add up.
TEST_F(FonteHttpTeste, ParteQueNaoAbreNaoEhDescontada) {
  EscreverArquivo(Parte(), corpo.substr(0, 1000));
  // Both answers ignore the range; the second comes late enough for the part
  // file to be free by then.
  servidor.Roteiro("pedaco", {ServidorDeTeste::Com(200, {}, corpo),
                              ServidorDeTeste::Com(200, {}, corpo).Atrasar(500ms)});
  auto fonte = Fonte();
  auto outro = std::make_unique<Escritor>(Parte(), Escritor::Modo::Acrescentar, true);
  Deltas deltas;
  auto chamada = std::async(std::launch::async, [&] {
    fonte->Baixar("pedaco", Destino(), kTamanho, deltas.Funcao(), {});
  });
  ASSERT_TRUE(EsperarAte([&] { return servidor.Contagem("pedaco") == 2; }));
  outro.reset();
  chamada.get();

  EXPECT_EQ(LerArquivo(Destino()), corpo);
  EXPECT_EQ(deltas.Soma(), kTamanho - 1000);
  ASSERT_FALSE(deltas.lista.empty());
  EXPECT_EQ(deltas.lista.front(), -1000);
  auto pedidos = servidor.Pedidos("pedaco");
  ASSERT_EQ(pedidos.size(), 2u);
  EXPECT_EQ(pedidos[1].Cabecalho("Range"), "bytes=1000-") << "the part file was kept";
}

TEST_F(FonteHttpTeste, CorpoMaiorQueOEsperadoERecusadoAntesDoBloco) {
  servidor.Roteiro("pedaco", {ServidorDeTeste::Arquivo(corpo + "!")});
  auto fonte = Fonte();
  Deltas deltas;
  Falha falha = FalhaDe([&] { fonte->Baixar("pedaco", Destino(), kTamanho, deltas.Funcao(), {}); });
  EXPECT_EQ(falha.Tipo(), TipoDeFalha::DadosRecusados);
  EXPECT_EQ(falha.Mensagem(), "pedaco veio maior que o manifesto");
  EXPECT_EQ(servidor.Contagem("pedaco"), 1u);
  EXPECT_FALSE(std::filesystem::exists(Destino()));
  // The blocks before the one that overflows are kept, and only they were reported.
  std::string guardado = LerArquivo(Parte());
  EXPECT_GT(guardado.size(), 0u);
  EXPECT_LT(static_cast<int64_t>(guardado.size()), kTamanho);
  EXPECT_EQ(guardado, corpo.substr(0, guardado.size()));
  EXPECT_EQ(deltas.Soma(), static_cast<int64_t>(guardado.size()));
}

// A first attempt that ends early, cut short or silent for longer than the
// inactivity limit (1 s here), is resumed from where its bytes stopped; with
// a copy kept in memory too, which must end as the file does.
TEST_F(FonteHttpTeste, TentativaInterrompidaRetomaDeOndeParou) {
  const struct {
    const char* nome;
    Resposta primeira;
    const char* intervalo;
  } casos[] = {
      {"corpo cortado", ServidorDeTeste::Arquivo(corpo).CortarEm(60000), "bytes=60000-"},
      {"silêncio longo", ServidorDeTeste::Arquivo(corpo).PararPor(10s, 70000), "bytes=70000-"},
  };
  for (const auto& caso : casos) {
    for (bool comCopia : {false, true}) {
      SCOPED_TRACE(std::string(caso.nome) + (comCopia ? ", com cópia" : ""));
      ServidorDeTeste servidor;
      servidor.Roteiro("pedaco", {caso.primeira, ServidorDeTeste::Arquivo(corpo)});
      FonteHttp fonte(servidor.Endereco(), 5, Rapidos());
      PastaTemporaria pasta;
      const std::string destino = (pasta / "pedaco").string();
      Deltas deltas;
      if (comCopia) {
        std::string copia;
        fonte.BaixarComCopia("pedaco", destino, kTamanho, deltas.Funcao(), {}, copia);
        EXPECT_EQ(copia, corpo);
      } else {
        fonte.Baixar("pedaco", destino, kTamanho, deltas.Funcao(), {});
      }
      EXPECT_EQ(LerArquivo(destino), corpo);
      EXPECT_EQ(deltas.Soma(), kTamanho);
      auto pedidos = servidor.Pedidos("pedaco");
      ASSERT_EQ(pedidos.size(), 2u);
      EXPECT_EQ(pedidos[1].Cabecalho("Range"), caso.intervalo);
    }
  }
}

TEST_F(FonteHttpTeste, CorpoSempreCortadoFalhaNaQuartaVez) {
  servidor.Roteiro("pedaco", {ServidorDeTeste::Arquivo(corpo).CortarEm(30000)});
  auto fonte = Fonte();
  Deltas deltas;
  Falha falha = FalhaDe([&] { fonte->Baixar("pedaco", Destino(), kTamanho, deltas.Funcao(), {}); });
  EXPECT_EQ(falha.Tipo(), TipoDeFalha::FalhaDeArquivo);
  EXPECT_EQ(falha.Mensagem(), "pedaco veio pela metade (120000 de 200000 bytes)");
  EXPECT_TRUE(falha.CaiuAConexao());
  auto pedidos = servidor.Pedidos("pedaco");
  ASSERT_EQ(pedidos.size(), 4u);
  EXPECT_EQ(pedidos[3].Cabecalho("Range"), "bytes=90000-");
  EXPECT_EQ(LerArquivo(Parte()), corpo.substr(0, 120000));
  EXPECT_EQ(deltas.Soma(), 120000);
}

// Answers that end the call at the first attempt.
TEST_F(FonteHttpTeste, RespostasQueNaoSeRepetem) {
  struct Caso {
    Resposta resposta;
    bool baixar;
    TipoDeFalha tipo;
    std::string mensagem;
  } casos[] = {
      {ServidorDeTeste::Com(404), false, TipoDeFalha::NaoEncontrado,
       "o servidor não tem manifesto.json"},
      {ServidorDeTeste::Com(404), true, TipoDeFalha::NaoEncontrado, "o servidor não tem manifesto.json"},
      {ServidorDeTeste::Com(301, {{"Location", "https://outro.example/manifesto.json"}}), false,
       TipoDeFalha::DadosRecusados, "o servidor redirecionou manifesto.json (301); o launcher não segue"},
      {ServidorDeTeste::Com(307, {{"Location", "/outro"}}, "veja /outro"), true,
       TipoDeFalha::DadosRecusados, "o servidor redirecionou manifesto.json (307); o launcher não segue"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.mensagem + (caso.baixar ? " (Baixar)" : " (Ler)"));
    ServidorDeTeste servidor;
    servidor.Roteiro("manifesto.json", {caso.resposta});
    PastaTemporaria pasta;
    std::string destino = (pasta / "m").string();
    EscreverArquivo(destino + ".parte", "0123");
    FonteHttp fonte(servidor.Endereco(), 5, Rapidos());
    Deltas deltas;
    Falha falha = FalhaDe([&] {
      if (caso.baixar) fonte.Baixar("manifesto.json", destino, 10, deltas.Funcao(), {});
      else fonte.Ler("manifesto.json", kLimite, {});
    });
    EXPECT_EQ(falha.Tipo(), caso.tipo);
    EXPECT_EQ(falha.Mensagem(), caso.mensagem);
    EXPECT_EQ(servidor.Contagem("manifesto.json"), 1u);
    EXPECT_EQ(LerArquivo(destino + ".parte"), "0123");
    EXPECT_TRUE(deltas.lista.empty());
  }
}

// A body read whole stops at the caller's limit while it arrives: a length
// announced beyond it is refused with the headers, and bytes beyond it as they
// come, so neither an endless body nor a huge one fills memory or waits for
// the request time-out. Another attempt would get the same answer. An error
// answer is judged by its status, whatever its body.
TEST(FonteHttpLer, CorpoAlemDoLimiteRecusadoAoChegar) {
  constexpr int64_t kPequeno = 1000;
  const std::string bloco(4096, 'x');
  auto Com = ServidorDeTeste::Com;
  struct Caso {
    const char* nome;
    Resposta resposta;
    std::optional<TipoDeFalha> tipo;  // absent: read whole
    size_t pedidos;
  } casos[] = {
      {"no limite", Com(200, {}, std::string(kPequeno, 'x')), std::nullopt, 1},
      {"um byte além", Com(200, {}, std::string(kPequeno + 1, 'x')), TipoDeFalha::DadosRecusados, 1},
      {"anunciado além, nada enviado", Com(200, {}, std::string(kPequeno + 1, 'x')).CortarEm(0),
       TipoDeFalha::DadosRecusados, 1},
      {"sem fim e sem tamanho", Com(200, {}, bloco).Repetir(), TipoDeFalha::DadosRecusados, 1},
      {"sem fim, anunciando 2^62 bytes", Com(200, {}, bloco).Repetir(uint64_t{1} << 62),
       TipoDeFalha::DadosRecusados, 1},
      {"404 sem fim", Com(404, {}, bloco).Repetir(), TipoDeFalha::NaoEncontrado, 1},
      {"500 com página grande", Com(500, {}, std::string(5 * kPequeno, 'x')), TipoDeFalha::FalhaDeRede, 4},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    ServidorDeTeste servidor;
    servidor.Roteiro("manifesto.json", {caso.resposta});
    FonteHttp::Tempos tempos = Rapidos();
    tempos.PrazoDoPedido = 20s;  // far beyond what a refusal takes
    FonteHttp fonte(servidor.Endereco(), 5, tempos);
    if (!caso.tipo) {
      EXPECT_EQ(fonte.Ler("manifesto.json", kPequeno, {}), caso.resposta.Corpo);
    } else {
      Falha falha = FalhaDe([&] { fonte.Ler("manifesto.json", kPequeno, {}); });
      EXPECT_EQ(falha.Tipo(), *caso.tipo) << falha.Mensagem();
      if (caso.tipo == TipoDeFalha::DadosRecusados) {
        EXPECT_EQ(falha.Mensagem(), "o servidor mandou manifesto.json com mais de 1000 bytes; o launcher não lê mais "
                                    "que isso");
      }
    }
    EXPECT_EQ(servidor.Contagem("manifesto.json"), caso.pedidos);
  }
}

// Retries wait 0.8 s, 1.6 s and 2.4 s; the gaps are measured on the server.
TEST_F(FonteHttpTeste, QuinhentosSeRepetemComEsperasCrescentes) {
  for (bool passa : {true, false}) {
    SCOPED_TRACE(passa ? "três 500 e um 200" : "quatro 500");
    ServidorDeTeste servidor;
    auto erro = ServidorDeTeste::Com(500);
    std::vector<Resposta> respostas{erro, erro, erro, passa ? ServidorDeTeste::Com(200, {}, "ok") : erro};
    servidor.Roteiro("manifesto.json", respostas);
    FonteHttp fonte(servidor.Endereco(), 5);
    if (passa) {
      EXPECT_EQ(fonte.Ler("manifesto.json", kLimite, {}), "ok");
    } else {
      Falha falha = FalhaDe([&] { fonte.Ler("manifesto.json", kLimite, {}); });
      EXPECT_EQ(falha.Tipo(), TipoDeFalha::FalhaDeRede);
      EXPECT_NE(falha.Mensagem().find("500"), std::string::npos) << falha.Mensagem();
    }
    auto pedidos = servidor.Pedidos("manifesto.json");
    ASSERT_EQ(pedidos.size(), 4u);
    for (size_t i = 1; i < pedidos.size(); ++i) {
      double espera = 0.8 * static_cast<double>(i);
      double intervalo = Segundos(pedidos[i].Quando - pedidos[i - 1].Quando);
      EXPECT_GE(intervalo, espera) << i;
      EXPECT_LT(intervalo, espera + 1.0) << i;
    }
  }
}

TEST_F(FonteHttpTeste, CancelarDuranteAEsperaTerminaJa) {
  servidor.Roteiro("manifesto.json", {ServidorDeTeste::Com(500)});
  FonteHttp::Tempos tempos;
  tempos.Espera = 30s;  // a wait that is not cut would keep the call far longer
  auto fonte = Fonte(tempos);
  std::stop_source cancelar;
  auto chamada = std::async(std::launch::async, [&] {
    return FalhaDe([&] { fonte->Ler("manifesto.json", kLimite, Cancelamento(cancelar.get_token())); });
  });
  ASSERT_TRUE(EsperarAte([&] { return servidor.Contagem("manifesto.json") == 1; }));
  std::this_thread::sleep_for(100ms);
  cancelar.request_stop();
  ASSERT_EQ(chamada.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(chamada.get().Tipo(), TipoDeFalha::Cancelado);
  EXPECT_EQ(servidor.Contagem("manifesto.json"), 1u);
}

TEST_F(FonteHttpTeste, CancelarDuranteATransferencia) {
  servidor.Roteiro("pedaco", {ServidorDeTeste::Arquivo(corpo).PararPor(20s, 70000)});
  FonteHttp::Tempos tempos;  // the real 30 s of silence: only the token can end this
  auto fonte = Fonte(tempos);
  std::stop_source cancelar;
  Deltas deltas;
  auto chamada = std::async(std::launch::async, [&] {
    return FalhaDe([&] {
      fonte->Baixar("pedaco", Destino(), kTamanho, deltas.Funcao(), Cancelamento(cancelar.get_token()));
    });
  });
  ASSERT_TRUE(EsperarAte([&] { return std::filesystem::exists(Parte()); }));
  cancelar.request_stop();
  ASSERT_EQ(chamada.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(chamada.get().Tipo(), TipoDeFalha::Cancelado);
  EXPECT_EQ(servidor.Contagem("pedaco"), 1u);
  EXPECT_EQ(static_cast<int64_t>(LerArquivo(Parte()).size()), deltas.Soma());
}

// The request time-out bounds all of `Ler`, but of `Baixar` only the wait
// for the headers.
TEST_F(FonteHttpTeste, PrazoDoPedido) {
  struct Caso {
    const char* nome;
    bool baixar;
    Resposta lenta;
    size_t pedidos;
  } casos[] = {
      {"Ler com corpo lento", false, ServidorDeTeste::Arquivo(corpo).PararPor(3s, 1000), 2},
      {"Baixar com cabeçalhos lentos", true, ServidorDeTeste::Arquivo(corpo).Atrasar(4s), 2},
      {"Baixar com corpo lento", true, ServidorDeTeste::Arquivo(corpo).PararPor(3s, 1000), 1},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    ServidorDeTeste servidor;
    servidor.Roteiro("pedaco", {caso.lenta, ServidorDeTeste::Arquivo(corpo)});
    FonteHttp::Tempos tempos = Rapidos();
    // Long enough for the quick second answer on a busy machine, well below
    // the stalls.
    tempos.PrazoDoPedido = 1500ms;
    tempos.Inatividade = 10s;
    FonteHttp fonte(servidor.Endereco(), 5, tempos);
    PastaTemporaria pasta;
    if (caso.baixar) {
      Deltas deltas;
      fonte.Baixar("pedaco", (pasta / "pedaco").string(), kTamanho, deltas.Funcao(), {});
      EXPECT_EQ(LerArquivo(pasta / "pedaco"), corpo);
    } else {
      EXPECT_EQ(fonte.Ler("pedaco", kLimite, {}), corpo);
    }
    EXPECT_EQ(servidor.Contagem("pedaco"), caso.pedidos);
  }
}

TEST_F(FonteHttpTeste, DoisBaixarNoMesmoDestino) {
  servidor.Roteiro("pedaco", {ServidorDeTeste::Arquivo(corpo).PararPor(1500ms, 100000),
                              ServidorDeTeste::Arquivo(corpo)});
  FonteHttp::Tempos tempos = Rapidos();
  tempos.Inatividade = 10s;
  auto fonte = Fonte(tempos);
  Deltas primeiro, segundo;
  auto primeira = std::async(std::launch::async, [&] {
    fonte->Baixar("pedaco", Destino(), kTamanho, primeiro.Funcao(), {});
  });
  // The first call holds the part file, its first 64 KiB on disk.
  ASSERT_TRUE(EsperarAte([&] {
    return std::filesystem::exists(Parte()) && std::filesystem::file_size(Parte()) > 0;
  }));
  Falha falha = FalhaDe([&] { fonte->Baixar("pedaco", Destino(), kTamanho, segundo.Funcao(), {}); });
  EXPECT_EQ(falha.Tipo(), TipoDeFalha::FalhaDeArquivo) << falha.Mensagem();
  EXPECT_FALSE(falha.CaiuAConexao()) << "the part file is taken: nothing the network did";
  primeira.get();
  EXPECT_EQ(LerArquivo(Destino()), corpo);
  EXPECT_EQ(primeiro.Soma(), kTamanho);
  EXPECT_EQ(servidor.Contagem("pedaco"), 5u);  // one, then the second call's four
}

// The constructor's limit bounds the requests in flight: four calls overlap
// when it is 4 or more, and never more of them than the limit otherwise. Each
// answer waits on the server until as many requests as the limit allows are
// in flight, then a little more, so that one more request let through would
// be seen.
TEST_F(FonteHttpTeste, LimiteDeConexoes) {
  struct Caso {
    int32_t conexoes;
    size_t juntos;
  } casos[] = {{5, 4}, {4, 4}, {2, 2}, {1, 1}};
  for (const auto& caso : casos) {
    SCOPED_TRACE(testing::Message() << caso.conexoes << " conexões");
    ServidorDeTeste servidor;
    std::vector<std::string> corpos;
    for (unsigned i = 0; i < 4; ++i) {
      corpos.push_back(Bytes(1 << 20, i + 10));
      servidor.Roteiro("pedacos/" + std::to_string(i),
                       {ServidorDeTeste::Arquivo(corpos.back()).EsperarJuntos(caso.juntos).Atrasar(300ms)});
    }
    FonteHttp fonte(servidor.Endereco(), caso.conexoes, Rapidos());
    PastaTemporaria pasta;
    std::vector<Deltas> deltas(4);
    std::vector<std::future<void>> chamadas;
    for (size_t i = 0; i < 4; ++i) {
      chamadas.push_back(std::async(std::launch::async, [&, i] {
        fonte.Baixar("pedacos/" + std::to_string(i), (pasta / std::to_string(i)).string(), 1 << 20,
                     deltas[i].Funcao(), {});
      }));
    }
    for (auto& chamada : chamadas) chamada.get();
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(LerArquivo(pasta / std::to_string(i)), corpos[i]) << i;
      EXPECT_EQ(deltas[i].Soma(), 1 << 20) << i;
    }
    EXPECT_EQ(servidor.Pedidos().size(), 4u);
    EXPECT_EQ(servidor.MaximoAoMesmoTempo(), caso.juntos);
  }
}

// Failures before any answer: an untrusted certificate, nobody listening.
TEST(FonteHttpRede, SemRespostaEFalhaDeRede) {
  ServidorDeTeste seguro(ServidorDeTeste::Protocolo::Https);
  seguro.Roteiro("manifesto.json", {ServidorDeTeste::Com(200, {}, "{}")});
  std::string fechado;
  {
    ServidorDeTeste servidor;
    fechado = servidor.Endereco();
  }
  for (const std::string& base : {seguro.Endereco(), fechado}) {
    SCOPED_TRACE(base);
    FonteHttp fonte(base, 5, Rapidos());
    Falha falha = FalhaDe([&] { fonte.Ler("manifesto.json", kLimite, {}); });
    EXPECT_EQ(falha.Tipo(), TipoDeFalha::FalhaDeRede) << falha.Mensagem();
  }
  EXPECT_EQ(seguro.Contagem("manifesto.json"), 0u);
}

#ifndef _WIN32  // the test proxy is Linux-only (it waits on a pipe beside its sockets)
// Behind a proxy named by the environment the proxy's answer to CONNECT is the
// tunnel's, not the server's: the client must go on through the tunnel to the
// server. That the server's certificate is then refused (nobody trusts the
// test certificate, and the source always verifies) shows it got there.
TEST(FonteHttpRede, ProxyDoAmbienteLevaAteOServidor) {
  ServidorDeTeste seguro(ServidorDeTeste::Protocolo::Https);
  seguro.Roteiro("pedaco", {ServidorDeTeste::Arquivo("abc")});
  ProxyDeTeste proxy;
  VariavelDeAmbiente https("https_proxy", proxy.Endereco());
  VariavelDeAmbiente todos("all_proxy", std::nullopt), todosMaiusculo("ALL_PROXY", std::nullopt);
  VariavelDeAmbiente excecoes("no_proxy", std::nullopt), excecoesMaiusculo("NO_PROXY", std::nullopt);
  FonteHttp fonte(seguro.Endereco(), 5, Rapidos());
  PastaTemporaria pasta;

  Falha falha = FalhaDe([&] { fonte.Baixar("pedaco", (pasta / "pedaco").string(), 3, [](int64_t) {}, {}); });

  EXPECT_EQ(falha.Tipo(), TipoDeFalha::FalhaDeRede) << falha.Mensagem();
  EXPECT_EQ(falha.Mensagem().find("Connection established"), std::string::npos) << falha.Mensagem();
  EXPECT_NE(falha.Mensagem().find("certificate"), std::string::npos) << falha.Mensagem();
  const std::string conectar = "CONNECT 127.0.0.1:" + std::to_string(seguro.Porta()) + " HTTP/1.1";
  EXPECT_EQ(proxy.Pedidos(), std::vector<std::string>(4, conectar));  // one tunnel per attempt
  EXPECT_GT(proxy.BytesDosServidores(), 0u) << "the server's handshake came through";
  EXPECT_FALSE(std::filesystem::exists(pasta / "pedaco.parte"));
}
#endif

}  // namespace
