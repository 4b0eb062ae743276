#include "Atualizacao/Assinatura.hpp"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Plataforma/Falha.hpp"
#include "apoio/PastaTemporaria.hpp"
#include "apoio/SoNoLinux.hpp"

namespace fs = std::filesystem;

namespace {

const std::string kDados = "{\n  \"formato\": 1,\n  \"numero\": 7\n}\n";
const std::string kChaveDeTeste = std::string(PASTA_DE_FIXTURES) + "/chave-de-teste.pem";

// Base64 and the two signature forms through the library, apart from the code
// under test.
std::string Base64(std::string_view bytes) {
  std::string texto(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(texto.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  texto.resize(size_t(n));
  return texto;
}

std::string DeBase64(std::string_view texto) {
  std::string bytes(texto.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                          reinterpret_cast<const unsigned char*>(texto.data()), int(texto.size()));
  bytes.resize(size_t(n) - (texto.ends_with("==") ? 2 : texto.ends_with("=") ? 1 : 0));
  return bytes;
}

std::string RsParaDer(std::string_view rs) {
  ECDSA_SIG* sig = ECDSA_SIG_new();
  const auto* b = reinterpret_cast<const unsigned char*>(rs.data());
  ECDSA_SIG_set0(sig, BN_bin2bn(b, 32, nullptr), BN_bin2bn(b + 32, 32, nullptr));
  unsigned char* der = nullptr;
  int n = i2d_ECDSA_SIG(sig, &der);
  std::string texto(reinterpret_cast<char*>(der), size_t(n));
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
  return texto;
}

std::string DerParaRs(std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, long(der.size()));
  EXPECT_NE(sig, nullptr);
  std::string rs(64, '\0');
  BN_bn2binpad(ECDSA_SIG_get0_r(sig), reinterpret_cast<unsigned char*>(rs.data()), 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(sig), reinterpret_cast<unsigned char*>(rs.data()) + 32, 32);
  ECDSA_SIG_free(sig);
  return rs;
}

// PEM text of a key, private (PKCS#8, optionally encrypted) or public only.
std::string Pem(EVP_PKEY* chave, bool privada = true, bool cifrada = false) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (!privada)
    PEM_write_bio_PUBKEY(bio, chave);
  else if (cifrada)
    PEM_write_bio_PKCS8PrivateKey(bio, chave, EVP_aes_256_cbc(), nullptr, 0, nullptr,
                                  const_cast<char*>("senha"));
  else
    PEM_write_bio_PrivateKey(bio, chave, nullptr, nullptr, 0, nullptr, nullptr);
  char* dados = nullptr;
  long n = BIO_get_mem_data(bio, &dados);
  std::string texto(dados, size_t(n));
  BIO_free(bio);
  return texto;
}

std::string PemDaPublica(std::string_view base64) {
  std::string texto = "-----BEGIN PUBLIC KEY-----\n";
  for (size_t i = 0; i < base64.size(); i += 64) texto += std::string(base64.substr(i, 64)) + "\n";
  return texto + "-----END PUBLIC KEY-----\n";
}

class AssinaturaTeste : public testing::Test {
 protected:
  void SetUp() override {
    bool criada = false;
    chave = Assinatura::AbrirOuCriar((pasta / "chave.pem").string(), criada);
    publica = Assinatura::ChavePublica(chave);
    assinatura = Assinatura::Assinar(chave, kDados);
  }

  PastaTemporaria pasta;
  Assinatura::ChavePrivada chave;
  std::string publica, assinatura;
};

}  // namespace

TEST_F(AssinaturaTeste, AssinaturaTem88CaracteresEConfere) {
  EXPECT_EQ(publica.size(), 124u);
  ASSERT_EQ(assinatura.size(), 88u);
  EXPECT_TRUE(assinatura.ends_with("=="));
  EXPECT_EQ(DeBase64(assinatura).size(), 64u);
  EXPECT_TRUE(Assinatura::Confere(kDados, assinatura, publica));
}

