/*
 * Drives the server with real libcurl transfers and checks what reaches the client. `Buscar` makes
 * one blocking request on a fresh handle, while its callbacks gather body, headers and timings
 * into an `Obtido`. The tests script a path, fetch it, and compare the result with the script or
 * with the requests the server recorded.
 */
#include "apoio/ServidorDeTeste.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>

#include "apoio/PastaTemporaria.hpp"

namespace {

using namespace std::chrono_literals;
using Relogio = std::chrono::steady_clock;

// What one transfer brought back. The durations count from just before the curl handle is created,
// and one whose event never came stays zero.
struct Obtido {
  CURLcode codigo = CURLE_OK;
  long status = 0;
  std::string corpo;
  std::string cabecalhos;
  Relogio::duration ate_cabecalhos{};
  Relogio::duration ate_primeiro_byte{};
  Relogio::duration ate_o_fim{};
};

// Handed to both callbacks as their context; it points into the result being built, so both must
// outlive the transfer.
struct Coleta {
  Obtido* obtido;
  Relogio::time_point inicio;
};

Obtido Buscar(const std::string& url, const std::string& faixa = "",
              const std::string& certificado = "") {
  Obtido obtido;
  Coleta coleta{&obtido, Relogio::now()};
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "teste-do-servidor/1");
  // libcurl adds the unit itself: "3-" is sent as "Range: bytes=3-".
  if (!faixa.empty()) curl_easy_setopt(curl, CURLOPT_RANGE, faixa.c_str());
  if (!certificado.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, certificado.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &coleta);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION,
                   +[](char* dados, size_t, size_t n, void* contexto) -> size_t {
                     auto* coleta = static_cast<Coleta*>(contexto);
                     // The body is empty only before the first piece, so the time is taken once.
                     if (coleta->obtido->corpo.empty())
                       coleta->obtido->ate_primeiro_byte = Relogio::now() - coleta->inicio;
                     coleta->obtido->corpo.append(dados, n);
                     // Returning any other number than `n` would make libcurl abort the transfer.
                     return n;
                   });
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &coleta);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION,
                   +[](char* dados, size_t, size_t n, void* contexto) -> size_t {
                     auto* coleta = static_cast<Coleta*>(contexto);
                     coleta->obtido->cabecalhos.append(dados, n);
                     // Header lines arrive one per call, and the two-byte one is the bare CRLF
                     // that closes the headers.
                     if (n == 2) coleta->obtido->ate_cabecalhos = Relogio::now() - coleta->inicio;
                     return n;
                   });
  obtido.codigo = curl_easy_perform(curl);
  obtido.ate_o_fim = Relogio::now() - coleta.inicio;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &obtido.status);
  curl_easy_cleanup(curl);
  return obtido;
}

bool Tem(const std::string& cabecalhos, const std::string& linha) {
  // The line end is part of the search, so "Location: /c" does not match "Location: /cd".
  return cabecalhos.find(linha + "\r\n") != std::string::npos;
}

TEST(ServidorDeTeste, RoteiroSegueEmOrdemERepeteOUltimo) {
  ServidorDeTeste servidor;
  servidor.Roteiro("a/b", {ServidorDeTeste::Com(500),
                           ServidorDeTeste::Com(301, {{"Location", "/c"}}),
                           ServidorDeTeste::Com(200, {}, "fim")});
  std::string url = servidor.Endereco() + "a/b";
  EXPECT_EQ(Buscar(url).status, 500);
  Obtido redirecionado = Buscar(url);
  EXPECT_EQ(redirecionado.status, 301);
  EXPECT_TRUE(Tem(redirecionado.cabecalhos, "Location: /c"));
  for (int i = 0; i < 2; ++i) {
    // The script has three answers, so these are the third and fourth requests and both get the
    // last one.
    Obtido ultimo = Buscar(url, "5-");
    EXPECT_EQ(ultimo.status, 200);  // no range handling unless asked for
    EXPECT_EQ(ultimo.corpo, "fim");
    EXPECT_EQ(ultimo.cabecalhos.find("Content-Range"), std::string::npos);
  }
  EXPECT_EQ(Buscar(servidor.Endereco() + "sem-roteiro").status, 404);

  auto pedidos = servidor.Pedidos("a/b");
  // One 500, one 301 and two of the last answer; the request for the other path is not among them.
  ASSERT_EQ(pedidos.size(), 4u);
  EXPECT_EQ(servidor.Contagem("sem-roteiro"), 1u);
  // Asked for in lower case although curl sends "User-Agent", which exercises the caseless lookup.
  EXPECT_EQ(pedidos[0].Cabecalho("user-agent"), "teste-do-servidor/1");
  EXPECT_EQ(pedidos[0].Cabecalho("Range"), std::nullopt);
  EXPECT_EQ(pedidos[2].Cabecalho("Range"), "bytes=5-");
  EXPECT_LE(pedidos[0].Quando, pedidos[1].Quando);
}

