// The publisher's commands through the built launcher.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "Atualizacao/Assinatura.hpp"
#include "Atualizacao/Gerador.hpp"
#include "apoio/RodarLauncher.hpp"
#include "Plataforma/Calendario.hpp"
#include "apoio/PastaTemporaria.hpp"
#include "apoio/Publicacao.hpp"

namespace {

namespace fs = std::filesystem;

// Compared exactly with the error output. The "acima" in the text refers to the public key that
// the same run has already printed on the standard output.
const std::string kRecusa =
    "Esta chave não é uma das que o launcher aceita: compile o launcher de novo com a chave pública acima em "
    "CHAVE_ATUAL (ou CHAVE_PROXIMA), ou gere com a chave privada de uma delas.\n";

// The paths a row names: {B} build, {S} output, {T} the test key, {K} a key
// that does not exist yet, {X} a file that is no PEM key, {M} a manifest,
// {N} nothing at all.
struct Pastas {
  PastaTemporaria raiz;
  Pastas() {
    raiz.Escrever("build/a.txt", "alfa");
    raiz.Escrever("build/b/a.txt", "alfa");
    raiz.Escrever("build/c.txt", "beta");
    std::string grande;
    while (grande.size() < 100 * 1024) grande += "linha de dados do jogo que se repete e comprime bem\n";
    raiz.Escrever("build/grande.txt", grande.substr(0, 100 * 1024));
    raiz.Escrever("chaves/nao-eh-pem.pem", "isto não é uma chave\n");
    raiz.Escrever("m/outro.json", "{\"qualquer\": \"coisa\"}\r\n");
  }
  std::string Trocar(const std::string& texto) const {
    return ::Trocar(texto, {
        {"{B}", (raiz / "build").string()},       {"{S}", (raiz / "saida").string()},
        {"{T}", CaminhoDaChaveDeTeste()},         {"{K}", (raiz / "chaves/nova.pem").string()},
        {"{X}", (raiz / "chaves/nao-eh-pem.pem").string()}, {"{M}", (raiz / "m/outro.json").string()},
        {"{N}", (raiz / "nada").string()},
    });
  }
  std::vector<std::string> Trocar(const std::vector<std::string>& argumentos) const {
    std::vector<std::string> trocados;
    for (const auto& a : argumentos) trocados.push_back(Trocar(a));
    return trocados;
  }
};

TEST(ComandosDoEditor, ChavePublicaDuasVezesNaMesmaChave) {
  AmbienteDoLauncher ambiente;
  Pastas pastas;
  const std::string chave = pastas.Trocar("{K}");
  Rodada primeira = Rodar(LAUNCHER, {"--chave-publica", chave});
  Rodada segunda = Rodar(LAUNCHER, {"--chave-publica", chave});

  std::smatch achado;
  const std::regex linha("chave pública: ([A-Za-z0-9+/]{122}==)\n");
  ASSERT_TRUE(std::regex_search(segunda.Saida, achado, linha)) << segunda.Saida;
  const std::string publica = achado[1];
  EXPECT_EQ(primeira.Codigo, 0);
  EXPECT_EQ(primeira.Saida, "criei a chave do manifesto em " + chave + "\nchave pública: " + publica + "\n");
  EXPECT_EQ(segunda.Codigo, 0);
  EXPECT_EQ(segunda.Saida, "chave pública: " + publica + "\n");
  EXPECT_EQ(primeira.Erros + segunda.Erros, "");
#ifndef _WIN32  // Windows keeps no mode bits: the key's access is an access list there
  EXPECT_EQ(fs::status(chave).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
}

TEST(ComandosDoEditor, AssinarManifesto) {
  struct Caso {
    const char* nome;
    std::vector<std::string> argumentos;
    int codigo;
    std::string saida, erros;  // exact; erros "*" means "anything but empty"
    bool assinado;
  };
  // "--chave" must come directly after the manifest, with a file that exists. Wrong arguments end
  // with code 2 and a fixed message; a failure during the work itself, such as an unreadable key,
  // ends with code 4 and a message that isn't pinned down.
  const std::vector<Caso> casos = {
      {"assina com a chave logo depois", {"--assinar", "{M}", "--chave", "{T}"}, 0, "assinei {M}\n", "", true},
      {"--chave não vem logo depois", {"--assinar", "{M}", "x", "--chave", "{T}"}, 2, "", "falta --chave <pem que existe>\n", false},
      {"sem --chave", {"--assinar", "{M}"}, 2, "", "falta --chave <pem que existe>\n", false},
      {"--chave sem valor", {"--assinar", "{M}", "--chave"}, 2, "", "falta --chave <pem que existe>\n", false},
      {"--chave vazia", {"--assinar", "{M}", "--chave", ""}, 2, "", "falta --chave <pem que existe>\n", false},
      {"chave que não existe não é criada", {"--assinar", "{M}", "--chave", "{K}"}, 2, "", "falta --chave <pem que existe>\n", false},
      {"chave que não é PEM", {"--assinar", "{M}", "--chave", "{X}"}, 4, "", "*", false},
      {"manifesto que não existe", {"--assinar", "{N}", "--chave", "{T}"}, 4, "", "*", false},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    AmbienteDoLauncher ambiente;
    Pastas pastas;
    // Read before the run, both to prove that signing leaves the manifest alone and to check the
    // signature against the original bytes.
    const std::string antes = pastas.raiz.Ler("m/outro.json");
    Rodada rodada = Rodar(LAUNCHER, pastas.Trocar(caso.argumentos));
    EXPECT_EQ(rodada.Codigo, caso.codigo);
    EXPECT_EQ(rodada.Saida, pastas.Trocar(caso.saida));
    if (caso.erros == "*") {
      EXPECT_NE(rodada.Erros, "");
    } else {
      EXPECT_EQ(rodada.Erros, caso.erros);
    }
    // Holds for every row, above all for the one that names a missing key: signing must not create
    // one, unlike --chave-publica.
    EXPECT_FALSE(fs::exists(pastas.raiz / "chaves/nova.pem"));
    // The signature goes beside the manifest under its fixed name.
    const fs::path assinatura = pastas.raiz / "m/manifesto.json.sig";
    // Stops the test on a mismatch, because the signature is read just below.
    ASSERT_EQ(fs::exists(assinatura), caso.assinado);
    EXPECT_EQ(pastas.raiz.Ler("m/outro.json"), antes);
    if (caso.assinado) {
      EXPECT_TRUE(Assinatura::Confere(antes, LerArquivo(assinatura), Assinatura::Teste()));
    }
  }
}

TEST(ComandosDoEditor, GerarRecusasAntesDeEscrever) {
  struct Caso {
    const char* nome;
    std::vector<std::string> argumentos;
    int codigo;
    std::string saida;   // exact; "{publica}" stands for a public key line's key
    std::string erros;   // exact, or contained when `contido`
    bool contido;
    bool chaveNova;      // {K} exists afterwards
  };
  const std::vector<Caso> casos = {
      {"sem --versao, antes de olhar a chave", {"--gerar-versao", "{B}", "{S}", "--chave", "{K}"}, 2, "", "falta --versao\n", false, false},
      {"um x solto desfaz os pares", {"--gerar-versao", "{B}", "{S}", "x", "--versao", "1", "--chave", "{T}"}, 2, "", "falta --versao\n", false, false},
      {"par desconhecido é pulado inteiro", {"--gerar-versao", "{B}", "{S}", "--outra", "--versao", "--versao", "1"}, 2, "", "falta --chave (a chave privada do manifesto, em segredos/)\n", false, false},
      {"sem --chave", {"--gerar-versao", "{B}", "{S}", "--versao", "1"}, 2, "", "falta --chave (a chave privada do manifesto, em segredos/)\n", false, false},
      {"build que não existe", {"--gerar-versao", "{N}", "{S}", "--versao", "1", "--chave", "{K}"}, 2, "", "não existe a pasta {N}\n", false, false},
      {"chave nova é criada e recusada", {"--gerar-versao", "{B}", "{S}", "--versao", "1", "--chave", "{K}"}, 2,
       "criei a chave do manifesto em {K}\nchave pública: {publica}\n", kRecusa, false, true},
      {"--numero que não é número", {"--gerar-versao", "{B}", "{S}", "--versao", "1", "--chave", "{T}", "--numero", "7a"}, 4, "", "--numero: \"7a\"", true, false},
      {"--numero mesmo sem --versao", {"--gerar-versao", "{B}", "{S}", "--numero", "", "--chave", "{K}"}, 4, "", "--numero", true, false},
      {"chave que não é PEM", {"--gerar-versao", "{B}", "{S}", "--versao", "1", "--chave", "{X}"}, 4, "", "", true, false},
      {"publicação na própria pasta do build", {"--gerar-versao", "{B}", "{B}/.", "--versao", "1", "--chave", "{T}"}, 2, "",
       "a pasta da publicação não pode ser a própria pasta do build: {B}/.\n", false, false},
      {"chave dentro do build, antes de criá-la", {"--gerar-versao", "{B}", "{S}", "--versao", "1", "--chave", "{B}/segredos/k.pem"}, 2, "",
       "a chave {B}/segredos/k.pem está dentro da pasta do build, e iria para os jogadores com o jogo: guarde-a fora dela\n", false, false},
      {"chave dentro da publicação", {"--gerar-versao", "{B}", "{S}", "--versao", "1", "--chave", "{S}/k.pem"}, 2, "",
       "a chave {S}/k.pem está dentro da pasta da publicação, que o servidor entrega a quem pedir: guarde-a fora dela\n", false, false},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    AmbienteDoLauncher ambiente;
    Pastas pastas;
    Rodada rodada = Rodar(LAUNCHER, pastas.Trocar(caso.argumentos));
    EXPECT_EQ(rodada.Codigo, caso.codigo);
    std::string saida = pastas.Trocar(caso.saida);
    if (size_t i = saida.find("{publica}"); i != std::string::npos) {
      std::smatch achado;
      ASSERT_TRUE(std::regex_search(rodada.Saida, achado, std::regex("chave pública: ([A-Za-z0-9+/]{122}==)\n")));
      saida.replace(i, 9, achado[1].str());
    }
    EXPECT_EQ(rodada.Saida, saida);
    if (caso.contido) {
      EXPECT_NE(rodada.Erros.find(caso.erros), std::string::npos) << rodada.Erros;
      EXPECT_NE(rodada.Erros, "");
    } else {
      EXPECT_EQ(rodada.Erros, pastas.Trocar(caso.erros));
    }
    EXPECT_FALSE(fs::exists(pastas.raiz / "saida"));
    EXPECT_FALSE(fs::exists(pastas.raiz / "build/segredos"));
    EXPECT_EQ(fs::exists(pastas.raiz / "chaves/nova.pem"), caso.chaveNova);
  }
}

TEST(ComandosDoEditor, GerarPublicaEResume) {
  AmbienteDoLauncher ambiente;
  Pastas pastas;
  // The groups are the number of new chunks, their size in KB and the KB of a full download. The
  // fixed "4 pedaços" counts one per file, repeats included, while the new ones are counted once
  // per content.
  const std::regex resumo(
      "versão 1\\.0: 4 arquivos, 4 pedaços, (\\d) novos \\((\\d+) KB\\), a versão inteira 100 KB "
      "\\((\\d+) KB para baixar do zero\\), em \\d+\\.\\d s\n");
  // A name left without a value at the end is ignored: the date is today's.
  const std::string hoje = Calendario::Data(Calendario::AgoraLocal());
  Rodada primeira = Rodar(LAUNCHER, pastas.Trocar({"--gerar-versao", "{B}", "{S}", "--versao", "1.0", "--chave", "{T}", "--data"}));
  const std::string depois = Calendario::Data(Calendario::AgoraLocal());
  ASSERT_EQ(primeira.Codigo, 0) << primeira.Erros;
  EXPECT_EQ(primeira.Erros, "");
  std::smatch achado;
  ASSERT_TRUE(std::regex_search(primeira.Saida, achado, resumo)) << primeira.Saida;
  EXPECT_TRUE(primeira.Saida.starts_with("publicação número 1\nversão 1.0: ")) << primeira.Saida;
  EXPECT_EQ(achado[1], "3");  // "alfa" twice is one chunk
  const std::string versao = pastas.raiz.Ler("saida/versao.json");
  EXPECT_TRUE(versao.find("\"data\": \"" + hoje + "\"") != std::string::npos ||
              versao.find("\"data\": \"" + depois + "\"") != std::string::npos)
      << versao;

  // Publishes the same build into the same folder. The number goes up to 2 by itself, and no chunk
  // is new because all of them are already there. Here --data has a value and replaces today's
  // date.
  Rodada segunda = Rodar(LAUNCHER, pastas.Trocar({"--gerar-versao", "{B}", "{S}", "--data", "2024-05-01", "--versao", "1.0", "--chave", "{T}"}));
  ASSERT_EQ(segunda.Codigo, 0) << segunda.Erros;
  ASSERT_TRUE(std::regex_search(segunda.Saida, achado, resumo)) << segunda.Saida;
  EXPECT_TRUE(segunda.Saida.starts_with("publicação número 2\n")) << segunda.Saida;
  EXPECT_EQ(achado[1], "0");
  EXPECT_EQ(achado[2], "0");
  EXPECT_NE(pastas.raiz.Ler("saida/versao.json").find("\"data\": \"2024-05-01\""), std::string::npos);

  // The generator's own refusal comes out with its message and code 4.
  const std::string manifesto = pastas.raiz.Ler("saida/manifesto.json");
  // The spaces around the number are ignored: " 2 " is read as 2, then refused because it must be
  // greater than the last one, not equal to it.
  Rodada repetida = Rodar(LAUNCHER, pastas.Trocar({"--gerar-versao", "{B}", "{S}", "--versao", "1.1", "--chave", "{T}", "--numero", " 2 "}));
  EXPECT_EQ(repetida.Codigo, 4);
  EXPECT_EQ(repetida.Saida, "");
  EXPECT_EQ(repetida.Erros, "o número 2 não é maior que o da publicação anterior (2)\n");
  EXPECT_EQ(pastas.raiz.Ler("saida/manifesto.json"), manifesto);
}

// Published from inside the build, into a folder of it, the way a publisher
// keeps them together: the second run publishes the game's files alone, as
// the first did, and says that the publication stayed out. A key that lies in
// the build, which every player would get with it, stops the run first.
TEST(ComandosDoEditor, GerarComAPublicacaoDentroDoBuild) {
  AmbienteDoLauncher ambiente;
  Pastas pastas;
  const std::string build = (pastas.raiz / "build").string();
  const std::regex resumo("versão 1\\.0: 4 arquivos, 4 pedaços, (\\d) novos .* a versão inteira 100 KB ");
  for (const char* novos : {"3", "0"}) {
    SCOPED_TRACE(std::string(novos) + " novos");
    Rodada rodada = Rodar(LAUNCHER, {"--gerar-versao", ".", "./publicacao", "--versao", "1.0", "--chave",
                                     CaminhoDaChaveDeTeste()}, build);
    ASSERT_EQ(rodada.Codigo, 0) << rodada.Erros;
    EXPECT_EQ(rodada.Erros, "");
    std::smatch achado;
    ASSERT_TRUE(std::regex_search(rodada.Saida, achado, resumo)) << rodada.Saida;
    EXPECT_EQ(achado[1], novos);
    EXPECT_NE(rodada.Saida.find("\na pasta da publicação, publicacao/, está dentro do build e ficou fora da "
                                "versão\n"), std::string::npos) << rodada.Saida;
  }
  Rodada conferida = Rodar(LAUNCHER, {"--conferir-versao", "publicacao"}, build);
  EXPECT_EQ(conferida.Codigo, 0) << conferida.Erros;

  fs::create_directories(pastas.raiz / "build/segredos");
  fs::copy_file(CaminhoDaChaveDeTeste(), pastas.raiz / "build/segredos/chave.pem");
  const std::string manifesto = pastas.raiz.Ler("build/publicacao/manifesto.json");
  Rodada comChave = Rodar(LAUNCHER, {"--gerar-versao", ".", "./publicacao", "--versao", "1.1", "--chave",
                                     "segredos/chave.pem"}, build);
  EXPECT_EQ(comChave.Codigo, 2);
  EXPECT_EQ(comChave.Saida, "");
  EXPECT_EQ(comChave.Erros, "a chave segredos/chave.pem está dentro da pasta do build, e iria para os jogadores "
                            "com o jogo: guarde-a fora dela\n");
  EXPECT_EQ(pastas.raiz.Ler("build/publicacao/manifesto.json"), manifesto);
}

// The chunk files of a publication, plain and compressed.
std::vector<fs::path> Pedacos(const fs::path& publicacao, bool comprimidos) {
  std::vector<fs::path> achados;
  for (const auto& item : fs::recursive_directory_iterator(publicacao / "pedacos")) {
    if (item.is_regular_file() && (item.path().extension() == ".z") == comprimidos) achados.push_back(item.path());
  }
  return achados;
}

TEST(ComandosDoEditor, ConferirVersao) {
  Pastas pastas;
  Publicar(pastas.Trocar("{B}"), pastas.Trocar("{S}"), "1.0", 1);
  ASSERT_EQ(Pedacos(pastas.raiz / "saida", true).size(), 1u);  // the big text compresses

  const std::string completa =
      "versão 1.0, publicação 1: a assinatura confere, 4 arquivos, 3 pedaços, 0 faltando ou com o tamanho errado\n";
  struct Caso {
    const char* nome;
    std::function<void(const fs::path&)> estragar;
    std::vector<std::string> extras;
    int codigo;
    std::string saida, erros;
  };
  const std::vector<Caso> casos = {
      {"completa", [](const fs::path&) {}, {}, 0, completa, ""},
      {"sem assinatura", [](const fs::path& p) { fs::remove(p / "manifesto.json.sig"); }, {}, 1, "", "a assinatura não confere\n"},
      {"chaves de produção (vazias nesta compilação)", [](const fs::path&) {}, {"--producao"}, 1, "",
       "a assinatura não confere com as chaves de produção\n"},
      {"sem manifesto", [](const fs::path& p) { fs::remove(p / "manifesto.json"); }, {}, 1, "", "não há {P}/manifesto.json\n"},
      {"manifesto assinado que o launcher recusa",
       [](const fs::path& p) { Gerador::GravarAssinado((p / "manifesto.json").string(), "{}", ChaveDeTeste()); }, {}, 1, "",
       "o manifesto não passa na conferência do launcher\n"},
      {"comprimido sem o .z, com o arquivo simples",
       [](const fs::path& p) {
         auto z = Pedacos(p, true).front();
         fs::rename(z, fs::path(z).replace_extension());
       },
       {}, 1, "versão 1.0, publicação 1: a assinatura confere, 4 arquivos, 3 pedaços, 1 faltando ou com o tamanho errado\n", ""},
      {"pedaço com um byte a mais",
       [](const fs::path& p) { EscreverArquivo(Pedacos(p, false).front(), LerArquivo(Pedacos(p, false).front()) + "x"); },
       {}, 1, "versão 1.0, publicação 1: a assinatura confere, 4 arquivos, 3 pedaços, 1 faltando ou com o tamanho errado\n", ""},
      {"todos faltando", [](const fs::path& p) { fs::remove_all(p / "pedacos"); }, {}, 1,
       "versão 1.0, publicação 1: a assinatura confere, 4 arquivos, 3 pedaços, 3 faltando ou com o tamanho errado\n", ""},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    AmbienteDoLauncher ambiente;
    PastaTemporaria copia;
    // Entry by entry: the C++ library for Windows refuses to copy a folder
    // into one that exists.
    for (const auto& entrada : fs::directory_iterator(pastas.raiz / "saida"))
      fs::copy(entrada.path(), copia.Caminho() / entrada.path().filename(), fs::copy_options::recursive);
    caso.estragar(copia.Caminho());
    std::vector<std::string> argumentos = {"--conferir-versao", copia.Texto()};
    argumentos.insert(argumentos.end(), caso.extras.begin(), caso.extras.end());
    Rodada rodada = Rodar(LAUNCHER, argumentos);
    auto trocar = [&](std::string texto) {
      // "{P}/x" is x in the copy, as the system writes a path.
      if (size_t i = texto.find("{P}/"); i != std::string::npos) {
        const size_t fim = texto.find('\n', i);
        texto.replace(i, fim - i, (copia.Caminho() / texto.substr(i + 4, fim - i - 4)).string());
      }
      if (size_t i = texto.find("{P}"); i != std::string::npos) texto.replace(i, 3, copia.Texto());
      return texto;
    };
    EXPECT_EQ(rodada.Codigo, caso.codigo);
    EXPECT_EQ(rodada.Saida, caso.saida);
    EXPECT_EQ(rodada.Erros, trocar(caso.erros));
  }
}

}  // namespace
