// The game folder's state files and hashing through the cache.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Atualizacao/Atualizador.hpp"
#include "Atualizacao/JsonDoLauncher.hpp"
#include "Atualizacao/Sha256.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Falha.hpp"
#include "apoio/Aleatorio.hpp"
#include "apoio/Falhas.hpp"
#include "apoio/PastaTemporaria.hpp"
#include "apoio/SemRoot.hpp"

namespace {

namespace fs = std::filesystem;

// UTF-8 byte order mark. The tests put it in front of input that must still load, and check that
// written state does not start with it.
const std::string kBom = "\xEF\xBB\xBF";
// SHA-256 of zero bytes, in lowercase hex. It pins the empty-file case of ShaDe to a fixed value,
// independent of what Sha256::De returns.
const std::string kShaVazio = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// A hash no file here has: served only from the cache.
const std::string kShaFalso(64, 'a');

// The hash is optional so that a test can build a stamp that has a size and ticks but no hash at
// all.
Carimbo CarimboDe(int64_t tamanho, int64_t ticks, std::optional<std::string> sha) {
  Carimbo carimbo;
  carimbo.Tamanho = tamanho;
  carimbo.Ticks = ticks;
  carimbo.Sha = std::move(sha);
  return carimbo;
}

// Builds a state with a single entry, so a later count of 1 or 2 tells whether a call updated that
// entry or added another beside it.
EstadoDaPasta EstadoCom(const std::string& chave, const Carimbo& carimbo) {
  EstadoDaPasta estado;
  estado.Versao = "1.0";
  estado.Arquivos.insert_or_assign(chave, carimbo);
  return estado;
}

// A small valid manifest listing files by path only (their content is never read here).
Manifesto ManifestoDe(const std::vector<std::string>& caminhos) {
  Manifesto manifesto;
  manifesto.Numero = 7;
  manifesto.Versao = "7.0";
  for (const std::string& caminho : caminhos) {
    ArquivoDaVersao& arquivo = manifesto.Arquivos.emplace_back();
    arquivo.Caminho = caminho;
    arquivo.Tamanho = 3;
    // "abc" is three bytes, so the hash agrees with the size of 3. The single piece below repeats
    // both values and so covers the whole file, which keeps the manifest consistent enough to pass
    // validation.
    arquivo.Sha = Sha256::De("abc");
    Pedaco& pedaco = arquivo.Pedacos.emplace_back();
    pedaco.Sha = *arquivo.Sha;
    pedaco.Tamanho = 3;
  }
  return manifesto;
}

// Every file and folder below the folder, with the files' contents.
std::map<std::string, std::string> Retrato(const PastaTemporaria& pasta) {
  // The map sorts by relative path, so two snapshots compare equal whatever order the directory
  // iterator visits entries in.
  std::map<std::string, std::string> retrato;
  for (const auto& entrada : fs::recursive_directory_iterator(pasta.Caminho())) {
    auto relativo = fs::relative(entrada.path(), pasta.Caminho()).string();
    // Folders get a marker in place of contents, so an empty folder, or a folder that replaced a
    // file, also changes the snapshot.
    retrato[relativo] = entrada.is_regular_file() ? LerArquivo(entrada.path()) : "<pasta>";
  }
  return retrato;
}

TEST(EstadoDaPasta, SemPastaDeEstadoLeVazioEGravarCriaAPasta) {
  PastaTemporaria pasta;
  EstadoDaPasta lido = Atualizador::LerEstado(pasta.Texto());
  EXPECT_TRUE(lido.Arquivos.empty());
  EXPECT_EQ(lido.Versao, "");
  EXPECT_FALSE(Atualizador::LerInstalado(pasta.Texto()));

  // The key has a subfolder and non-ASCII letters, to prove they survive the round trip. The ticks
  // exceed 2^53: doubles near this value are 128 apart, so a number passed through a double would
  // come back ending in 000 and fail the ticks check below.
  EstadoDaPasta estado = EstadoCom("Dados/ação.bin", CarimboDe(5, 638'000'000'000'000'001, kShaFalso));
  Atualizador::GravarEstado(pasta.Texto(), estado);
  // The folder did not exist before GravarEstado, so being able to read this file proves that the
  // call created it.
  const std::string escrito = pasta.Ler("atualizacao/estado.json");
  EXPECT_EQ(escrito, JsonDoLauncher::Escrever(estado));
  EXPECT_FALSE(escrito.starts_with(kBom));

  EstadoDaPasta devolta = Atualizador::LerEstado(pasta.Texto());
  EXPECT_EQ(devolta.Versao, "1.0");
  ASSERT_EQ(devolta.Arquivos.size(), 1u);
  const Carimbo& carimbo = devolta.Arquivos.find("Dados/ação.bin")->second;
  EXPECT_EQ(carimbo.Tamanho, 5);
  EXPECT_EQ(carimbo.Ticks, 638'000'000'000'000'001);
  EXPECT_EQ(carimbo.Sha, kShaFalso);

  Manifesto manifesto = ManifestoDe({"jogo.exe", "Dados/mapa.bin"});
  Atualizador::GravarInstalado(pasta.Texto(), manifesto);
  EXPECT_EQ(pasta.Ler("atualizacao/instalado.json"), Manifesto::ParaJson(manifesto));
  auto instalado = Atualizador::LerInstalado(pasta.Texto());
  ASSERT_TRUE(instalado);
  // Both sides are compared as JSON text, which covers every field that ParaJson writes.
  EXPECT_EQ(Manifesto::ParaJson(*instalado), Manifesto::ParaJson(manifesto));
}

// LerEstado treats a cache it cannot use as empty and does not throw, since the hashes can be
// computed again from the files. Each case then saves over the bad file to show that it does not
// block the next write.
TEST(EstadoDaPasta, CacheIlegivelViraVazioEAProximaGravacaoOSubstitui) {
  const EstadoDaPasta valido = EstadoCom("a.bin", CarimboDe(3, 99, kShaFalso));
  const std::string json = JsonDoLauncher::Escrever(valido);
  struct Caso {
    const char* nome;
    std::string texto;
    size_t entradas;
  };
  // The zero cases cover text that does not parse, JSON of the wrong shape and bad UTF-8: C3 opens
  // a two-byte sequence, but 28 cannot continue it. The last case pads valid JSON with spaces to
  // kMaiorTexto + 1 bytes, so its length is the sole reason to refuse it. The mark alone, or
  // before null, gives an empty state, while before valid JSON it is skipped.
  const std::vector<Caso> casos = {
      {"null", "null", 0},
      {"vazio", "", 0},
      {"JSON quebrado", "{\"versao\": \"1.0\", \"arquivos\": {", 0},
      {"tipo errado", "[1, 2]", 0},
      {"membro de tipo errado", "{\"arquivos\": {\"a.bin\": {\"tamanho\": \"3\"}}}", 0},
      {"só a marca de ordem", kBom, 0},
      {"marca de ordem e null", kBom + "null", 0},
      {"UTF-8 inválido", "{\"versao\": \"\xC3\x28\"}", 0},
      {"com marca de ordem", kBom + json, 1},
      {"sem marca de ordem", json, 1},
      {"além do tamanho máximo", json + std::string(Manifesto::kMaiorTexto + 1 - json.size(), ' '), 0},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    PastaTemporaria pasta;
    pasta.Escrever("atualizacao/estado.json", caso.texto);
    EstadoDaPasta estado = Atualizador::LerEstado(pasta.Texto());
    EXPECT_EQ(estado.Arquivos.size(), caso.entradas);

    // Adding an entry makes the saved state differ from the loaded one. The exact comparison below
    // then also shows that nothing of the old text is left, such as the padding of the oversized
    // case.
    estado.Arquivos.insert_or_assign("b.bin", CarimboDe(1, 2, kShaVazio));
    Atualizador::GravarEstado(pasta.Texto(), estado);
    const std::string escrito = pasta.Ler("atualizacao/estado.json");
    EXPECT_EQ(escrito, JsonDoLauncher::Escrever(estado));
    EXPECT_FALSE(escrito.starts_with(kBom));
  }
}

TEST(EstadoDaPasta, PastaNoLugarDoArquivoDeEstadoLeVazioOuAusente) {
  PastaTemporaria pasta;
  // A folder takes the name of each state file, so the path exists but cannot be read as a file.
  // Both readers must report that as empty or absent, without throwing.
  fs::create_directories(pasta / "atualizacao/estado.json");
  fs::create_directories(pasta / "atualizacao/instalado.json");
  EXPECT_TRUE(Atualizador::LerEstado(pasta.Texto()).Arquivos.empty());
  EXPECT_FALSE(Atualizador::LerInstalado(pasta.Texto()));
}

TEST(EstadoDaPasta, InstaladoSoQuandoLeEValida) {
  const std::string json = Manifesto::ParaJson(ManifestoDe({"jogo.exe"}));
  // This path climbs out of the game folder. The manifest still serialises and parses, so the
  // refusal has to come from validation.
  Manifesto invalido = ManifestoDe({"../fora.exe"});
  struct Caso {
    const char* nome;
    std::string texto;
    bool presente;
  };
  // The two padded cases fix the limit as inclusive: kMaiorTexto bytes load, one byte more does
  // not. The padding is kMaiorTexto minus the JSON's own size, so the JSON must be shorter than
  // the limit. The broken case keeps just the first half of the text, which leaves its object
  // unclosed.
  const std::vector<Caso> casos = {
      {"válido", json, true},
      {"com marca de ordem", kBom + json, true},
      {"null", "null", false},
      {"vazio", "", false},
      {"quebrado", json.substr(0, json.size() / 2), false},
      {"não valida", Manifesto::ParaJson(invalido), false},
      {"no tamanho máximo", json + std::string(Manifesto::kMaiorTexto - json.size(), ' '), true},
      {"além do tamanho máximo", json + std::string(Manifesto::kMaiorTexto + 1 - json.size(), ' '), false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    PastaTemporaria pasta;
    pasta.Escrever("atualizacao/instalado.json", caso.texto);
    EXPECT_EQ(Atualizador::LerInstalado(pasta.Texto()).has_value(), caso.presente);
  }
}

TEST(EstadoDaPasta, SobraDeTmpESobrescritaPelaProximaGravacao) {
  PastaTemporaria pasta;
  // The leftover is far longer than the real output. A write that reused it without truncating
  // would leave a tail of x bytes and fail the comparison below.
  pasta.Escrever("atualizacao/estado.json.tmp", std::string(100'000, 'x'));
  pasta.Escrever("atualizacao/instalado.json.tmp", std::string(100'000, 'x'));
  EstadoDaPasta estado = EstadoCom("a.bin", CarimboDe(3, 4, kShaFalso));
  Manifesto manifesto = ManifestoDe({"a.bin"});
  Atualizador::GravarEstado(pasta.Texto(), estado);
  Atualizador::GravarInstalado(pasta.Texto(), manifesto);
  EXPECT_EQ(pasta.Ler("atualizacao/estado.json"), JsonDoLauncher::Escrever(estado));
  EXPECT_EQ(pasta.Ler("atualizacao/instalado.json"), Manifesto::ParaJson(manifesto));
  // The .tmp name must be free again after a successful write.
  EXPECT_FALSE(fs::exists(pasta / "atualizacao/estado.json.tmp"));
  EXPECT_FALSE(fs::exists(pasta / "atualizacao/instalado.json.tmp"));
}

TEST(EstadoDaPasta, FalhaAoGravarSobeEDeixaOAlvoComoEstava) {
  const EstadoDaPasta estado = EstadoCom("a.bin", CarimboDe(3, 4, kShaFalso));
  const Manifesto manifesto = ManifestoDe({"a.bin"});
  struct Caso {
    const char* nome;
    // Prepares the folder so that both GravarEstado and GravarInstalado must fail in it.
    std::function<void(const PastaTemporaria&)> estragar;
  };
  // In the first case a plain file holds the name of the state folder, so that folder cannot be
  // created. In the second the state folder is fine, but the temporary file cannot be opened.
  const std::vector<Caso> casos = {
      {"arquivo no lugar da pasta de estado", [](const PastaTemporaria& p) { p.Escrever("atualizacao", "antigo"); }},
      {"pasta no lugar do .tmp",
       [](const PastaTemporaria& p) {
         p.Escrever("atualizacao/estado.json", "antigo");
         p.Escrever("atualizacao/instalado.json", "antigo");
         // The inner x keeps the .tmp folder from being empty, so a plain remove cannot clear it
         // out of the way either.
         fs::create_directories(p / "atualizacao/estado.json.tmp/x");
         fs::create_directories(p / "atualizacao/instalado.json.tmp/x");
       }},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    PastaTemporaria pasta;
    caso.estragar(pasta);
    // Taken after the damage and before the writes, so the later comparison covers the old
    // targets, the blocking entries and any stray new file.
    const auto antes = Retrato(pasta);
    EXPECT_EQ(TipoDaFalha([&] { Atualizador::GravarEstado(pasta.Texto(), estado); }), TipoDeFalha::FalhaDeArquivo);
    EXPECT_EQ(TipoDaFalha([&] { Atualizador::GravarInstalado(pasta.Texto(), manifesto); }),
              TipoDeFalha::FalhaDeArquivo);
    EXPECT_EQ(Retrato(pasta), antes);
  }
}

// The cached hash is deliberately wrong for the file, so the returned value reveals its source:
// kShaFalso came from the cache, real came from reading the file.
TEST(EstadoDaPasta, ShaDeConfiaNoCacheSoComChaveTamanhoHoraEShaExatos) {
  const std::string conteudo = "conteúdo do arquivo";
  const std::string real = Sha256::De(conteudo);
  struct Caso {
    const char* nome;
    std::string chave;
    int64_t tamanho;      // relative to the file's
    int64_t ticks;        // relative to the file's
    std::optional<std::string> sha;
    bool verificar;
    bool serve;           // the cache answers without reading
  };
  // Each case after the first changes one condition of the matching entry, so a failure names the
  // check that broke. The ticks must be equal, not merely close: one more or one less forces a
  // read. The hash must have exactly 64 characters, so 63, 65, empty and null are all refused.
  const std::vector<Caso> casos = {
      {"tudo igual", "Dados/a.bin", 0, 0, kShaFalso, false, true},
      {"um tick a mais", "Dados/a.bin", 0, 1, kShaFalso, false, false},
      {"um tick a menos", "Dados/a.bin", 0, -1, kShaFalso, false, false},
      {"um byte a mais", "Dados/a.bin", 1, 0, kShaFalso, false, false},
      {"sha vazio", "Dados/a.bin", 0, 0, "", false, false},
      {"sha de 63 caracteres", "Dados/a.bin", 0, 0, kShaFalso.substr(1), false, false},
      {"sha de 65 caracteres", "Dados/a.bin", 0, 0, kShaFalso + "a", false, false},
      {"sha nulo", "Dados/a.bin", 0, 0, std::nullopt, false, false},
      {"chave só difere na caixa", "dados/A.bin", 0, 0, kShaFalso, false, false},
      {"verificar ignora o cache", "Dados/a.bin", 0, 0, kShaFalso, true, false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    PastaTemporaria pasta;
    pasta.Escrever("Dados/a.bin", conteudo);
    // Size and ticks are read back from disk after the write, because the stamp has to match what
    // the file system recorded. The case offsets are then added to them, so an offset of 1 gives
    // info.Ticks + 1.
    const InfoDeArquivo info = *Arquivos::Info((pasta / "Dados/a.bin").string());
    EstadoDaPasta estado =
        EstadoCom(caso.chave, CarimboDe(info.Tamanho + caso.tamanho, info.Ticks + caso.ticks, caso.sha));
    std::vector<int64_t> blocos;
    auto sha = Atualizador::ShaDe(pasta.Texto(), "Dados/a.bin", estado, caso.verificar,
                                  [&](int64_t n) { blocos.push_back(n); });
    ASSERT_TRUE(sha);
    // A cache hit must not report any bytes to the callback, and it leaves the entry count as it
    // was.
    if (caso.serve) {
      EXPECT_EQ(*sha, kShaFalso);
      EXPECT_TRUE(blocos.empty());
      EXPECT_EQ(estado.Arquivos.size(), 1u);
      continue;
    }
    EXPECT_EQ(*sha, real);
    // The content is far below one mebibyte, so the whole file arrives as one block.
    EXPECT_EQ(blocos, std::vector<int64_t>{int64_t(conteudo.size())});
    // After a read, ShaDe stores the file's real size, ticks and hash under the requested key, so
    // the next call can use the cache.
    const Carimbo& novo = estado.Arquivos.find("Dados/a.bin")->second;
    EXPECT_EQ(novo.Tamanho, info.Tamanho);
    EXPECT_EQ(novo.Ticks, info.Ticks);
    EXPECT_EQ(novo.Sha, real);
    // An entry under another spelling is another file's and stays.
    EXPECT_EQ(estado.Arquivos.size(), caso.chave == "Dados/a.bin" ? 1u : 2u);
  }
}

// The callback receives the size of each block read, so the sizes add up to the file size. The
// second ShaDe call passes verificar as true because the first has already stored a matching
// entry, which would otherwise answer without reading.
TEST(EstadoDaPasta, ShaDeLeEmBlocosDeUmMebibyte) {
  constexpr int64_t kMiB = 1 << 20;
  struct Caso {
    int64_t tamanho;
    std::vector<int64_t> blocos;
  };
  // The sizes sit around the block boundary. An empty file gives no callback, an exact mebibyte
  // gives one block with no empty one after it, and one byte more adds a block of 1. The last is
  // 2.5 MiB: 2 × 1,048,576 + 524,288 = 2,621,440.
  const std::vector<Caso> casos = {
      {0, {}},
      {1, {1}},
      {kMiB, {kMiB}},
      {kMiB + 1, {kMiB, 1}},
      {2'621'440, {kMiB, kMiB, 524'288}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.tamanho);
    PastaTemporaria pasta;
    const std::string conteudo = Aleatorio(size_t(caso.tamanho), uint64_t(caso.tamanho));
    pasta.Escrever("a.bin", conteudo);
    // The state starts empty, so the first call has to read the file even though verificar is
    // false.
    EstadoDaPasta estado;
    std::vector<int64_t> blocos;
    auto sha = Atualizador::ShaDe(pasta.Texto(), "a.bin", estado, false, [&](int64_t n) { blocos.push_back(n); });
    ASSERT_TRUE(sha);
    EXPECT_EQ(*sha, Sha256::De(conteudo));
    if (caso.tamanho == 0) {
      EXPECT_EQ(*sha, kShaVazio);
    }
    EXPECT_EQ(blocos, caso.blocos);
    const Carimbo& carimbo = estado.Arquivos.find("a.bin")->second;
    EXPECT_EQ(carimbo.Tamanho, caso.tamanho);
    EXPECT_EQ(carimbo.Ticks, Arquivos::Info((pasta / "a.bin").string())->Ticks);

    // Without a callback the result is the same.
    EXPECT_EQ(Atualizador::ShaDe(pasta.Texto(), "a.bin", estado, true, {}), sha);
  }
}

TEST(EstadoDaPasta, ShaDeSemArquivoDevolveAusenteENaoMexeNoCache) {
  PastaTemporaria pasta;
  fs::create_directories(pasta / "pasta.bin");
  // Three ways of having no file: the name is missing, the name belongs to a folder, and the
  // parent folder is missing.
  for (const char* relativo : {"falta.bin", "pasta.bin", "falta/dentro.bin"}) {
    SCOPED_TRACE(relativo);
    // An entry already exists under the same name, to show that an absent file neither removes nor
    // rewrites it.
    EstadoDaPasta estado = EstadoCom(relativo, CarimboDe(3, 4, kShaFalso));
    bool chamado = false;
    EXPECT_FALSE(Atualizador::ShaDe(pasta.Texto(), relativo, estado, true, [&](int64_t) { chamado = true; }));
    EXPECT_FALSE(chamado);
    ASSERT_EQ(estado.Arquivos.size(), 1u);
    EXPECT_EQ(estado.Arquivos.find(relativo)->second.Sha, kShaFalso);
  }
}

TEST(EstadoDaPasta, LimparApagaAsSobrasDosArquivosDoManifesto) {
  PastaTemporaria pasta;
  for (const char* sobra : {"a.bin.velho", "a.bin.novo", "Dados/b.bin.novo", "c.bin.novo", "a.bin"}) {
    pasta.Escrever(sobra, "x");
  }
#ifndef _WIN32  // on Windows "A.bin.velho" is a name of a.bin.velho itself
  pasta.Escrever("A.bin.velho", "x");
#endif
  Atualizador::Limpar(pasta.Texto(), nullptr);
  EXPECT_TRUE(fs::exists(pasta / "a.bin.velho"));

  const Manifesto manifesto = ManifestoDe({"a.bin", "Dados/b.bin", "falta/d.bin"});
  Atualizador::Limpar(pasta.Texto(), &manifesto);
  EXPECT_FALSE(fs::exists(pasta / "a.bin.velho"));
  EXPECT_FALSE(fs::exists(pasta / "a.bin.novo"));
  EXPECT_FALSE(fs::exists(pasta / "Dados/b.bin.novo"));
  // Only the listed files' own leftovers go.
  EXPECT_TRUE(fs::exists(pasta / "a.bin"));
  EXPECT_TRUE(fs::exists(pasta / "c.bin.novo"));
#ifndef _WIN32
  EXPECT_TRUE(fs::exists(pasta / "A.bin.velho"));
#endif
}

TEST(EstadoDaPasta, SemPermissaoLerDaVazioGravarEConferirFalhamELimparSegue) {
  PastaTemporaria pasta;
  // The unprivileged user must be able to enter the temporary folder, or every check below would
  // fail at this level instead of at the entry it is meant to test.
  fs::permissions(pasta.Caminho(), fs::perms::all);
  // State files that nobody else may read.
  pasta.Escrever("trancada/atualizacao/estado.json", JsonDoLauncher::Escrever(EstadoCom("a", CarimboDe(1, 1, kShaFalso))));
  pasta.Escrever("trancada/atualizacao/instalado.json", Manifesto::ParaJson(ManifestoDe({"a"})));
  for (const char* arquivo : {"estado.json", "instalado.json"}) {
    fs::permissions(pasta / "trancada/atualizacao" / arquivo, fs::perms::none);
  }
  fs::permissions(pasta / "trancada", fs::perms::all);
  // Others may list and enter this folder but not create files in it, so both writes are denied.
  fs::permissions(pasta / "trancada/atualizacao", fs::perms::owner_all | fs::perms::group_read |
                                                      fs::perms::group_exec | fs::perms::others_read |
                                                      fs::perms::others_exec);
  // In a sticky folder only a file's owner deletes it: the ".velho" made here
  // (by root) stays, the ".novo" made by the unprivileged user goes.
  fs::create_directories(pasta / "pegajosa");
  fs::permissions(pasta / "pegajosa", fs::perms::all | fs::perms::sticky_bit);
  pasta.Escrever("pegajosa/a.bin.velho", "x");
  fs::create_directories(pasta / "livre");
  fs::permissions(pasta / "livre", fs::perms::all);
  // A file that cannot be read, under an entry that no longer matches it.
  pasta.Escrever("fechado.bin", "abc");
  fs::permissions(pasta / "fechado.bin", fs::perms::none);
  // The size matches the three bytes of "abc", but ticks of 4 do not match the file's time. The
  // cache therefore cannot answer, and ShaDe has to open the file it may not read.
  const EstadoDaPasta antigo = EstadoCom("fechado.bin", CarimboDe(3, 4, kShaFalso));

  SemRoot([&] {
    const std::string trancada = (pasta / "trancada").string();
    EXPECT_TRUE(Atualizador::LerEstado(trancada).Arquivos.empty());
    EXPECT_FALSE(Atualizador::LerInstalado(trancada));
    EXPECT_EQ(TipoDaFalha([&] { Atualizador::GravarEstado(trancada, EstadoDaPasta{}); }), TipoDeFalha::AcessoNegado);
    EXPECT_EQ(TipoDaFalha([&] { Atualizador::GravarInstalado(trancada, ManifestoDe({"b"})); }),
              TipoDeFalha::AcessoNegado);

    // ShaDe may change the state it is given, so it works on a copy of the constant entry.
    EstadoDaPasta estado = antigo;
    EXPECT_EQ(TipoDaFalha([&] { Atualizador::ShaDe(pasta.Texto(), "fechado.bin", estado, false, {}); }),
              TipoDeFalha::AcessoNegado);
    // A failed read must leave the old entry in place, with its ticks still 4.
    EXPECT_EQ(estado.Arquivos.find("fechado.bin")->second.Ticks, 4);

    // Created inside the callback so that the unprivileged user owns these two files and may
    // delete them.
    EscreverArquivo(pasta / "pegajosa/a.bin.novo", "x");
    EscreverArquivo(pasta / "livre/b.bin.velho", "x");
    const Manifesto manifesto = ManifestoDe({"pegajosa/a.bin", "livre/b.bin"});
    // One deletion in the sticky folder is refused, yet the call must not throw. It has to go on
    // to the same file's .novo and then to the next manifest entry.
    Atualizador::Limpar(pasta.Texto(), &manifesto);
    EXPECT_TRUE(fs::exists(pasta / "pegajosa/a.bin.velho"));
    EXPECT_FALSE(fs::exists(pasta / "pegajosa/a.bin.novo"));
    EXPECT_FALSE(fs::exists(pasta / "livre/b.bin.velho"));
  });
  // A skip marked inside SemRoot does not end this function by itself, so the test has to return
  // here.
  if (testing::Test::IsSkipped()) return;
  // These files have no permission bits, so reading them relies on root rights being back after
  // SemRoot. The contents must be the ones written at the start, untouched by the denied writes.
  EXPECT_EQ(pasta.Ler("trancada/atualizacao/estado.json"),
            JsonDoLauncher::Escrever(EstadoCom("a", CarimboDe(1, 1, kShaFalso))));
  EXPECT_EQ(pasta.Ler("trancada/atualizacao/instalado.json"), Manifesto::ParaJson(ManifestoDe({"a"})));
}

}  // namespace