TEST_F(AssinaturaTeste, ConteudoDoArquivoDeAssinatura) {
  const std::string rs = DeBase64(assinatura);
  std::string trocada = assinatura;
  trocada[10] = '*';
  struct Caso {
    const char* nome;
    std::string arquivo;
    bool confere;
  } casos[] = {
      {"como gravada", assinatura, true},
      {"LF depois", assinatura + "\n", true},
      {"CR LF depois", assinatura + "\r\n", true},
      {"espaços em volta", " \t" + assinatura + "  \r\n", true},
      {"quebrada em duas linhas", assinatura.substr(0, 44) + "\r\n" + assinatura.substr(44), true},
      {"200 bytes", assinatura + std::string(112, ' '), true},
      {"201 bytes, mesmo decodificável", assinatura + std::string(113, ' '), false},
      {"vazia", "", false},
      {"só espaços", "   \n", false},
      // 0xA0 and 0x85 are white space as Latin-1 code points.
      {"byte acima de 127 no fim", assinatura + "\xA0", false},
      {"byte acima de 127 no começo", "\x85" + assinatura, false},
      {"BOM antes", "\xEF\xBB\xBF" + assinatura, false},
      {"caractere fora do base64", trocada, false},
      {"base64 de URL", Base64(rs).replace(0, 1, "-"), false},
      {"sem o preenchimento", assinatura.substr(0, 86), false},
      {"forma DER", Base64(RsParaDer(rs)), false},
      {"63 bytes", Base64(rs.substr(0, 63)), false},
      {"65 bytes", Base64(rs + "x"), false},
      {"s e r trocados", Base64(rs.substr(32) + rs.substr(0, 32)), false},
      {"zeros", Base64(std::string(64, '\0')), false},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(Assinatura::Confere(kDados, caso.arquivo, publica), caso.confere) << caso.nome;
  }
}

TEST_F(AssinaturaTeste, SoOsMesmosBytesConferem) {
  std::string trocado = kDados;
  trocado[5] ^= 1;
  std::string crlf;
  for (char c : kDados) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  struct Caso {
    const char* nome;
    std::string dados;
    bool confere;
  } casos[] = {
      {"os mesmos", kDados, true},
      {"um byte diferente", trocado, false},
      {"BOM acrescentado", "\xEF\xBB\xBF" + kDados, false},
      {"CR LF em vez de LF", crlf, false},
      {"um byte a mais", kDados + " ", false},
      {"vazio", "", false},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(Assinatura::Confere(caso.dados, assinatura, publica), caso.confere) << caso.nome;
  }
}

TEST_F(AssinaturaTeste, ChaveDaConferencia) {
  EVP_PKEY* p384 = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384");
  unsigned char* der = nullptr;
  int n = i2d_PUBKEY(p384, &der);
  std::string publicaP384 = Base64(std::string_view(reinterpret_cast<char*>(der), size_t(n)));
  OPENSSL_free(der);
  EVP_PKEY_free(p384);

  bool criada = false;
  auto outra = Assinatura::AbrirOuCriar((pasta / "outra.pem").string(), criada);
  struct Caso {
    const char* nome;
    std::string chave;
    bool confere;
  } casos[] = {
      {"a do par", publica, true},
      {"vazia", "", false},
      {"outra P-256", Assinatura::ChavePublica(outra), false},
      {"P-384", publicaP384, false},
      {"não é base64", "isto não é uma chave", false},
      {"base64 que não é chave", Base64("isto não é uma chave"), false},
      {"cortada", publica.substr(0, 96), false},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(Assinatura::Confere(kDados, assinatura, caso.chave), caso.confere) << caso.nome;
  }
}

TEST_F(AssinaturaTeste, ChavesEmbutidas) {
  // A test build: the test key is accepted after the two slots, and only there.
  std::string teste = LerArquivo(fs::path(PASTA_DE_FIXTURES) / "chave-de-teste.pub");
  while (!teste.empty() && std::isspace(static_cast<unsigned char>(teste.back()))) teste.pop_back();
  EXPECT_EQ(Assinatura::Teste(), teste);
  EXPECT_EQ(Assinatura::Aceitas(),
            (std::vector<std::string_view>{Assinatura::Atual(), Assinatura::Proxima(), teste}));

  bool criada = true;
  auto deTeste = Assinatura::AbrirOuCriar(kChaveDeTeste, criada);
  EXPECT_FALSE(criada);
  EXPECT_EQ(Assinatura::ChavePublica(deTeste), teste);
  EXPECT_TRUE(Assinatura::Aceita(deTeste));
  const std::string daTeste = Assinatura::Assinar(deTeste, kDados);
  EXPECT_TRUE(Assinatura::Confere(kDados, daTeste));
  EXPECT_FALSE(Assinatura::ConfereProducao(kDados, daTeste))
      << "a chave de teste não é de produção";

  // A new random key is no built-in one.
  EXPECT_FALSE(Assinatura::Aceita(chave));
  EXPECT_FALSE(Assinatura::Confere(kDados, assinatura));
  EXPECT_FALSE(Assinatura::ConfereProducao(kDados, assinatura));
}

