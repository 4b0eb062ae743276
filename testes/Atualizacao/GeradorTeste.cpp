#include "Atualizacao/Gerador.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "Atualizacao/Assinatura.hpp"
#include "Atualizacao/Cortador.hpp"
#include "Atualizacao/Sha256.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/Leitor.hpp"
#include "apoio/Aleatorio.hpp"
#include "apoio/Falhas.hpp"
#include "apoio/PastaTemporaria.hpp"
#include "apoio/Publicacao.hpp"
#include "apoio/SemRoot.hpp"
#include "apoio/SoNoLinux.hpp"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

constexpr size_t kMiB = 1 << 20;

// Text that deflate shrinks well.
std::string Compressivel(size_t n) {
  static const char* const kPalavras[] = {"vendrale ", "espada ", "mapa ",   "ouro ", "taverna ",
                                          "dragão ",   "missão ", "guilda ", "\r\n"};
  std::mt19937 gerador(7);
  std::string texto;
  while (texto.size() < n) texto += kPalavras[gerador() % std::size(kPalavras)];
  texto.resize(n);
  return texto;
}

struct ArquivoDeTeste {
  std::string Caminho;
  std::string Conteudo;
};

// A build with what a real one holds and every name the listing treats apart.
const std::vector<ArquivoDeTeste>& BuildDeTeste() {
  static const std::vector<ArquivoDeTeste> build = [] {
    const std::string copia = Aleatorio(3 * kMiB, 2);
    return std::vector<ArquivoDeTeste>{
        {"jogo/dados.bin", Aleatorio(9 * kMiB, 1)},
        {"jogo/texto.txt", Compressivel(kMiB + kMiB / 2)},
        {"vazio.txt", ""},
        {"copia/a.bin", copia},
        {"copia/b.bin", copia},
        {".oculto", "escondido\n"},
        {"Atualizacao/estado.json", "{}"},
        {"ATUALIZACAO/x", "x"},
        {"dados/atualizacao/x", "publicado"},
        {"atualizacao.txt", "fora da pasta do motor"},
        {".pacote_do_launcher", "marca"},
        {"sub/.pacote_do_launcher", "de um pacote"},
        {"ação.txt", "cedilha"},
        {"ordem/\U0001F600.txt", "fora do plano básico"},
        {"ordem/\uE000.txt", "uso privado"},
        {"zeros/4095.bin", std::string(4095, '\0')},
        {"zeros/4096.bin", std::string(4096, '\0')},
    };
  }();
  return build;
}

// In UTF-16 order: U+1F600 (a surrogate pair from D83D) comes before U+E000,
// although its UTF-8 bytes (F0 ...) sort after those of U+E000 (EE ...).
const std::vector<std::string> kPublicados = {
    ".oculto",
    "atualizacao.txt",
    "ação.txt",
    "copia/a.bin",
    "copia/b.bin",
    "dados/atualizacao/x",
    "jogo/dados.bin",
    "jogo/texto.txt",
    "ordem/\U0001F600.txt",
    "ordem/\uE000.txt",
    "sub/.pacote_do_launcher",
    "vazio.txt",
    "zeros/4095.bin",
    "zeros/4096.bin",
};

std::string Conteudo(const std::string& caminho) {
  for (const ArquivoDeTeste& arquivo : BuildDeTeste()) {
    if (arquivo.Caminho == caminho) return arquivo.Conteudo;
  }
  throw std::logic_error("não está no build: " + caminho);
}

void Escrever(const PastaTemporaria& pasta, const std::string& raiz,
              const std::vector<ArquivoDeTeste>& arquivos) {
  for (const ArquivoDeTeste& arquivo : arquivos)
    pasta.Escrever(raiz + "/" + arquivo.Caminho, arquivo.Conteudo);
}

// Every file under `pasta`, relative, sorted.
std::vector<std::string> Listar(const fs::path& pasta) {
  if (!fs::exists(pasta)) return {};
  std::vector<std::string> arquivos = Arquivos::Enumerar(pasta.string());
  std::sort(arquivos.begin(), arquivos.end());
  return arquivos;
}

std::string LerMembro(const std::string& json, const char* nome) {
  simdjson::dom::parser leitor;
  simdjson::padded_string texto(json);
  std::string_view valor = leitor.parse(texto)[nome].get_string().value();
  return std::string(valor);
}

// A build and a publication folder in one temporary folder.
struct Cenario {
  PastaTemporaria pasta;
  std::string Build = (pasta / "build").string();
  std::string Saida = (pasta / "publicacao").string();
  std::string Em(const std::string& relativo) const { return Saida + "/" + relativo; }
};

