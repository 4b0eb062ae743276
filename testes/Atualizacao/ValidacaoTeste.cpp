#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Atualizacao/Manifesto.hpp"
#include "apoio/VersaoAMao.hpp"

namespace {

// Each is 64 lowercase hex digits, the form ShaValido accepts. They differ so that a file and its
// chunks don't share a hash by accident.
const std::string kSha1(64, '1');
const std::string kSha2(64, '2');
const std::string kSha3(64, '3');

// A chunk of this size whose hash does not matter here.
Pedaco DeTamanho(int32_t tamanho, int32_t comprimido = 0, std::string sha = kSha2) {
  return UmPedaco(std::move(sha), tamanho, comprimido);
}

ArquivoDaVersao UmArquivo(std::string caminho, std::vector<Pedaco> pedacos = {}) {
  ArquivoDaVersao arquivo;
  arquivo.Caminho = std::move(caminho);
  arquivo.Sha = kSha1;
  for (auto& pedaco : pedacos) {
    // The file's size is the sum of its chunks, which the manifest check demands. A case that
    // edits either side afterwards has to update the other, unless the mismatch is what it tests.
    arquivo.Tamanho += pedaco.Tamanho;
    arquivo.Pedacos.push_back(pedaco);
  }
  return arquivo;
}

// A valid manifest: a large file of two chunks (one compressed) and an empty file.
Manifesto Valido() {
  Manifesto manifesto;
  manifesto.Numero = 3;
  manifesto.Versao = "1.0";
  manifesto.Arquivos.push_back(UmArquivo("Jogo/Tessarine.exe", {DeTamanho(4194304), DeTamanho(100, 90, kSha3)}));
  manifesto.Arquivos.push_back(UmArquivo("vazio.txt"));
  return manifesto;
}

// Through the manifest's own JSON form, as every manifest arrives. Members that
// are absent or 0 are left out of it and read back as their defaults, so those
// cases are given as texts below.
bool Aceito(const Manifesto& manifesto) { return Manifesto::DeJson(Manifesto::ParaJson(manifesto)).has_value(); }

// One row of a table: an edit made in place on a fresh valid manifest, and whether the result must
// still be accepted. `nome` is what a failure prints.
struct Mudanca {
  const char* nome;
  std::function<void(Manifesto&)> mudar;
  bool valido;
};

void Conferir(const std::vector<Mudanca>& casos) {
  for (const auto& caso : casos) {
    // Built anew for each row, so an edit can't leak into the next one. A refusal therefore comes
    // from that row's change alone, given that the unchanged manifest is accepted.
    Manifesto manifesto = Valido();
    caso.mudar(manifesto);
    EXPECT_EQ(Aceito(manifesto), caso.valido) << caso.nome;
  }
}

// The only file holds one chunk of `tamanho` bytes stored in `comprimido` bytes.
std::function<void(Manifesto&)> SoUmPedaco(int32_t tamanho, int32_t comprimido) {
  return [=](Manifesto& m) {
    m.Arquivos.clear();
    m.Arquivos.push_back(UmArquivo("a.bin", {DeTamanho(tamanho, comprimido)}));
  };
}

TEST(Validacao, CabecalhoDoManifesto) {
  // The game's name must match exactly, in case and in spaces, while version and date are free
  // text that may be empty or absent. The publication number starts at 1. A number of 0 is left
  // out of the JSON and comes back as the default, which is refused too. A manifest without files
  // is valid.
  Conferir({
      {"válido", [](Manifesto&) {}, true},
      {"sem arquivos", [](Manifesto& m) { m.Arquivos.clear(); }, true},
      {"formato 2", [](Manifesto& m) { m.Formato = 2; }, false},
      {"jogo em maiúsculas", [](Manifesto& m) { m.DoJogo = "VENDRALE-ONLINE"; }, false},
      {"jogo com espaço", [](Manifesto& m) { m.DoJogo = "vendrale-online "; }, false},
      {"numero 0", [](Manifesto& m) { m.Numero = 0; }, false},
      {"numero negativo", [](Manifesto& m) { m.Numero = -1; }, false},
      {"numero 1", [](Manifesto& m) { m.Numero = 1; }, true},
      {"versao e data ausentes", [](Manifesto& m) { m.Versao.reset(), m.Data.reset(); }, true},
      {"versao e data vazias", [](Manifesto& m) { m.Versao = "", m.Data = ""; }, true},
  });
}

TEST(Validacao, TamanhosDosPedacosEDosArquivos) {
  Conferir({
      {"pedaço de 4 MiB", SoUmPedaco(4194304, 0), true},
      {"pedaço de 4 MiB + 1", SoUmPedaco(4194305, 0), false},
      {"pedaço de 1 byte", SoUmPedaco(1, 0), true},
      {"pedaço de 0 bytes", SoUmPedaco(0, 0), false},
      {"pedaço negativo", SoUmPedaco(-1, 0), false},
      {"comprimido no limite de 4 MiB", SoUmPedaco(4194304, 4301783), true},
      {"comprimido acima do limite de 4 MiB", SoUmPedaco(4194304, 4301784), false},
      {"comprimido no limite de 1 byte", SoUmPedaco(1, 65537), true},
      {"comprimido acima do limite de 1 byte", SoUmPedaco(1, 65538), false},
      {"comprimido no limite de 99 bytes", SoUmPedaco(99, 65635), true},
      {"comprimido acima do limite de 99 bytes", SoUmPedaco(99, 65636), false},
      {"comprimido no limite de 100 bytes", SoUmPedaco(100, 65637), true},
      {"comprimido acima do limite de 100 bytes", SoUmPedaco(100, 65638), false},
      {"comprimido negativo", SoUmPedaco(100, -1), false},
      {"soma um byte abaixo", [](Manifesto& m) { m.Arquivos[0].Tamanho += 1; }, false},
      {"soma um byte acima", [](Manifesto& m) { m.Arquivos[0].Tamanho -= 1; }, false},
      {"arquivo vazio com um pedaço", [](Manifesto& m) { m.Arquivos[1].Pedacos.push_back(DeTamanho(1)); }, false},
      {"arquivo de tamanho negativo", [](Manifesto& m) { m.Arquivos[1].Tamanho = -1; }, false},
      {"o mesmo pedaço duas vezes", [](Manifesto& m) {
         m.Arquivos[0].Pedacos.push_back(m.Arquivos[0].Pedacos[0]);
         m.Arquivos[0].Tamanho += 4194304;
       }, true},
  });
}

TEST(Validacao, HashesECaminhos) {
  // Two paths collide when they are equal after case folding, when one is the other plus .novo or
  // .velho, or when one is a folder on the way to the other. The rows put the colliding file both
  // before and after its partner, because the answer must not depend on the order of the list.
  // Near misses such as .novos, Jogo.txt or the same name in another folder must stay valid, so a
  // plain prefix comparison won't do.
  Conferir({
      {"sha do arquivo em maiúsculas", [](Manifesto& m) { m.Arquivos[0].Sha = std::string(64, 'A'); }, false},
      {"sha do pedaço curto", [](Manifesto& m) { m.Arquivos[0].Pedacos[1].Sha = std::string(63, 'a'); }, false},
      {"caminho inseguro", [](Manifesto& m) { m.Arquivos[1].Caminho = "../fora.txt"; }, false},
      {"caminho repetido", [](Manifesto& m) { m.Arquivos[1].Caminho = "Jogo/Tessarine.exe"; }, false},
      {"caminhos que diferem na caixa", [](Manifesto& m) { m.Arquivos[1].Caminho = "jogo/TESSARINE.EXE"; }, false},
      {"caixa fora do ASCII",
       [](Manifesto& m) {
         // The two names differ in the case of letters outside ASCII, so folding only A to Z would
         // miss the collision.
         m.Arquivos[0].Caminho = "a\xC3\xA7\xC3\xA3o.txt";  // ação.txt
         m.Arquivos[1].Caminho = "A\xC3\x87\xC3\x83O.TXT";  // AÇÃO.TXT
       },
       false},
      {"caixa simples: ß não vira SS",
       [](Manifesto& m) {
         // Folding maps one character to one character. Full folding would turn ß into "ss" and
         // make these two names collide.
         m.Arquivos[0].Caminho = "\xC3\x9F.txt";
         m.Arquivos[1].Caminho = "SS.txt";
       },
       true},
      {"caminhos que diferem num acento", [](Manifesto& m) { m.Arquivos[1].Caminho = "Jogo/Tessar\xC3\xADne.exe"; },
       true},
      // A file listed under the name of another one's new or old copy.
      {".novo depois do arquivo", [](Manifesto& m) { m.Arquivos[1].Caminho = "Jogo/Tessarine.exe.novo"; }, false},
      {".novo antes do arquivo", [](Manifesto& m) { m.Arquivos[0].Caminho = "vazio.txt.novo"; }, false},
      {".velho depois do arquivo", [](Manifesto& m) { m.Arquivos[1].Caminho = "Jogo/Tessarine.exe.velho"; },
       false},
      {".velho antes do arquivo", [](Manifesto& m) { m.Arquivos[0].Caminho = "vazio.txt.velho"; }, false},
      {".velho noutra caixa", [](Manifesto& m) { m.Arquivos[1].Caminho = "JOGO/tessarine.EXE.Velho"; }, false},
      {".novo sem o arquivo", [](Manifesto& m) { m.Arquivos[1].Caminho = "Jogo/Outro.exe.novo"; }, true},
      {"nome que só começa como .novo", [](Manifesto& m) { m.Arquivos[1].Caminho = "Jogo/Tessarine.exe.novos"; },
       true},
      {".novo de outra pasta", [](Manifesto& m) { m.Arquivos[1].Caminho = "Tessarine.exe.novo"; }, true},
      // A file and a folder under one path, or a folder under a file's copy.
      {"pasta com o caminho de um arquivo", [](Manifesto& m) { m.Arquivos[1].Caminho = "Jogo/Tessarine.exe/x"; },
       false},
      {"pasta antes do arquivo", [](Manifesto& m) { m.Arquivos[0].Caminho = "vazio.txt/a/b"; }, false},
      {"arquivo com o caminho de uma pasta noutra caixa", [](Manifesto& m) { m.Arquivos[1].Caminho = "JOGO"; },
       false},
      {"pasta com o nome do .novo de um arquivo",
       [](Manifesto& m) { m.Arquivos[1].Caminho = "Jogo/Tessarine.exe.novo/x"; }, false},
      {"pasta com o nome do .velho noutra caixa", [](Manifesto& m) { m.Arquivos[0].Caminho = "VAZIO.txt.Velho/a"; },
       false},
      {"arquivo que só começa como a pasta", [](Manifesto& m) { m.Arquivos[1].Caminho = "Jogo.txt"; }, true},
      {"pasta com o nome de um arquivo de outra pasta",
       [](Manifesto& m) { m.Arquivos[1].Caminho = "Tessarine.exe/x"; }, true},
  });
}

TEST(Validacao, TextosDoManifesto) {
  // Has no "tamanho", which then reads as 0 and agrees with the empty chunk list.
  const std::string arquivo = "{\"caminho\": \"a\", \"sha\": \"" + kSha1 + "\", \"pedacos\": []}";
  struct Caso {
    std::string texto;
    bool valido;
  };
  // An absent member takes its default, but null is accepted only for "versao" and "data". So a
  // file without "pedacos" passes, while "pedacos": null is refused. A byte order mark, a trailing
  // comma and a number sent as text are refused as well. The last row passes its length
  // explicitly, since a plain literal would end at the zero byte and repeat the empty text.
  const std::vector<Caso> casos = {
      {"{\"numero\": 1}", true},  // "formato" and "jogo" from the defaults
      {"{\"numero\": 1, \"arquivos\": [" + arquivo + "]}", true},
      {"{\"numero\": 1, \"versao\": null, \"data\": null}", true},
      {"\xEF\xBB\xBF{\"numero\": 1}", false},
      {"{\"numero\": 1, \"formato\": 0}", false},
      {"{\"numero\": 1, \"formato\": 1, \"jogo\": \"vendrale-online\"}", true},
      {"{\"numero\": 1, \"jogo\": \"Vendrale-online\"}", false},
      {"{\"numero\": 1, \"jogo\": null}", false},
      {"{\"numero\": 0}", false},
      {"{}", false},
      {"{\"numero\": 1, \"arquivos\": null}", false},
      {"{\"numero\": 1, \"arquivos\": [null]}", false},
      {"{\"numero\": 1, \"arquivos\": [{\"caminho\": \"a\", \"sha\": null, \"pedacos\": []}]}", false},
      {"{\"numero\": 1, \"arquivos\": [{\"caminho\": null, \"sha\": \"" + kSha1 + "\", \"pedacos\": []}]}", false},
      {"{\"numero\": 1, \"arquivos\": [{\"caminho\": \"a\", \"tamanho\": 1, \"sha\": \"" + kSha1 +
           "\", \"pedacos\": [{\"sha\": null, \"tamanho\": 1}]}]}",
       false},
      {"{\"numero\": 1, \"arquivos\": [{\"caminho\": \"a\", \"tamanho\": 1, \"sha\": \"" + kSha1 +
           "\", \"pedacos\": [{\"sha\": \"" + kSha2 + "\", \"tamanho\": 1}]}]}",
       true},
      {"{\"numero\": 1, \"arquivos\": [{\"caminho\": \"a\", \"sha\": \"" + kSha1 + "\"}]}", true},
      {"{\"numero\": 1, \"arquivos\": [{\"caminho\": \"a\", \"sha\": \"" + kSha1 + "\", \"pedacos\": null}]}", false},
      {"{\"numero\": 1, \"arquivos\": [{\"caminho\": \"a\", \"sha\": \"" + kSha1 + "\", \"pedacos\": [null]}]}", false},
      {"{\"numero\": \"1\"}", false},
      {"{\"numero\": 1, \"outro\": 18446744073709551616}", false},  // the library refuses the number
      {"{\"numero\": 1,}", false},
      {"null", false},
      {"", false},
      {"[]", false},
      {std::string("\0", 1), false},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(Manifesto::DeJson(caso.texto).has_value(), caso.valido) << caso.texto;
  }
}

TEST(Validacao, Seguro) {
  struct Caso {
    std::optional<std::string> caminho;
    bool seguro;
  };
  // Folder separators are '/' alone, and no part may be empty, ".", "..", a device name, or end in
  // a dot or an ordinary space. "atualizacao" is refused in any case as the first part, but
  // allowed deeper down, as in "x/atualizacao/y". Literals such as "a\x01" "b" are split because a
  // hex escape would otherwise swallow the following b as another digit.
  const std::vector<Caso> casos = {
      {"a", true},
      {"Jogo/dados/c.txt", true},
      {"x/atualizacao/y", true},
      {"atualizacao.txt", true},
      {"atualizacaox/a", true},
      {" a/ b", true},
      {"a b", true},
      {".config/x", true},
      {"a\xC3\xA7\xC3\xA3o/\xC3\xA7.txt", true},
      {"a\x7F", true},
      {"a\xC2\xA0", true},  // ends with a no-break space, not U+0020
      {"COM0/LPT10", true},
      {"a.b.c", true},
      {std::nullopt, false},
      {"", false},
      {" ", false},
      {"\t\r\n", false},
      {"\xE3\x80\x80", false},          // ideographic space
      {"\xC2\xA0 \xE2\x80\xA8", false},  // no-break space, line separator
      {"a:b", false},
      {"C:/x", false},
      {"a\\b", false},
      {"/a", false},
      {"a//b", false},
      {"a/", false},
      {"atualizacao", false},
      {"atualizacao/x", false},
      {"AtualizacaO/x", false},
      {".", false},
      {"./a", false},
      {"a/./b", false},
      {"../a", false},
      {"a/..", false},
      {"a.", false},
      {"a/b.", false},
      {"a ", false},
      {"a /b", false},
      {"CON", false},
      {"dir/nul.txt", false},
      {"com1", false},
      {"a\x01" "b", false},
      {"a\x1F", false},
      {std::string("a\0b", 3), false},
      {"a\"b", false},
      {"a*b", false},
      {"a<b", false},
      {"a>b", false},
      {"a?b", false},
      {"a|b", false},
      // Only valid UTF-8 names a file.
      {"\xEF\xBF\xBD.txt", true},  // U+FFFD itself
      {"\xF0\x9F\x98\x80/a", true},
      {"a\xFF", false},
      {"a/\x80" "b", false},            // a lone continuation byte
      {"\xC3", false},                  // cut short
      {"\xC3(", false},
      {"\xC0\xAF", false},              // '/' in an overlong form
      {"\xE0\x80\xAE", false},          // '.' in an overlong form
      {"\xED\xA0\x80.txt", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},      // beyond U+10FFFF
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(Manifesto::Seguro(caso.caminho), caso.seguro) << caso.caminho.value_or("(ausente)");
  }
}

TEST(Validacao, Reservado) {
  // What counts is the text before the first dot, without its trailing spaces and in any case:
  // "COM5 .x" is judged as "COM5".
  for (const char* nome : {"CON", "con", "Con", "PRN", "prn", "AUX", "aux", "NUL", "nul", "nul.txt", "CON.tar.gz",
                           "CON .txt", "CON  ", "COM1", "com9", "LPT1", "lpt9.txt", "COM5 .x", "Lpt3"}) {
    EXPECT_TRUE(Manifesto::Reservado(nome)) << nome;
  }
  // COM and LPT need exactly one ASCII digit from 1 to 9. The rows with bytes above ASCII end in a
  // superscript, an Arabic and a fullwidth one, which don't count as digits. A leading space or
  // dot also makes the name an ordinary one.
  for (const char* nome : {"COM0", "LPT0", "COM10", "LPT12", "COM", "LPT", "CONX", "CONSOLE", " CON", "xCON",
                           "CON1", "AUX_", "", ".CON", "COM\xC2\xB9", "COM\xD9\xA1", "COM\xEF\xBC\x91", "LPTa"}) {
    EXPECT_FALSE(Manifesto::Reservado(nome)) << nome;
  }
}

TEST(Validacao, ShaValido) {
  // 16 + 48 = 64 characters, covering every digit that is allowed. The bad variants below change
  // one character or the length by one.
  const std::string bom = "0123456789abcdef" + std::string(48, 'f');
  struct Caso {
    std::optional<std::string> sha;
    bool valido;
  };
  std::string maiuscula = bom;
  // Index 10 holds 'a', so this is still the same hex value and only its case is wrong.
  maiuscula[10] = 'A';
  std::string comG = bom;
  // The last position and the first letter past 'f', which catches a loop that stops early or a
  // range that is one too wide.
  comG[63] = 'g';
  std::string comEspaco = bom;
  comEspaco[0] = ' ';
  const std::vector<Caso> casos = {
      {bom, true},
      {maiuscula, false},
      {comG, false},
      {comEspaco, false},
      {bom.substr(1), false},
      {bom + "0", false},
      {"", false},
      {std::nullopt, false},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(Manifesto::ShaValido(caso.sha), caso.valido) << caso.sha.value_or("(ausente)");
  }
}

}  // namespace