TEST(ServidorDeTeste, PastaServeFaixas) {
  PastaTemporaria pasta;
  pasta.Escrever("sub/dez", "0123456789");
  ServidorDeTeste servidor;
  servidor.Pasta(pasta.Texto());
  std::string url = servidor.Endereco() + "sub/dez";

  Obtido inteiro = Buscar(url);
  EXPECT_EQ(inteiro.status, 200);
  EXPECT_EQ(inteiro.corpo, "0123456789");
  Obtido faixa = Buscar(url, "3-");
  EXPECT_EQ(faixa.status, 206);
  EXPECT_EQ(faixa.corpo, "3456789");
  EXPECT_TRUE(Tem(faixa.cabecalhos, "Content-Range: bytes 3-9/10"));
  // Offset 10 is the first one past the end of a ten-byte file, the smallest that must be refused.
  Obtido alem = Buscar(url, "10-");
  EXPECT_EQ(alem.status, 416);
  EXPECT_TRUE(Tem(alem.cabecalhos, "Content-Range: bytes */10"));
  EXPECT_EQ(Buscar(servidor.Endereco() + "sub/nada").status, 404);
}

TEST(ServidorDeTeste, CorpoCortadoFechaAConexao) {
  ServidorDeTeste servidor;
  servidor.Roteiro("cortado", {ServidorDeTeste::Arquivo(std::string(100000, 'x')).CortarEm(40000)});
  // The range leaves 99000 of the 100000 bytes, which is the length announced; only 40000 follow,
  // so curl reports a partial file.
  Obtido cortado = Buscar(servidor.Endereco() + "cortado", "1000-");
  EXPECT_EQ(cortado.codigo, CURLE_PARTIAL_FILE);
  EXPECT_EQ(cortado.status, 206);
  EXPECT_TRUE(Tem(cortado.cabecalhos, "Content-Length: 99000"));
  EXPECT_EQ(cortado.corpo.size(), 40000u);
}

TEST(ServidorDeTeste, AtrasoEParadaSeguramOEnvio) {
  ServidorDeTeste servidor;
  servidor.Roteiro("lento",
                   {ServidorDeTeste::Com(200, {}, "0123456789").PararPor(800ms, 4).Atrasar(400ms)});
  Obtido lento = Buscar(servidor.Endereco() + "lento");
  // A pause is not a cut: the transfer still completes with the whole body.
  EXPECT_EQ(lento.codigo, CURLE_OK);
  EXPECT_EQ(lento.corpo, "0123456789");
  EXPECT_GE(lento.ate_cabecalhos, 400ms);
  // Seen from the client, the pause may look a little shorter than it was.
  EXPECT_GE(lento.ate_o_fim - lento.ate_primeiro_byte, 700ms)
      << std::chrono::duration_cast<std::chrono::milliseconds>(lento.ate_primeiro_byte).count() << " ms, "
      << std::chrono::duration_cast<std::chrono::milliseconds>(lento.ate_o_fim).count() << " ms";
}

TEST(ServidorDeTeste, HttpsComCertificadoFeitoNaHora) {
  ServidorDeTeste servidor(ServidorDeTeste::Protocolo::Https);
  servidor.Roteiro("x", {ServidorDeTeste::Com(200, {}, "seguro")});
  EXPECT_EQ(servidor.Endereco().rfind("https://127.0.0.1:", 0), 0u);
  // The server's own certificate is given as the trust root, so verification stays on and
  // succeeds.
  Obtido confiado = Buscar(servidor.Endereco() + "x", "", servidor.Certificado());
  EXPECT_EQ(confiado.codigo, CURLE_OK);
  EXPECT_EQ(confiado.corpo, "seguro");
  // Without it the self-signed certificate has no known issuer, and the handshake fails before any
  // request is sent.
  EXPECT_EQ(Buscar(servidor.Endereco() + "x").codigo, CURLE_PEER_FAILED_VERIFICATION);
}

}  // namespace
