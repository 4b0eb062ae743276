/*
 * Exercises the Nginx helper with real requests: each test serves a temporary folder, fetches from
 * it through libcurl in `Buscar`, and compares the status and body that come back. Where the
 * access log matters, requests go out one after another and the log entries are then matched by
 * position, so the order of the requests is part of the expectation.
 */
#include "apoio/Nginx.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "apoio/PastaTemporaria.hpp"

namespace fs = std::filesystem;

namespace {

struct Resposta {
  CURLcode erro = CURLE_OK;
  long estado = 0;
  std::string corpo;
};

// libcurl may call this several times for one body, so each piece is appended. Returning any count
// other than the bytes received would make the transfer fail.
size_t Juntar(char* dados, size_t tamanho, size_t quantos, void* destino) {
  static_cast<std::string*>(destino)->append(dados, tamanho * quantos);
  return tamanho * quantos;
}

// One GET; `intervalo` is curl's range text ("2-5", "-3"), empty for none.
Resposta Buscar(const std::string& url, const std::string& intervalo = "") {
  Resposta resposta;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Juntar);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &resposta.corpo);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (!intervalo.empty()) curl_easy_setopt(curl, CURLOPT_RANGE, intervalo.c_str());
  resposta.erro = curl_easy_perform(curl);
  // Has to be read before the handle is cleaned up. When no response came, as with a refused
  // connection, the status is 0 and `erro` tells why.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &resposta.estado);
  curl_easy_cleanup(curl);
  return resposta;
}

class NginxTeste : public ::testing::Test {
 protected:
  NginxTeste() {
    // Each character is the hexadecimal digit of its own offset, so a range can be read off
    // directly: bytes 2 to 5 are "2345".
    servida_.Escrever("dados.bin", "0123456789abcdef");
    // Readable by its owner alone: a server that dropped the test's rights
    // could not send it.
    auto privado = servida_.Escrever("sub/privado.bin", "segredo");
    fs::permissions(privado, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(servida_ / "sub", fs::perms::owner_all);
  }
  PastaTemporaria servida_;
};

TEST_F(NginxTeste, ServeArquivosEIntervalosEAnotaCadaPedido) {
  struct Caso {
    std::string caminho;
    std::string intervalo;
    long estado;
    std::optional<std::string> corpo;  // absent: nginx's own error page
  };
  // The file has 16 bytes: "10-" runs from offset 10 to the end (6 bytes), "-3" means the last 3,
  // and "99-" starts past the end, hence 416.
  const Caso casos[] = {
      {"dados.bin", "", 200, "0123456789abcdef"},
      {"dados.bin", "2-5", 206, "2345"},
      {"dados.bin", "10-", 206, "abcdef"},
      {"dados.bin", "-3", 206, "def"},
      {"dados.bin", "99-", 416, std::nullopt},
      {"sub/privado.bin", "", 200, "segredo"},
      {"falta.bin", "", 404, std::nullopt},
  };

  Nginx nginx(servida_.Caminho());
  ASSERT_EQ(nginx.Base(), "http://127.0.0.1:" + std::to_string(nginx.Porta()) + "/");
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.caminho + " " + caso.intervalo);
    auto resposta = Buscar(nginx.Base() + caso.caminho, caso.intervalo);
    ASSERT_EQ(resposta.erro, CURLE_OK) << curl_easy_strerror(resposta.erro);
    EXPECT_EQ(resposta.estado, caso.estado);
    if (caso.corpo) {
      EXPECT_EQ(resposta.corpo, *caso.corpo);
    }
  }

  auto acessos = nginx.Acessos(std::size(casos));
  // The loop below indexes `casos` by the log's position, so a log of another length must stop the
  // test here.
  ASSERT_EQ(acessos.size(), std::size(casos)) << nginx.Erros();
  for (size_t i = 0; i < acessos.size(); ++i) {
    const auto& caso = casos[i];
    SCOPED_TRACE(caso.caminho + " " + caso.intervalo);
    EXPECT_EQ(acessos[i].Metodo, "GET");
    EXPECT_EQ(acessos[i].Caminho, "/" + caso.caminho);
    EXPECT_EQ(acessos[i].Estado, caso.estado);
    // The log holds the header's value, so a range asked for as "2-5" is expected as "bytes=2-5".
    EXPECT_EQ(acessos[i].Intervalo, caso.intervalo.empty() ? "" : "bytes=" + caso.intervalo);
    if (caso.corpo) {
      EXPECT_EQ(acessos[i].Bytes, static_cast<long long>(caso.corpo->size()));
    }
  }
}

TEST_F(NginxTeste, PararFechaAPortaEIniciarVoltaNelaComOLogInteiro) {
  Nginx nginx(servida_.Caminho());
  // Copied before the stop, so that the later requests go to the old address whatever the object
  // reports by then.
  auto base = nginx.Base();
  ASSERT_EQ(Buscar(base + "dados.bin").estado, 200);

  nginx.Parar();
  EXPECT_FALSE(nginx.Rodando());
  EXPECT_EQ(Buscar(base + "dados.bin").erro, CURLE_COULDNT_CONNECT);

  // A file published while the server was down is served when it is back.
  servida_.Escrever("novo.bin", "novo");
  nginx.Iniciar();
  EXPECT_EQ(nginx.Base(), base);
  auto resposta = Buscar(base + "novo.bin");
  EXPECT_EQ(resposta.estado, 200);
  EXPECT_EQ(resposta.corpo, "novo");

  // One request came before the stop and one after the restart; finding both shows that restarting
  // keeps the earlier entries.
  auto acessos = nginx.Acessos(2);
  ASSERT_EQ(acessos.size(), 2u);
  EXPECT_EQ(acessos[0].Caminho, "/dados.bin");
  EXPECT_EQ(acessos[1].Caminho, "/novo.bin");
}

TEST(Nginx, DoisServidoresTemPortasProprias) {
  PastaTemporaria a, b;
  a.Escrever("x", "de a");
  b.Escrever("x", "de b");
  // Both servers are alive at once, and the same file name with different content tells which
  // folder answered.
  Nginx primeiro(a.Caminho()), segundo(b.Caminho());
  EXPECT_NE(primeiro.Porta(), segundo.Porta());
  EXPECT_EQ(Buscar(primeiro.Base() + "x").corpo, "de a");
  EXPECT_EQ(Buscar(segundo.Base() + "x").corpo, "de b");
}

}  // namespace