TEST_F(AssinaturaTeste, CriaAChaveUmaVezEDepoisSoLe) {
  const fs::path caminho = pasta / "a" / "b" / "chave.pem";
  bool criada = false;
  auto primeira = Assinatura::AbrirOuCriar(caminho.string(), criada);
  EXPECT_TRUE(criada);
  ASSERT_TRUE(fs::is_regular_file(caminho));
#ifndef _WIN32  // Windows keeps no mode bits: the key's access is an access list there
  EXPECT_EQ(fs::status(caminho).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#endif
  const std::string pem = LerArquivo(caminho);
  EXPECT_TRUE(pem.starts_with("-----BEGIN PRIVATE KEY-----\n")) << pem;

  auto segunda = Assinatura::AbrirOuCriar(caminho.string(), criada);
  EXPECT_FALSE(criada);
  EXPECT_EQ(LerArquivo(caminho), pem);
  EXPECT_EQ(Assinatura::ChavePublica(segunda), Assinatura::ChavePublica(primeira));
  EXPECT_TRUE(Assinatura::Confere(kDados, Assinatura::Assinar(primeira, kDados),
                                  Assinatura::ChavePublica(segunda)));
}

TEST_F(AssinaturaTeste, ArquivoDeChaveRecusado) {
  auto gerar = [](const char* tipo, const char* parametro) {
    return EVP_PKEY_Q_keygen(nullptr, nullptr, tipo, parametro);
  };
  EVP_PKEY* p384 = gerar("EC", "P-384");
  EVP_PKEY* rsa = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(1024));
  EVP_PKEY* p256 = gerar("EC", "P-256");
  const std::string kPrecisaP256 = "a chave do manifesto precisa ser ECDSA P-256";
  struct Caso {
    const char* nome;
    std::string conteudo;
    std::string mensagem;  // empty: the library's import error
  } casos[] = {
      {"P-384", Pem(p384), kPrecisaP256},
      {"RSA", Pem(rsa), kPrecisaP256},
      {"lixo", "isto não é uma chave\n", ""},
      {"vazio", "", ""},
      {"só a chave pública", Pem(p256, false), ""},
      {"cifrada", Pem(p256, true, true), ""},
  };
  EVP_PKEY_free(p384);
  EVP_PKEY_free(rsa);
  EVP_PKEY_free(p256);
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    const fs::path caminho = pasta.Escrever("recusada.pem", caso.conteudo);
    bool criada = true;
    try {
      Assinatura::AbrirOuCriar(caminho.string(), criada);
      ADD_FAILURE() << "aceitou";
    } catch (const Falha& falha) {
      EXPECT_EQ(falha.Tipo(), TipoDeFalha::Outra);
      if (caso.mensagem.empty()) {
        EXPECT_NE(falha.Mensagem().find(caminho.string()), std::string::npos) << falha.Mensagem();
      } else {
        EXPECT_EQ(falha.Mensagem(), caso.mensagem);
      }
    }
    EXPECT_FALSE(criada);
    EXPECT_EQ(LerArquivo(caminho), caso.conteudo) << "nada é gravado sobre um arquivo existente";
  }
}