TEST(Gerador, PublicaOBuildComSeusArquivosPedacosEContas) {
  Cenario c;
  Escrever(c.pasta, "build", BuildDeTeste());

  const Gerador::Contas contas = Publicar(c.Build, c.Saida, "1.2.3", std::nullopt, "2024-05-01");
  const Manifesto& manifesto = contas.Manifesto;

  // The manifest on disk is the one returned, signed, and one the launcher reads.
  const std::string bytes = LerArquivo(c.Em("manifesto.json"));
  EXPECT_EQ(bytes, Manifesto::ParaJson(manifesto));
  EXPECT_TRUE(Assinatura::Confere(bytes, LerArquivo(c.Em("manifesto.json.sig"))));
  std::optional<Manifesto> lido = Manifesto::DeJson(bytes);
  ASSERT_TRUE(lido.has_value());
  EXPECT_EQ(lido->Numero, 1);
  EXPECT_EQ(lido->Versao, "1.2.3");
  EXPECT_EQ(lido->Data, "2024-05-01");

  const std::string ponteiro = LerArquivo(c.Em("versao.json"));
  EXPECT_EQ(LerMembro(ponteiro, "manifesto"), Sha256::De(bytes));
  EXPECT_EQ(LerMembro(ponteiro, "versao"), "1.2.3");
  EXPECT_EQ(LerMembro(ponteiro, "data"), "2024-05-01");
  EXPECT_EQ(LerMembro(ponteiro, "jogo"), "vendrale-online");

  std::vector<std::string> caminhos;
  for (const ArquivoDaVersao& arquivo : manifesto.Arquivos) caminhos.push_back(*arquivo.Caminho);
  EXPECT_EQ(caminhos, kPublicados);

  // Every file is its chunks, in order, each the SHA-256 of its slice.
  std::map<std::string, Pedaco> distintos;
  int32_t entradas = 0;
  int64_t total = 0;
  for (const ArquivoDaVersao& arquivo : manifesto.Arquivos) {
    const std::string conteudo = Conteudo(*arquivo.Caminho);
    EXPECT_EQ(arquivo.Tamanho, static_cast<int64_t>(conteudo.size())) << *arquivo.Caminho;
    EXPECT_EQ(arquivo.Sha, Sha256::De(conteudo)) << *arquivo.Caminho;
    size_t inicio = 0;
    for (const Pedaco& pedaco : arquivo.Pedacos) {
      EXPECT_EQ(pedaco.Sha, Sha256::De(conteudo.substr(inicio, pedaco.Tamanho))) << *arquivo.Caminho;
      inicio += pedaco.Tamanho;
      distintos.emplace(*pedaco.Sha, pedaco);
      ++entradas;
    }
    EXPECT_EQ(inicio, conteudo.size()) << *arquivo.Caminho;
    total += arquivo.Tamanho;
  }
  EXPECT_TRUE(manifesto.Arquivos[11].Pedacos.empty());  // vazio.txt
  EXPECT_EQ(manifesto.Arquivos[11].Sha, Sha256::De(""));
  EXPECT_GT(manifesto.Arquivos[3].Pedacos.size(), 1u);  // copia/a.bin and copia/b.bin share them

  // Each distinct chunk lies in the publication once, in the form the manifest names.
  std::set<std::string> esperados = {"manifesto.json", "manifesto.json.sig", "versao.json"};
  int64_t armazenados = 0;
  for (const auto& [sha, pedaco] : distintos) {
    esperados.insert(pedaco.Caminho());
    EXPECT_EQ(Arquivos::Tamanho(c.Em(pedaco.Caminho())), pedaco.Baixar()) << sha;
    armazenados += pedaco.Baixar();
  }
  const std::vector<std::string> publicados = Listar(c.Saida);
  EXPECT_EQ(std::set<std::string>(publicados.begin(), publicados.end()), esperados);
  const std::regex formaDoPedaco("pedacos/([0-9a-f]{2})/\\1[0-9a-f]{62}(\\.z)?");
  for (const std::string& publicado : publicados) {
    if (publicado.starts_with("pedacos/")) {
      EXPECT_TRUE(std::regex_match(publicado, formaDoPedaco)) << publicado;
    }
  }

  // Plain chunks hold their bytes; what compresses is stored as ".z", what
  // does not (random bytes, 4,095 bytes) is not.
  for (const ArquivoDaVersao& arquivo : manifesto.Arquivos) {
    const std::string& caminho = *arquivo.Caminho;
    for (const Pedaco& pedaco : arquivo.Pedacos) {
      if (pedaco.Comprimido == 0) {
        EXPECT_EQ(Sha256::De(LerArquivo(c.Em(pedaco.Caminho()))), *pedaco.Sha);
      }
      const bool compressivel = caminho == "jogo/texto.txt" || caminho == "zeros/4096.bin";
      const bool incompressivel = caminho == "jogo/dados.bin" || caminho == "zeros/4095.bin";
      if (compressivel) {
        EXPECT_GT(pedaco.Comprimido, 0) << caminho;
      }
      if (incompressivel) {
        EXPECT_EQ(pedaco.Comprimido, 0) << caminho;
      }
    }
  }

  EXPECT_EQ(contas.Arquivos, static_cast<int32_t>(kPublicados.size()));
  EXPECT_EQ(contas.Pedacos, entradas);
  EXPECT_GT(contas.Pedacos, static_cast<int32_t>(distintos.size()));
  EXPECT_EQ(contas.Novos, static_cast<int32_t>(distintos.size()));
  EXPECT_EQ(contas.BytesNovos, armazenados);
  EXPECT_EQ(contas.DoZero, armazenados);
  EXPECT_EQ(contas.Total, total);
  EXPECT_EQ(manifesto.Total(), total);
}

