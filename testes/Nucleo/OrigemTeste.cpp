#include "Nucleo/Origem.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Plataforma/Falha.hpp"
#include "apoio/PastaTemporaria.hpp"

namespace {

TEST(Origem, EhPastaPeloPrefixo) {
  struct Caso {
    std::string url;
    bool pasta;
  };
  const std::vector<Caso> casos = {
      {"https://vendrale.example/atualizacao/", false},
      {"HTTPS://vendrale.example/", false},
      {"http://127.0.0.1:8080/", false},
      {"HtTp://localhost/", false},
      {"C:\\Jogos\\publicacao", true},
      {"/srv/publicacao", true},
      {"http:/", true},  // shorter than the prefix
      {"ftp://vendrale.example/", true},
      {"", true},
  };
  for (const auto& caso : casos) EXPECT_EQ(Origem(caso.url).EhPasta(), caso.pasta) << caso.url;
}

TEST(Origem, ComportamentoDeRegistro) {
  EXPECT_EQ(Origem("https://a/"), Origem("https://a/"));
  // Equality compares the text exactly, although the prefix test ignores case: both spellings are
  // web addresses, yet they are different values.
  EXPECT_FALSE(Origem("https://a/") == Origem("HTTPS://a/"));
  // Equal values must hash alike, or lookups in hashed containers would miss them.
  EXPECT_EQ(std::hash<Origem>()(Origem("x")), std::hash<Origem>()(Origem("x")));
  EXPECT_EQ(Origem("/srv/p").Texto(), "Origem { Url = /srv/p, EhPasta = True }");
  EXPECT_EQ(Origem("https://a/").Texto(), "Origem { Url = https://a/, EhPasta = False }");
}

TEST(Origem, AcharEscolheOpcaoDepoisLauncherJsonDepoisOEditor) {
  const std::string editor = Origem::DoEditor();
  // Space after the object, up to `tamanho` bytes in all.
  auto comTamanho = [](size_t tamanho) {
    std::string texto = R"({"atualizacao": "https://x/"})";
    // The object takes 29 bytes, so a size of 100 adds 71 spaces. A smaller tamanho would wrap the
    // unsigned subtraction and ask for a huge string.
    return texto + std::string(tamanho - texto.size(), ' ');
  };
  EXPECT_TRUE(editor.ends_with("/atualizacao/"));
  EXPECT_TRUE(editor.starts_with("https://"));
  struct Caso {
    const char* nome;
    std::optional<std::string> launcherJson;  // absent: no file
    std::optional<std::string> opcao;
    std::string esperado;
  };
  // Bad content falls back to the editor's address and raises no error. Damage in another member
  // is tolerated when it is a stray byte or an oversized number, but not when it is extreme
  // nesting. A bad byte inside the address becomes U+FFFD, the bytes EF BF BD. That literal is
  // split after \xFF because the b behind it would be read as one more hex digit.
  const std::vector<Caso> casos = {
      {"opção vence", R"({"atualizacao": "https://do-arquivo/"})", "https://da-opcao/", "https://da-opcao/"},
      {"opção vazia é ignorada", R"({"atualizacao": "https://do-arquivo/"})", "", "https://do-arquivo/"},
      {"sem arquivo", std::nullopt, std::nullopt, editor},
      {"do arquivo, como está", R"({"outro": 1, "atualizacao": "  /srv/pub  "})", std::nullopt, "  /srv/pub  "},
      {"marca de ordem no início", "\xEF\xBB\xBF{\"atualizacao\": \"https://bom/\"}", std::nullopt, "https://bom/"},
      {"vazio", R"({"atualizacao": ""})", std::nullopt, editor},
      {"null", R"({"atualizacao": null})", std::nullopt, editor},
      {"número", R"({"atualizacao": 5})", std::nullopt, editor},
      {"ausente", R"({"Atualizacao": "https://caixa/"})", std::nullopt, editor},
      {"não é JSON", "atualizacao = https://x/", std::nullopt, editor},
      {"comentário", "{\"atualizacao\": \"https://x/\" /* c */}", std::nullopt, editor},
      {"raiz lista", R"(["https://x/"])", std::nullopt, editor},
      {"byte inválido noutro membro", "{\"nome\": \"\xFF\xFE\", \"atualizacao\": \"https://x/\"}", std::nullopt,
       "https://x/"},
      {"byte inválido no endereço", "{\"atualizacao\": \"https://a\xFF" "b/\"}", std::nullopt,
       "https://a\xEF\xBF\xBD" "b/"},
      {"inteiro além de 64 bits noutro membro", R"({"n": 99999999999999999999, "atualizacao": "https://x/"})",
       std::nullopt, "https://x/"},
      {"número além do double noutro membro", R"({"atualizacao": "https://x/", "n": [-1e999]})", std::nullopt,
       "https://x/"},
      {"vírgula sobrando", R"({"atualizacao": "https://x/",})", std::nullopt, editor},
      {"30.000 níveis noutro membro",
       R"({"atualizacao": "https://x/", "fundo": )" + std::string(30000, '[') + std::string(30000, ']') + "}",
       std::nullopt, editor},
      {"no tamanho máximo", comTamanho(Origem::kMaiorLauncherJson), std::nullopt, "https://x/"},
      {"além do tamanho máximo", comTamanho(Origem::kMaiorLauncherJson + 1), std::nullopt, editor},
  };
  for (const auto& caso : casos) {
    PastaTemporaria pasta;
    if (caso.launcherJson) pasta.Escrever("launcher.json", *caso.launcherJson);
    EXPECT_EQ(Origem::Achar(pasta.Texto(), caso.opcao).Url, caso.esperado) << caso.nome;
  }
}

TEST(Origem, LauncherJsonQueEhPastaNaoAbre) {
  PastaTemporaria pasta;
  // The doubled backslash is JSON's own escape inside a raw literal, so the value read is
  // D:\publicacao.
  pasta.Escrever("launcher.json", R"({"atualizacao": "D:\\publicacao"})");
  Origem origem = Origem::Achar(pasta.Texto(), std::nullopt);
  EXPECT_TRUE(origem.EhPasta());
  try {
    origem.Abrir();
    FAIL() << "abriu uma pasta";
  } catch (const Falha& falha) {
    EXPECT_EQ(falha.Tipo(), TipoDeFalha::EnderecoRecusado);
    // This text differs from the one the source gives for plain HTTP in the next test, so it shows
    // which check refused the address.
    EXPECT_EQ(falha.Mensagem(), "A atualização só vem por HTTPS.");
  }
}

TEST(Origem, AbrirPassaPelaRegraDaFonte) {
  struct Caso {
    std::string url;
    bool abre;
  };
  const std::vector<Caso> casos = {
      {"HTTPS://vendrale.example/atualizacao/", true},
      {"http://127.0.0.1:9/", true},
      {"http://vendrale.example/", false},  // passes EhPasta, refused by the source
  };
  for (const auto& caso : casos) {
    if (caso.abre) {
      // The test starts no server: opening has to give a source without any answer from the
      // address.
      EXPECT_NE(Origem(caso.url).Abrir(), nullptr) << caso.url;
      continue;
    }
    try {
      Origem(caso.url).Abrir();
      // Unlike FAIL, this does not leave the test, so the remaining rows still run.
      ADD_FAILURE() << "abriu " << caso.url;
    } catch (const Falha& falha) {
      EXPECT_EQ(falha.Tipo(), TipoDeFalha::EnderecoRecusado) << caso.url;
      EXPECT_EQ(falha.Mensagem(), "A atualização só vem por HTTPS (HTTP só no servidor desta máquina).");
    }
  }
}

}  // namespace