// Only the named curve P-256 will do: other curves of 256 bits (keys made by
// the command-line tool) are refused as key files, and a signature made with
// one verifies nothing, not even under its own public key.
TEST_F(AssinaturaTeste, SoACurvaP256) {
  SO_NO_LINUX(kSemFerramentas);
  const std::string dados = (pasta / "dados").string();
  EscreverArquivo(dados, kDados);
  struct Caso {
    const char* curva;
    bool aceita;
  } casos[] = {{"prime256v1", true}, {"secp256k1", false}, {"brainpoolP256r1", false}};
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.curva);
    const std::string base = (pasta / caso.curva).string();
    const std::string comandos =
        "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:" + std::string(caso.curva) + " -out '" +
        base + ".pem' && openssl pkey -in '" + base + ".pem' -pubout -outform DER -out '" + base +
        ".pub' && openssl dgst -sha256 -sign '" + base + ".pem' -out '" + base + ".sig' '" + dados +
        "' < /dev/null";
    ASSERT_EQ(std::system(comandos.c_str()), 0) << comandos;
    const std::string publica = Base64(LerArquivo(base + ".pub"));
    const std::string assinada = Base64(DerParaRs(LerArquivo(base + ".sig")));

    EXPECT_EQ(Assinatura::Confere(kDados, assinada, publica), caso.aceita);
    bool criada = true;
    try {
      Assinatura::ChavePrivada chave = Assinatura::AbrirOuCriar(base + ".pem", criada);
      EXPECT_TRUE(caso.aceita) << "aceitou a chave";
      EXPECT_EQ(Assinatura::ChavePublica(chave), publica);
    } catch (const Falha& falha) {
      EXPECT_FALSE(caso.aceita) << falha.Mensagem();
      EXPECT_EQ(falha.Mensagem(), "a chave do manifesto precisa ser ECDSA P-256");
    }
    EXPECT_FALSE(criada);
  }
}

TEST_F(AssinaturaTeste, FalhaDeArquivoAoCriarAChave) {
  pasta.Escrever("arquivo", "x");
  fs::create_directory(pasta / "pasta");
  const fs::path casos[] = {
      pasta / "arquivo" / "chave.pem",  // the folder to create is a file
      pasta / "pasta",                  // a folder stands at the path
  };
  for (const auto& caminho : casos) {
    bool criada = true;
    try {
      Assinatura::AbrirOuCriar(caminho.string(), criada);
      ADD_FAILURE() << "aceitou " << caminho;
    } catch (const Falha& falha) {
      EXPECT_TRUE(falha.EhDe(TipoDeFalha::FalhaDeArquivo))
          << caminho << ": " << falha.TextoCompleto();
    }
    EXPECT_FALSE(criada) << caminho;
  }
}

TEST_F(AssinaturaTeste, AssinarSemAMetadePrivadaFalha) {
  const std::string der = DeBase64(publica);
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  Assinatura::ChavePrivada soPublica(d2i_PUBKEY(nullptr, &p, long(der.size())));
  ASSERT_NE(soPublica.Obj(), nullptr);
  EXPECT_THROW(Assinatura::Assinar(soPublica, kDados), Falha);
}

// The signatures are the ordinary ECDSA ones: the command-line tool checks
// ours, and we check its.
TEST_F(AssinaturaTeste, ConversaComOOpensslDeLinhaDeComando) {
  SO_NO_LINUX(kSemFerramentas);
  auto caminho = [&](const char* nome) { return (pasta / nome).string(); };
  EscreverArquivo(caminho("dados"), kDados);
  EscreverArquivo(caminho("publica.pem"), PemDaPublica(publica));
  EscreverArquivo(caminho("nossa.der"), RsParaDer(DeBase64(assinatura)));
  std::string conferir = "openssl dgst -sha256 -verify '" + caminho("publica.pem") +
                         "' -signature '" + caminho("nossa.der") + "' '" + caminho("dados") +
                         "' > /dev/null";
  EXPECT_EQ(std::system(conferir.c_str()), 0) << conferir;

  std::string assinar = "openssl dgst -sha256 -sign '" + caminho("chave.pem") + "' -out '" +
                        caminho("dele.der") + "' '" + caminho("dados") + "' < /dev/null";
  ASSERT_EQ(std::system(assinar.c_str()), 0) << assinar;
  const std::string dele = LerArquivo(caminho("dele.der"));
  EXPECT_TRUE(Assinatura::Confere(kDados, Base64(DerParaRs(dele)), publica));
  EXPECT_FALSE(Assinatura::Confere(kDados, Base64(dele), publica)) << "forma DER";
}