// The publication of a fixed build, file by file and byte for byte, as a
// digest of every published path with its bytes. Only the signature, whose
// ECDSA nonce is random, is left out. Beside the test build: many small files
// in a row, sizes at the minimum chunk and the read buffer, and a long file,
// so that any change in how files are read, cut or hashed shows. The digest
// was taken from the generator as it was before its reading was overlapped; a
// different zlib would change the compressed chunks, and with them the digest.
TEST(Gerador, PublicacaoDeUmBuildFixoNaoMuda) {
  Cenario c;
  Escrever(c.pasta, "build", BuildDeTeste());
  for (int i = 0; i < 40; ++i) {
    char nome[32];
    std::snprintf(nome, sizeof nome, "build/lote/%02d.bin", i);
    const size_t tamanho = static_cast<size_t>(1 + i * 997);
    c.pasta.Escrever(nome, i % 2 ? Aleatorio(tamanho, 500 + i) : Compressivel(tamanho));
  }
  c.pasta.Escrever("build/lote/minimo.bin", Aleatorio(Cortador::kMinimo, 31));
  c.pasta.Escrever("build/lote/minimo+1.bin", Aleatorio(Cortador::kMinimo + 1, 32));
  c.pasta.Escrever("build/lote/buffer.bin", Aleatorio(Cortador::kBuffer, 33));
  c.pasta.Escrever("build/lote/longo.bin", Aleatorio(3 * Cortador::kBuffer + 12'345, 34));
  Publicar(c.Build, c.Saida, "9.8.7", 5, "2024-05-01");

  Sha256 resumo;
  std::string publicados;
  for (const std::string& publicado : Listar(c.Saida)) {
    if (publicado == "manifesto.json.sig") continue;
    const std::string bytes = LerArquivo(c.Em(publicado));
    resumo.Somar(publicado + '\0' + std::to_string(bytes.size()) + '\0');
    resumo.Somar(bytes);
    publicados += publicado + '\n';
  }
  EXPECT_EQ(resumo.Hex(), "e176bf63470a3592589b1d2d338b76ea5c0d768c8828bd8c64175c4425edd203") << publicados;
}

TEST(Gerador, PedacosComprimidosAbremNumInflaterDeFora) {
  SO_NO_LINUX(kSemFerramentas);
  Cenario c;
  Escrever(c.pasta, "build", BuildDeTeste());
  const Gerador::Contas contas = Publicar(c.Build, c.Saida, "1");
  std::set<std::string> comprimidos;
  for (const ArquivoDaVersao& arquivo : contas.Manifesto.Arquivos) {
    for (const Pedaco& pedaco : arquivo.Pedacos) {
      if (pedaco.Comprimido > 0) comprimidos.insert(*pedaco.Sha);
    }
  }
  ASSERT_GE(comprimidos.size(), 2u);

  // Prints "<.z files> <those whose inflated bytes do not hash to their name>".
  const fs::path script = c.pasta.Escrever("inflar.py", R"(import hashlib, os, sys, zlib
total = ruins = 0
for pasta, _, nomes in os.walk(sys.argv[1]):
    for nome in nomes:
        if nome.endswith('.z'):
            with open(os.path.join(pasta, nome), 'rb') as f:
                dados = zlib.decompress(f.read(), -15)
            total += 1
            ruins += hashlib.sha256(dados).hexdigest() != nome[:-2]
print(total, ruins)
)");
  const std::string comando = "python3 '" + script.string() + "' '" + c.Saida + "' 2>&1";
  FILE* saida = popen(comando.c_str(), "r");
  ASSERT_NE(saida, nullptr);
  std::string resposta;
  char bloco[256];
  while (size_t lidos = fread(bloco, 1, sizeof bloco, saida)) resposta.append(bloco, lidos);
  ASSERT_EQ(pclose(saida), 0) << resposta;
  EXPECT_EQ(resposta, std::to_string(comprimidos.size()) + " 0\n");
}

TEST(Gerador, SegundaPublicacaoDoMesmoBuildNaoGravaPedacos) {
  Cenario c;
  Escrever(c.pasta, "build", BuildDeTeste());
  const Gerador::Contas primeira = Publicar(c.Build, c.Saida, "1");
  std::map<std::string, int64_t> antes;
  for (const std::string& arquivo : Listar(c.Saida)) antes[arquivo] = Arquivos::Info(c.Em(arquivo))->Ticks;

  const Gerador::Contas segunda = Publicar(c.Build, c.Saida, "2");
  EXPECT_EQ(segunda.Manifesto.Numero, 2);
  EXPECT_EQ(Gerador::NumeroAnterior(c.Saida), 2);
  EXPECT_EQ(segunda.Novos, 0);
  EXPECT_EQ(segunda.BytesNovos, 0);
  EXPECT_EQ(segunda.Pedacos, primeira.Pedacos);
  EXPECT_EQ(segunda.DoZero, primeira.DoZero);
  EXPECT_EQ(segunda.Total, primeira.Total);
  for (const std::string& arquivo : Listar(c.Saida)) {
    if (!arquivo.starts_with("pedacos/")) continue;
    ASSERT_TRUE(antes.contains(arquivo)) << "pedaço novo: " << arquivo;
    EXPECT_EQ(Arquivos::Info(c.Em(arquivo))->Ticks, antes[arquivo]) << arquivo;
  }
  EXPECT_EQ(Listar(c.Saida).size(), antes.size());
}

// A publication kept inside the build folder, however its path is given, is
// left out of every release made from that build: run twice, the second
// release lists the same files and writes no chunk. A folder beside the
// build whose name merely begins like it is no part of it.
TEST(Gerador, PublicacaoDentroDoBuildFicaDeFora) {
  struct Caso {
    const char* nome;
    std::string saida;                   // relative to the test folder
    std::optional<std::string> fora;     // Contas::Fora
  };
  const std::vector<Caso> casos = {
      {"subpasta", "build/publicacao", "publicacao"},
      {"mais funda", "build/jogo/pub", "jogo/pub"},
#ifdef _WIN32
      // Letter case does not tell folder names apart here.
      {"por outra caixa das letras", "BUILD/Jogo/pub", "jogo/pub"},
#else  // the C++ library for Windows makes no links (kSemLigacoes)
      {"por uma ligação de fora", "atalho/pub", "publicacoes/pub"},
#endif
      {"pasta ao lado com nome parecido", "build-publicacao", std::nullopt},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    Cenario c;
    c.pasta.Escrever("build/jogo/a.txt", "alfa");
    c.pasta.Escrever("build/b.bin", Aleatorio(50'000, 3));
    fs::create_directories(c.pasta / "build/publicacoes");
#ifndef _WIN32  // the C++ library for Windows makes no links (kSemLigacoes)
    fs::create_directory_symlink(c.pasta / "build/publicacoes", c.pasta / "atalho");
#endif
    const std::string saida = (c.pasta / caso.saida).string();

    const Gerador::Contas primeira = Publicar(c.Build, saida, "1");
    const Gerador::Contas segunda = Publicar(c.Build, saida, "2");

    for (const Gerador::Contas* contas : {&primeira, &segunda}) {
      std::vector<std::string> caminhos;
      for (const ArquivoDaVersao& arquivo : contas->Manifesto.Arquivos) caminhos.push_back(*arquivo.Caminho);
      EXPECT_THAT(caminhos, ::testing::ElementsAre("b.bin", "jogo/a.txt"));
      EXPECT_EQ(contas->Fora, caso.fora);
    }
    EXPECT_EQ(segunda.Novos, 0);
    EXPECT_EQ(segunda.Total, primeira.Total);
  }

  // The build folder itself cannot hold its publication: refused before
  // anything is written, by any spelling of its path.
  Cenario c;
  c.pasta.Escrever("build/a.txt", "a");
#ifdef _WIN32
  const std::string outra = (c.pasta / "Build/").string();
#else  // the C++ library for Windows makes no links (kSemLigacoes)
  fs::create_directory_symlink(c.pasta / "build", c.pasta / "atalho");
  const std::string outra = (c.pasta / "atalho/").string();
#endif
  for (const std::string& saida : {c.Build, c.Build + "/.", outra}) {
    SCOPED_TRACE(saida);
    try {
      Publicar(c.Build, saida, "1");
      ADD_FAILURE() << "não recusou";
    } catch (const Falha& falha) {
      EXPECT_EQ(falha.Mensagem(), "a pasta da publicação não pode ser a própria pasta do build: " + saida);
    }
    EXPECT_EQ(Listar(c.Build), std::vector<std::string>{"a.txt"});
  }
}

TEST(Gerador, NumeroDadoOuSeguinteAoAnterior) {
  Cenario c;
  c.pasta.Escrever("build/a.txt", "a");
  const std::vector<std::pair<std::optional<int64_t>, int64_t>> sequencia = {
      {3, 3}, {std::nullopt, 4}, {10, 10}, {std::nullopt, 11}};
  for (const auto& [dado, esperado] : sequencia) {
    EXPECT_EQ(Publicar(c.Build, c.Saida, "v", dado).Manifesto.Numero, esperado);
    EXPECT_EQ(Gerador::NumeroAnterior(c.Saida), esperado);
  }
}

TEST(Gerador, RecusasAntesDeLerOuGravar) {
  struct Caso {
    const char* nome;
    std::optional<std::string> anterior;  // "manifesto.json" already in the publication
    bool chaveNova;
    std::optional<int64_t> numero;
    std::optional<std::string> mensagem;  // absent: the JSON reader's own
  };
  const std::vector<Caso> casos = {
      {"chave que o launcher não aceita", std::nullopt, true, std::nullopt,
       "a chave não é uma das que este launcher aceita (Assinatura.Atual, Proxima ou, nos testes, Teste)"},
      {"número igual ao anterior", R"({"numero": 7})", false, 7,
       "o número 7 não é maior que o da publicação anterior (7)"},
      {"número abaixo do anterior", R"({"numero": 7})", false, 3,
       "o número 3 não é maior que o da publicação anterior (7)"},
      {"zero na primeira publicação", std::nullopt, false, 0,
       "o número 0 não é maior que o da publicação anterior (0)"},
      {"nenhum número depois do anterior", R"({"numero": 9223372036854775807})", false, std::nullopt,
       "não há número depois do da publicação anterior (9223372036854775807)"},
      {"manifesto anterior que não é JSON", "isto não é JSON", false, std::nullopt, std::nullopt},
      {"manifesto anterior que não é objeto", "[1, 2]", false, std::nullopt, std::nullopt},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    Cenario c;
    c.pasta.Escrever("build/a.txt", "a");
    if (caso.anterior) c.pasta.Escrever("publicacao/manifesto.json", *caso.anterior);
    bool criada = false;
    Assinatura::ChavePrivada chave =
        caso.chaveNova ? Assinatura::AbrirOuCriar((c.pasta / "nova.pem").string(), criada) : ChaveDeTeste();
    // A refused key is refused before the build is even looked at.
    const std::string build = caso.chaveNova ? (c.pasta / "não existe").string() : c.Build;
    const std::vector<std::string> antes = Listar(c.Saida);
    try {
      Gerador::Gerar(build, c.Saida, "v", "d", chave, caso.numero);
      ADD_FAILURE() << "não recusou";
    } catch (const Falha& falha) {
      if (caso.mensagem) {
        EXPECT_EQ(falha.Mensagem(), *caso.mensagem);
      } else {
        EXPECT_THAT(falha.Mensagem(), HasSubstr("manifesto.json"));
      }
    }
    EXPECT_EQ(Listar(c.Saida), antes);
    EXPECT_EQ(fs::exists(c.Saida), caso.anterior.has_value());
  }
}

TEST(Gerador, NumeroAnteriorDoManifestoDaPasta) {
  struct Caso {
    std::optional<std::string> manifesto;
    std::optional<int64_t> numero;  // absent: raises
  };
  const std::vector<Caso> casos = {
      {std::nullopt, 0},
      {R"({"numero": 7, "arquivos": []})", 7},
      {R"({"arquivos": []})", 0},
      {R"({"Numero": 7})", 0},
      {R"({"numero": 5.0})", 0},
      {R"({"numero": 1e3})", 0},
      {R"({"numero": 9223372036854775807})", 9223372036854775807},
      {R"({"numero": 9223372036854775808})", 0},
      {R"({"numero": 1, "numero": 9})", 9},
      // The JSON reader itself refuses integers beyond both 64-bit ranges.
      {R"({"numero": -9223372036854775809})", std::nullopt},
      {R"({"numero": "7"})", std::nullopt},
      {R"({"numero": null})", std::nullopt},
      {R"({"numero": true})", std::nullopt},
      {"null", std::nullopt},
      {"[]", std::nullopt},
      {R"({"numero": 7,})", std::nullopt},
      {"{\"numero\": 7} // comentário", std::nullopt},
      {"", std::nullopt},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.manifesto.value_or("(sem manifesto)"));
    PastaTemporaria pasta;
    if (caso.manifesto) pasta.Escrever("manifesto.json", *caso.manifesto);
    if (caso.numero) {
      EXPECT_EQ(Gerador::NumeroAnterior(pasta.Texto()), *caso.numero);
    } else {
      EXPECT_THROW(Gerador::NumeroAnterior(pasta.Texto()), Falha);
    }
  }
}

TEST(Gerador, CaminhoQueOLauncherNaoAceita) {
  SO_NO_LINUX("uma pasta do Windows não guarda nomes que terminam em ponto, nomes de dispositivos, ':' nem '?', "
              "nem nomes fora do UTF-8");
  // The last two are no UTF-8: a player's system could not even name them.
  for (const char* ruim : {"fim.", "sub/CON.txt", "a:b", "nome?", "nome\xFF.bin", "sub\xC3/x.bin"}) {
    SCOPED_TRACE(ruim);
    Cenario c;
    c.pasta.Escrever("build/bom.txt", "bom");
    c.pasta.Escrever(std::string("build/") + ruim, "ruim");
    try {
      Publicar(c.Build, c.Saida, "v");
      ADD_FAILURE() << "não recusou";
    } catch (const Falha& falha) {
      EXPECT_EQ(falha.Mensagem(), std::string("caminho que o launcher não aceita: ") + ruim);
    }
    EXPECT_FALSE(fs::exists(c.Em("manifesto.json")));
    EXPECT_FALSE(fs::exists(c.Em("versao.json")));
  }
}

// On this machine build paths can differ only in letter case; players'
// machines hold them as one, and the launcher refuses such a manifest, as it
// refuses one that lists a file beside the names of its swap copies. The
// publication that works stays as it is, and nothing is read or written.
TEST(Gerador, CaminhosQueColidemNaPastaDoJogadorSaoRecusados) {
  struct Caso {
    const char* nome;
    std::vector<std::string> arquivos;  // added to a build that holds "jogo.bin"
    std::string mensagem;               // "" when the build is published
  };
  const std::vector<Caso> casos = {
#ifndef _WIN32  // a Windows folder holds such names as one already
      {"dois arquivos", {"dados/Mapa.bin", "dados/MAPA.bin"},
       "dois arquivos com o mesmo caminho, fora a caixa das letras: dados/MAPA.bin e dados/Mapa.bin"},
      {"arquivo e pasta", {"dados", "DADOS/x.bin"},
       "um arquivo e uma pasta com o mesmo caminho, fora a caixa das letras: dados e DADOS/x.bin"},
      {"arquivo e pasta mais fundo", {"a/Ação", "a/AÇÃO/fundo/x.bin"},
       "um arquivo e uma pasta com o mesmo caminho, fora a caixa das letras: a/Ação e a/AÇÃO/fundo/x.bin"},
#endif
      {"a cópia nova de outro", {"mapa.bin", "MAPA.BIN.Novo"},
       "o launcher usa MAPA.BIN.Novo para trocar mapa.bin; mude o nome de um deles"},
      {"a cópia velha de outro", {"sub/mapa.bin", "sub/mapa.bin.velho"},
       "o launcher usa sub/mapa.bin.velho para trocar sub/mapa.bin; mude o nome de um deles"},
      {"pasta com o nome da cópia nova", {"x.dat", "X.dat.novo/y.bin"},
       "o launcher usa X.dat.novo para trocar x.dat; mude o nome de um deles"},
      {"nomes parecidos que cabem", {"dados/x.bin", "dados.novo", "Dados.txt", "mapa.novo.bin", "mapa.bin.novos"}, ""},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    Cenario c;
    c.pasta.Escrever("build/jogo.bin", "um");
    Publicar(c.Build, c.Saida, "1");
    const std::string manifesto = LerArquivo(c.Em("manifesto.json"));
    const std::string versao = LerArquivo(c.Em("versao.json"));
    const std::vector<std::string> antes = Listar(c.Saida);
    for (const std::string& arquivo : caso.arquivos) c.pasta.Escrever("build/" + arquivo, arquivo);
    if (caso.mensagem.empty()) {
      EXPECT_EQ(Publicar(c.Build, c.Saida, "2").Arquivos, static_cast<int32_t>(caso.arquivos.size() + 1));
      continue;
    }
    try {
      Publicar(c.Build, c.Saida, "2");
      ADD_FAILURE() << "não recusou";
    } catch (const Falha& falha) {
      EXPECT_EQ(falha.Mensagem(), caso.mensagem);
    }
    EXPECT_EQ(LerArquivo(c.Em("manifesto.json")), manifesto);
    EXPECT_EQ(LerArquivo(c.Em("versao.json")), versao);
    EXPECT_EQ(Listar(c.Saida), antes);
  }
}

// `n` bytes whose deflate at the default level is exactly `alvo` bytes long:
// random bytes up to some length, zeros after. Empty when none is found.
std::string ComprimeExatamentePara(size_t n, size_t alvo) {
  for (uint64_t semente = 1; semente < 20; ++semente) {
    const std::string aleatorio = Aleatorio(n, semente);
    for (size_t k = alvo - 200; k < alvo; ++k) {
      std::string bytes = aleatorio.substr(0, k) + std::string(n - k, '\0');
      if (Gerador::Deflate(bytes, Gerador::kNivelPadrao).size() == alvo) return bytes;
    }
  }
  return {};
}

TEST(Gerador, DecisaoDeComprimir) {
  const std::string exato = ComprimeExatamentePara(20'000, 18'000);   // 90% of the chunk
  const std::string abaixo = ComprimeExatamentePara(20'000, 17'999);  // just below 90%
  ASSERT_FALSE(exato.empty());
  ASSERT_FALSE(abaixo.empty());
  const std::string aleatorioNoComeco = Aleatorio(65'536, 3) + std::string(kMiB, '\0');
  const std::string aleatorioDepois = std::string(kMiB, '\0') + Aleatorio(65'536, 3);
  // The sample alone refuses it: the whole chunk would have compressed.
  ASSERT_LT(Gerador::Deflate(aleatorioNoComeco, Gerador::kNivelPadrao).size(), aleatorioNoComeco.size() / 2);

  struct Caso {
    const char* nome;
    std::string bytes;
    bool comprimido;
  };
  const std::vector<Caso> casos = {
      {"4,095 bytes nunca", std::string(4095, '\0'), false},
      {"4,096 bytes já tenta", std::string(4096, '\0'), true},
      {"aleatório", Aleatorio(100'000, 4), false},
      {"amostra aleatória, resto compressível", aleatorioNoComeco, false},
      {"amostra compressível, resto aleatório", aleatorioDepois, true},
      {"exatamente 90%", exato, false},
      {"um byte abaixo de 90%", abaixo, true},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    std::optional<std::string> z = Gerador::Comprimir(caso.bytes);
    EXPECT_EQ(z.has_value(), caso.comprimido);
    if (z) {
      EXPECT_EQ(*z, Gerador::Deflate(caso.bytes, Gerador::kNivelPadrao));
    }
  }
}

// The bounds themselves, which no deflate output is easily made to hit: a
// sample at exactly 95% still earns the whole try, a chunk at exactly 90% is
// stored plain.
TEST(Gerador, LimitesDaDecisaoDeComprimir) {
  struct Caso {
    size_t comprimido, tamanho;
    bool tenta, guarda;
  };
  const std::vector<Caso> casos = {
      {3'800, 4'000, true, false},    // 95% exactly; 90% is 3,600
      {3'801, 4'000, false, false},
      {3'600, 4'000, true, false},    // 90% exactly
      {3'599, 4'000, true, true},
      {62'259, 65'536, true, false},  // 95% of a full sample is 62,259.2
      {62'260, 65'536, false, false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(std::to_string(caso.comprimido) + " de " + std::to_string(caso.tamanho));
    EXPECT_EQ(Gerador::ValeTentar(caso.comprimido, caso.tamanho), caso.tenta);
    EXPECT_EQ(Gerador::ValeGuardar(caso.comprimido, caso.tamanho), caso.guarda);
  }
}

TEST(Gerador, PedacoJaPublicadoValePeloNome) {
  Cenario c;
  // Random bytes: each file is one chunk that would be stored plain.
  const std::string a = Aleatorio(10'000, 11), b = Aleatorio(10'000, 12), d = Aleatorio(10'000, 13);
  c.pasta.Escrever("build/a.bin", a);
  c.pasta.Escrever("build/b.bin", b);
  c.pasta.Escrever("build/d.bin", d);
  auto pedaco = [](const std::string& bytes, bool z) {
    return Manifesto::CaminhoDoPedaco(Sha256::De(bytes), z);
  };
  c.pasta.Escrever("publicacao/" + pedaco(a, true), "abc");
  c.pasta.Escrever("publicacao/" + pedaco(b, false), "plano");
  c.pasta.Escrever("publicacao/" + pedaco(b, true), "zz");  // a ".z" wins over the plain file
  c.pasta.Escrever("publicacao/" + pedaco(d, false), "xyz");

  const Gerador::Contas contas = Publicar(c.Build, c.Saida, "v");
  ASSERT_EQ(contas.Manifesto.Arquivos.size(), 3u);
  EXPECT_EQ(contas.Manifesto.Arquivos[0].Pedacos[0].Comprimido, 3);
  EXPECT_EQ(contas.Manifesto.Arquivos[1].Pedacos[0].Comprimido, 2);
  EXPECT_EQ(contas.Manifesto.Arquivos[2].Pedacos[0].Comprimido, 0);
  EXPECT_EQ(contas.Novos, 0);
  EXPECT_EQ(contas.BytesNovos, 0);
  EXPECT_EQ(contas.DoZero, 3 + 2 + 10'000);
  // Trusted, not read: nothing was verified or rewritten.
  EXPECT_EQ(c.pasta.Ler("publicacao/" + pedaco(d, false)), "xyz");
  EXPECT_EQ(c.pasta.Ler("publicacao/" + pedaco(b, false)), "plano");
  EXPECT_FALSE(fs::exists(c.Em(pedaco(a, false))));
}

// An empty ".z" is no chunk: trusting it would name a plain file that the
// publication may not hold. The chunk is written again, in whatever form it
// takes now.
TEST(Gerador, PedacoZVazioEhGravadoDeNovo) {
  Cenario c;
  const std::string texto = Compressivel(10'000), dados = Aleatorio(10'000, 14);
  c.pasta.Escrever("build/texto.txt", texto);
  c.pasta.Escrever("build/dados.bin", dados);
  for (const std::string* bytes : {&texto, &dados})
    c.pasta.Escrever("publicacao/" + Manifesto::CaminhoDoPedaco(Sha256::De(*bytes), true), "");

  const Gerador::Contas contas = Publicar(c.Build, c.Saida, "v");
  ASSERT_EQ(contas.Manifesto.Arquivos.size(), 2u);
  ASSERT_EQ(contas.Manifesto.Arquivos[0].Pedacos.size(), 1u);
  ASSERT_EQ(contas.Manifesto.Arquivos[1].Pedacos.size(), 1u);
  const Pedaco& deDados = contas.Manifesto.Arquivos[0].Pedacos[0];
  const Pedaco& deTexto = contas.Manifesto.Arquivos[1].Pedacos[0];
  EXPECT_EQ(contas.Novos, 2);
  const std::string z = Gerador::Deflate(texto, Gerador::kNivelPadrao);
  EXPECT_EQ(deTexto.Comprimido, static_cast<int32_t>(z.size()));
  EXPECT_EQ(LerArquivo(c.Em(deTexto.Caminho())), z);
  EXPECT_EQ(deDados.Comprimido, 0);
  EXPECT_EQ(LerArquivo(c.Em(deDados.Caminho())), dados);
}

// A build whose data lies behind a link is published whole; a link that
// leads nowhere would leave files out unnoticed, so it stops the run before
// anything is written.
TEST(Gerador, LigacoesNoBuild) {
  SO_NO_LINUX(kSemLigacoes);
  Cenario c;
  c.pasta.Escrever("build/jogo.exe", "jogo");
  c.pasta.Escrever("guardado/mapa.bin", "mapa");
  c.pasta.Escrever("guardado/sub/x.bin", "x");
  fs::create_directory_symlink(c.pasta / "guardado", c.pasta / "build/dados");
  const Gerador::Contas contas = Publicar(c.Build, c.Saida, "1");
  std::vector<std::string> caminhos;
  for (const ArquivoDaVersao& arquivo : contas.Manifesto.Arquivos) {
    caminhos.push_back(*arquivo.Caminho);
    EXPECT_EQ(arquivo.Sha, Sha256::De(c.pasta.Ler("build/" + *arquivo.Caminho))) << *arquivo.Caminho;
  }
  EXPECT_EQ(caminhos, (std::vector<std::string>{"dados/mapa.bin", "dados/sub/x.bin", "jogo.exe"}));

  Cenario quebrado;
  quebrado.pasta.Escrever("build/jogo.exe", "jogo");
  fs::create_directory_symlink(quebrado.pasta / "sumiu", quebrado.pasta / "build/dados");
  const Falha falha = FalhaDe([&] { Publicar(quebrado.Build, quebrado.Saida, "1"); });
  EXPECT_TRUE(falha.EhDe(TipoDeFalha::FalhaDeArquivo));
  EXPECT_THAT(falha.Mensagem(), HasSubstr(quebrado.Build + "/dados"));
  EXPECT_EQ(Listar(quebrado.Saida), std::vector<std::string>{});
}

TEST(Gerador, FalhaDosTrabalhadoresDeixaAPublicacaoAnterior) {
  Cenario c;
  c.pasta.Escrever("build/a/grande.bin", Aleatorio(6 * kMiB, 21));
  // One chunk each, after the big file. Once the producer has queued 32 + W
  // chunks, at least W + 1 have been taken, so some worker has already failed
  // on one: the producer must stop at the next file, long before the last.
  const int trabalhadores = std::max(static_cast<int>(std::thread::hardware_concurrency()) - 2, 1);
  const int limite = 32 + trabalhadores;
  const int pequenos = 2 * limite;
  for (int i = 0; i < pequenos; ++i) {
    char nome[32];
    std::snprintf(nome, sizeof nome, "build/b/%04d.bin", i);
    c.pasta.Escrever(nome, Aleatorio(1'000, 100 + i));
  }
  c.pasta.Escrever("publicacao/manifesto.json", R"({"numero": 4})");
  c.pasta.Escrever("publicacao/manifesto.json.sig", "assinatura anterior");
  c.pasta.Escrever("publicacao/versao.json", "ponteiro anterior");
  // No chunk folder can be made below a file: every chunk fails.
  c.pasta.Escrever("publicacao/pedacos", "");

  int pedacos = 0;
  {
    Leitor leitor(c.Build + "/a/grande.bin");
    for (const Cortador::Elemento& elemento : Cortador::Partir(leitor))
      pedacos += elemento.Tamanho > 0 ? 1 : 0;
  }
  ASSERT_GT(pedacos, 1);

  try {
    Publicar(c.Build, c.Saida, "v");
    ADD_FAILURE() << "não falhou";
  } catch (const Falha& falha) {
    EXPECT_EQ(falha.Tipo(), TipoDeFalha::Outra);
    EXPECT_EQ(falha.Mensagem(), "");
    // Every chunk of the file being read is still queued, each failing on its
    // own; the files after the stop are not.
    EXPECT_GE(falha.Causas().size(), static_cast<size_t>(pedacos));
    EXPECT_LE(falha.Causas().size(), static_cast<size_t>(std::max(pedacos, limite)));
    for (const std::exception_ptr& causa : falha.Causas())
      EXPECT_TRUE(EhFalhaDe(causa, TipoDeFalha::FalhaDeArquivo));
    EXPECT_THAT(falha.TextoCompleto(), HasSubstr("criar a pasta " + Caminhos::Juntar(c.Saida, "pedacos") + "/"));
  }
  EXPECT_EQ(c.pasta.Ler("publicacao/manifesto.json"), R"({"numero": 4})");
  EXPECT_EQ(c.pasta.Ler("publicacao/manifesto.json.sig"), "assinatura anterior");
  EXPECT_EQ(c.pasta.Ler("publicacao/versao.json"), "ponteiro anterior");
  EXPECT_EQ(Listar(c.Saida),
            (std::vector<std::string>{"manifesto.json", "manifesto.json.sig", "pedacos", "versao.json"}));
}

// A build file that cannot be opened ends the run with the system's refusal,
// naming the file, when the producer comes to it; the files before it were
// cut and their chunks written, and the previous publication stays in place.
TEST(Gerador, ArquivoDoBuildQueNaoAbreTerminaComAcessoNegado) {
  Cenario c;
  fs::permissions(c.pasta.Caminho(), fs::perms::all);
  c.pasta.Escrever("build/a.bin", Aleatorio(6 * kMiB, 51));
  c.pasta.Escrever("build/b.bin", Aleatorio(1'000, 52));
  c.pasta.Escrever("build/c.bin", Aleatorio(3 * kMiB, 53));
  c.pasta.Escrever("publicacao/manifesto.json", R"({"numero": 4})");
  c.pasta.Escrever("publicacao/versao.json", "ponteiro anterior");
  fs::permissions(c.Saida, fs::perms::all);
  fs::permissions(c.Build + "/b.bin", fs::perms::none);
  const Assinatura::ChavePrivada chave = ChaveDeTeste();

  SemRoot([&] {
    try {
      Gerador::Gerar(c.Build, c.Saida, "v", "d", chave, std::nullopt);
      ADD_FAILURE() << "não falhou";
    } catch (const Falha& falha) {
      EXPECT_EQ(falha.Tipo(), TipoDeFalha::AcessoNegado);
      EXPECT_THAT(falha.Mensagem(), ::testing::StartsWith("abrir " + c.Build + "/b.bin: "));
    }
    EXPECT_EQ(c.pasta.Ler("publicacao/manifesto.json"), R"({"numero": 4})");
    EXPECT_EQ(c.pasta.Ler("publicacao/versao.json"), "ponteiro anterior");
    int pedacos = 0;
    Leitor leitor(c.Build + "/a.bin");
    for (const Cortador::Elemento& elemento : Cortador::Partir(leitor)) {
      const std::string sha = Sha256::De(elemento.Bytes());
      EXPECT_TRUE(fs::exists(c.Em(Manifesto::CaminhoDoPedaco(sha, false)))) << sha;
      ++pedacos;
    }
    EXPECT_GT(pedacos, 1);
  });
}

// What a reader that follows "versao.json" meets stays whole: the chunks go
// first, then the signature, then the manifest, then the pointer. A write
// stopped at each step in turn shows what has moved into place by then.
TEST(Gerador, OrdemDasGravacoesFinais) {
  struct Caso {
    const char* bloqueado;  // a folder stands at this name of the publication
    // Whether each final file is the new one afterwards (absent: it is the folder).
    std::optional<bool> assinatura, manifesto, versao;
  };
  const std::vector<Caso> casos = {
      {"manifesto.json.tmp", false, false, false},
      {"manifesto.json.sig.tmp", false, false, false},
      {"manifesto.json.sig", std::nullopt, false, false},
      {"manifesto.json", true, std::nullopt, false},
      {"versao.json.tmp", true, true, false},
      {"versao.json", true, true, std::nullopt},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.bloqueado);
    Cenario c;
    c.pasta.Escrever("build/velho.bin", Aleatorio(5'000, 31));
    Publicar(c.Build, c.Saida, "1");
    const std::vector<std::pair<std::string, std::optional<bool>>> finais = {
        {"manifesto.json.sig", caso.assinatura}, {"manifesto.json", caso.manifesto}, {"versao.json", caso.versao}};
    std::map<std::string, std::string> antes;
    for (const auto& [nome, esperado] : finais) antes[nome] = LerArquivo(c.Em(nome));
    fs::remove(c.Em(caso.bloqueado));
    fs::create_directories(c.Em(caso.bloqueado) + "/dentro");
    const std::string novo = Aleatorio(5'000, 32);
    c.pasta.Escrever("build/novo.bin", novo);

    const Falha falha = FalhaDe([&] { Publicar(c.Build, c.Saida, "2"); });
    EXPECT_TRUE(falha.EhDe(TipoDeFalha::FalhaDeArquivo)) << falha.TextoCompleto();
    EXPECT_TRUE(fs::is_regular_file(c.Em(Manifesto::CaminhoDoPedaco(Sha256::De(novo), false))));
    for (const auto& [nome, esperado] : finais) {
      if (esperado) {
        EXPECT_EQ(LerArquivo(c.Em(nome)) != antes[nome], *esperado) << nome;
      }
    }
    if (caso.manifesto.value_or(false)) {
      EXPECT_TRUE(Assinatura::Confere(LerArquivo(c.Em("manifesto.json")), LerArquivo(c.Em("manifesto.json.sig"))));
    }
  }
}

TEST(Gerador, GravarAssinadoPoeAAssinaturaAoLado) {
  PastaTemporaria pasta;
  const std::string manifesto = (pasta / "outro-nome.json").string();
  Gerador::GravarAssinado(manifesto, "{\r\n  \"numero\": 1\r\n}", ChaveDeTeste());
  EXPECT_EQ(pasta.Ler("outro-nome.json"), "{\r\n  \"numero\": 1\r\n}");
  EXPECT_TRUE(Assinatura::Confere(pasta.Ler("outro-nome.json"), pasta.Ler("manifesto.json.sig")));
  EXPECT_EQ(Listar(pasta.Caminho()), (std::vector<std::string>{"manifesto.json.sig", "outro-nome.json"}));
}

}  // namespace
