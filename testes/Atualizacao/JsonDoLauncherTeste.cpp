#include "Atualizacao/JsonDoLauncher.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "apoio/VersaoAMao.hpp"

namespace {

const std::string kShaA(64, 'a');
const std::string kShaB(64, 'b');
const std::string kShaC = "3f" + std::string(62, 'c');

// The lines joined with CR LF, with no line break after the last one.
std::string Linhas(std::initializer_list<std::string_view> linhas) {
  std::string texto;
  for (auto linha : linhas) {
    if (!texto.empty()) texto += "\r\n";
    texto += linha;
  }
  return texto;
}

// ---- Writing ----

TEST(JsonDoLauncherEscrita, ManifestoPequenoByteAByte) {
  Manifesto manifesto;
  manifesto.Numero = 7;
  manifesto.Versao = "1.2";
  manifesto.Data = "";
  ArquivoDaVersao dados;
  dados.Caminho = "Dados/a\xC3\xA7\xC3\xA3o+&.txt";  // "Dados/ação+&.txt"
  dados.Tamanho = 9;
  dados.Sha = kShaA;
  dados.Pedacos.push_back(UmPedaco(kShaB, 5, 3));
  dados.Pedacos.push_back(UmPedaco(kShaC, 4));
  manifesto.Arquivos.push_back(dados);
  ArquivoDaVersao vazio;
  vazio.Caminho = "vazio.txt";
  vazio.Sha = kShaB;
  manifesto.Arquivos.push_back(vazio);

  const std::string esperado = Linhas({
      "{",
      "  \"formato\": 1,",
      "  \"jogo\": \"vendrale-online\",",
      "  \"numero\": 7,",
      "  \"versao\": \"1.2\",",
      "  \"data\": \"\",",
      "  \"arquivos\": [",
      "    {",
      "      \"caminho\": \"Dados/a\\u00E7\\u00E3o\\u002B\\u0026.txt\",",
      "      \"tamanho\": 9,",
      "      \"sha\": \"" + kShaA + "\",",
      "      \"pedacos\": [",
      "        {",
      "          \"sha\": \"" + kShaB + "\",",
      "          \"tamanho\": 5,",
      "          \"comprimido\": 3",
      "        },",
      "        {",
      "          \"sha\": \"" + kShaC + "\",",
      "          \"tamanho\": 4",
      "        }",
      "      ]",
      "    },",
      "    {",
      "      \"caminho\": \"vazio.txt\",",
      "      \"sha\": \"" + kShaB + "\",",
      "      \"pedacos\": []",
      "    }",
      "  ]",
      "}",
  });
  const std::string escrito = Manifesto::ParaJson(manifesto);
  EXPECT_EQ(escrito, esperado);
  EXPECT_FALSE(escrito.starts_with("\xEF\xBB\xBF"));
  EXPECT_TRUE(escrito.ends_with("]\r\n}"));

  // Read back and written again, the bytes do not change.
  auto lido = JsonDoLauncher::LerManifesto(escrito);
  ASSERT_TRUE(lido);
  EXPECT_EQ(Manifesto::ParaJson(*lido), esperado);
  EXPECT_EQ(lido->Arquivos[0].Pedacos[1].Comprimido, 0);
}

TEST(JsonDoLauncherEscrita, EscapesPorUnidadeUtf16) {
  struct Caso {
    std::string texto;
    std::string json;  // between the quotation marks
  };
  const std::vector<Caso> casos = {
      {"Az09 ~!#$%()*,-./:;=?@[]^_{|}", "Az09 ~!#$%()*,-./:;=?@[]^_{|}"},
      {"\xC3\xA7\xC3\xA3", "\\u00E7\\u00E3"},  // ç ã
      {"\"&'+<>`", "\\u0022\\u0026\\u0027\\u002B\\u003C\\u003E\\u0060"},
      {"\\", "\\\\"},
      {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
      {std::string("\0\x01\x0B\x1F", 4), "\\u0000\\u0001\\u000B\\u001F"},
      {"\x7F", "\\u007F"},
      {"\xE2\x82\xAC\xEF\xBF\xBF", "\\u20AC\\uFFFF"},          // € U+FFFF
      {"\xF0\x9F\x98\x80", "\\uD83D\\uDE00"},                  // U+1F600: two surrogates
      {"\xF4\x8F\xBF\xBF", "\\uDBFF\\uDFFF"},                  // U+10FFFF
      {"a\xFF" "b", "a\\uFFFDb"},                              // not UTF-8
      {"", ""},
  };
  for (const auto& caso : casos) {
    VersaoPublicada versao;
    versao.DoJogo.reset();
    versao.Data.reset();
    versao.ShaDoManifesto.reset();
    versao.Versao = caso.texto;
    EXPECT_EQ(JsonDoLauncher::Escrever(versao), Linhas({"{", "  \"versao\": \"" + caso.json + "\"", "}"}))
        << caso.json;
  }
}

TEST(JsonDoLauncherEscrita, PadroesAusenciasEVazios) {
  struct Caso {
    const char* nome;
    std::function<void(Manifesto&)> mudar;
    std::string esperado;
  };
  const std::vector<Caso> casos = {
      {"padrão do construtor", [](Manifesto&) {},
       Linhas({"{", "  \"formato\": 1,", "  \"jogo\": \"vendrale-online\",", "  \"versao\": \"\",",
               "  \"data\": \"\",", "  \"arquivos\": []", "}"})},
      {"zeros e ausências ficam de fora",
       [](Manifesto& m) {
         m.Formato = 0;
         m.DoJogo.reset();
         m.Versao.reset();
         m.Data.reset();
         m.Arquivos.TornarAusente();
       },
       "{}"},
      {"negativos e extremos",
       [](Manifesto& m) {
         m.Formato = -2147483647 - 1;
         m.DoJogo.reset();
         m.Numero = -9223372036854775807 - 1;
         m.Versao.reset();
         m.Data.reset();
         m.Arquivos.TornarAusente();
       },
       Linhas({"{", "  \"formato\": -2147483648,", "  \"numero\": -9223372036854775808", "}"})},
      {"elementos ausentes são null",
       [](Manifesto& m) {
         m.DoJogo.reset();
         m.Versao.reset();
         m.Data.reset();
         m.Arquivos.AdicionarAusente();
         ArquivoDaVersao arquivo;
         arquivo.Caminho.reset();
         arquivo.Sha.reset();
         arquivo.Pedacos.AdicionarAusente();
         Pedaco pedaco;
         pedaco.Sha.reset();
         arquivo.Pedacos.push_back(pedaco);
         m.Arquivos.push_back(arquivo);
         ArquivoDaVersao semPedacos;
         semPedacos.Caminho.reset();
         semPedacos.Sha.reset();
         semPedacos.Pedacos.TornarAusente();
         m.Arquivos.push_back(semPedacos);
       },
       Linhas({"{", "  \"formato\": 1,", "  \"arquivos\": [", "    null,", "    {", "      \"pedacos\": [",
               "        null,", "        {}", "      ]", "    },", "    {}", "  ]", "}"})},
  };
  for (const auto& caso : casos) {
    Manifesto manifesto;
    caso.mudar(manifesto);
    EXPECT_EQ(Manifesto::ParaJson(manifesto), caso.esperado) << caso.nome;
  }
}

TEST(JsonDoLauncherEscrita, EstadoDaPasta) {
  EstadoDaPasta estado;
  estado.Versao = "1.0";
  Carimbo completo;
  completo.Tamanho = 3;
  completo.Ticks = 638000000000000000;
  completo.Sha = kShaA;
  estado.Arquivos["B.txt"] = completo;
  Carimbo semData;  // Ticks 0: no "data"
  semData.Tamanho = 1;
  semData.Sha = "";
  estado.Arquivos["b.txt"] = semData;
  estado.Arquivos["\xC3\xA7"] = Carimbo();
  EXPECT_EQ(JsonDoLauncher::Escrever(estado), Linhas({
                                                   "{",
                                                   "  \"versao\": \"1.0\",",
                                                   "  \"arquivos\": {",
                                                   "    \"B.txt\": {",
                                                   "      \"tamanho\": 3,",
                                                   "      \"data\": 638000000000000000,",
                                                   "      \"sha\": \"" + kShaA + "\"",
                                                   "    },",
                                                   "    \"b.txt\": {",
                                                   "      \"tamanho\": 1,",
                                                   "      \"sha\": \"\"",
                                                   "    },",
                                                   "    \"\\u00E7\": {",
                                                   "      \"sha\": \"\"",
                                                   "    }",
                                                   "  }",
                                                   "}",
                                               }));

  EXPECT_EQ(JsonDoLauncher::Escrever(EstadoDaPasta()), Linhas({"{", "  \"versao\": \"\",", "  \"arquivos\": {}", "}"}));
  EstadoDaPasta ausente;
  ausente.Versao.reset();
  ausente.Arquivos.TornarAusente();
  EXPECT_EQ(JsonDoLauncher::Escrever(ausente), "{}");
}

TEST(JsonDoLauncherEscrita, VersaoPublicada) {
  VersaoPublicada versao;
  versao.Versao = "2.0";
  versao.Data = "2024-05-01";
  versao.ShaDoManifesto = kShaA;
  EXPECT_EQ(JsonDoLauncher::Escrever(versao),
            Linhas({"{", "  \"jogo\": \"vendrale-online\",", "  \"versao\": \"2.0\",",
                    "  \"data\": \"2024-05-01\",", "  \"manifesto\": \"" + kShaA + "\"", "}"}));
  versao.Data.reset();  // absent is left out, empty is written
  versao.Versao = "";
  EXPECT_EQ(JsonDoLauncher::Escrever(versao), Linhas({"{", "  \"jogo\": \"vendrale-online\",", "  \"versao\": \"\",",
                                                      "  \"manifesto\": \"" + kShaA + "\"", "}"}));
}

// ---- Reading ----

// `n` levels of nesting in all: the top object and n - 1 lists inside it.
std::string Aninhado(int n) {
  return "{\"outro\": " + std::string(n - 1, '[') + std::string(n - 1, ']') + ", \"numero\": 1}";
}

TEST(JsonDoLauncherLeitura, TextosRecusados) {
  // Refused by both readers: they break the JSON rules themselves.
  const std::vector<std::string> sintaxe = {
      // not exactly one JSON value with JSON white space around
      "", "  \r\n", "\xEF\xBB\xBF{}", "{} {}", "{}x", "\f{}", "{}\v", "\xC2\xA0{}", "{", "}",
      // top value neither object nor null
      "[]", "5", "\"x\"", "true", "false",
      // not JSON numbers
      "{\"numero\": 05}", "{\"numero\": +5}", "{\"numero\": 0x10}", "{\"numero\": NaN}",
      "{\"numero\": Infinity}", "{\"numero\": 1.}", "{\"numero\": .5}",
      // comments and trailing commas
      "{/* c */}", "{} // c", "{\"numero\": 5, // c\n\"versao\": \"\"}", "# c\n{}", "{\"numero\": 5,}",
      "{\"arquivos\": [{},]}", "{\"outro\": [1,], \"numero\": 1}",
      // other syntax
      "{'numero': 5}", "{numero: 5}", "{\"numero\" 5}", "{\"versao\": \"a\x01\"}", "{\"a\": tru}",
      // not UTF-8, unpaired surrogate escapes
      "{\"versao\": \"\xFF\"}", "{\"versao\": \"\xC3\"}", "{\"versao\": \"\\ud800\"}",
      "{\"versao\": \"\\udc00x\"}",
      // too deep, even inside an unknown member
      Aninhado(65), Aninhado(200),
      // numbers the library cannot hold, even inside an unknown member
      "{\"outro\": 18446744073709551616, \"numero\": 1}", "{\"outro\": -9223372036854775809, \"numero\": 1}",
      "{\"outro\": [1e400], \"numero\": 1}", "{\"outro\": {\"x\": -1e400}, \"numero\": 1}",
  };
  for (const auto& texto : sintaxe) {
    EXPECT_THROW(JsonDoLauncher::LerManifesto(texto), JsonDoLauncher::ErroDeLeitura) << texto;
    EXPECT_THROW(JsonDoLauncher::LerEstado(texto), JsonDoLauncher::ErroDeLeitura) << texto;
  }

  const std::vector<std::string> manifesto = {
      // integers: no quotes, fractions, exponents, booleans, or values out of range
      "{\"numero\": \"5\"}", "{\"numero\": 5.0}", "{\"numero\": 1e3}", "{\"numero\": 5E0}",
      "{\"numero\": -0.0}", "{\"numero\": true}", "{\"numero\": false}",
      "{\"numero\": 9223372036854775808}", "{\"numero\": 18446744073709551615}",
      "{\"numero\": -9223372036854775809}", "{\"formato\": 2147483648}", "{\"formato\": -2147483649}",
      "{\"arquivos\": [{\"pedacos\": [{\"tamanho\": 2147483648}]}]}",
      "{\"arquivos\": [{\"pedacos\": [{\"comprimido\": -2147483649}]}]}",
      "{\"arquivos\": [{\"pedacos\": [{\"tamanho\": \"5\"}]}]}",
      "{\"arquivos\": [{\"pedacos\": [{\"tamanho\": 5.0}]}]}", "{\"arquivos\": [{\"tamanho\": 1.5}]}",
      // null for an integer
      "{\"numero\": null}", "{\"formato\": null}", "{\"arquivos\": [{\"tamanho\": null}]}",
      "{\"arquivos\": [{\"pedacos\": [{\"comprimido\": null}]}]}",
      // wrong kinds
      "{\"jogo\": 5}", "{\"versao\": []}", "{\"data\": {}}", "{\"arquivos\": {}}", "{\"arquivos\": \"x\"}",
      "{\"arquivos\": [5]}", "{\"arquivos\": [[]]}", "{\"arquivos\": [\"a\"]}",
      "{\"arquivos\": [{\"pedacos\": {}}]}", "{\"arquivos\": [{\"pedacos\": [true]}]}",
      "{\"arquivos\": [{\"sha\": true}]}",
      // the first of two values breaks a rule
      "{\"numero\": \"x\", \"numero\": 5}",
  };
  for (const auto& texto : manifesto) {
    EXPECT_THROW(JsonDoLauncher::LerManifesto(texto), JsonDoLauncher::ErroDeLeitura) << texto;
  }
}

TEST(JsonDoLauncherLeitura, TextosAceitos) {
  struct Caso {
    std::string texto;
    std::function<void(const Manifesto&)> conferir;
  };
  const std::vector<Caso> casos = {
      {"{\"numero\": 5}",
       [](const Manifesto& m) {
         EXPECT_EQ(m.Formato, 1);
         EXPECT_EQ(m.DoJogo, "vendrale-online");
         EXPECT_EQ(m.Numero, 5);
         EXPECT_EQ(m.Versao, "");
         EXPECT_EQ(m.Data, "");
         EXPECT_FALSE(m.Arquivos.Ausente());
         EXPECT_TRUE(m.Arquivos.empty());
       }},
      {"{}", [](const Manifesto& m) { EXPECT_EQ(m.Numero, 0); }},
      {"{\"Numero\": 5, \"FORMATO\": 2, \"Jogo\": \"x\"}",
       [](const Manifesto& m) {
         EXPECT_EQ(m.Numero, 0);
         EXPECT_EQ(m.Formato, 1);
         EXPECT_EQ(m.DoJogo, "vendrale-online");
       }},
      {" \t\r\n{\"numero\": 5} \t\r\n", [](const Manifesto& m) { EXPECT_EQ(m.Numero, 5); }},
      {"{\"n\\u0075mero\": 5}", [](const Manifesto& m) { EXPECT_EQ(m.Numero, 5); }},
      {"{\"numero\": -0}", [](const Manifesto& m) { EXPECT_EQ(m.Numero, 0); }},
      {"{\"numero\": 9223372036854775807, \"formato\": 2147483647}",
       [](const Manifesto& m) {
         EXPECT_EQ(m.Numero, INT64_MAX);
         EXPECT_EQ(m.Formato, INT32_MAX);
       }},
      {"{\"numero\": -9223372036854775808, \"formato\": -2147483648}",
       [](const Manifesto& m) {
         EXPECT_EQ(m.Numero, INT64_MIN);
         EXPECT_EQ(m.Formato, INT32_MIN);
       }},
      {"{\"numero\": 1, \"numero\": 2}", [](const Manifesto& m) { EXPECT_EQ(m.Numero, 2); }},
      {"{\"arquivos\": [{\"caminho\": \"a\"}], \"arquivos\": []}",
       [](const Manifesto& m) { EXPECT_TRUE(m.Arquivos.empty()); }},
      {"{\"outro\": {\"a\": [1, null, {\"b\": 1.5e3}], \"c\": \"x\", \"d\": true}, \"x\": 5.0, \"y\": null, "
       "\"z\": 18446744073709551615, \"numero\": 3}",
       [](const Manifesto& m) { EXPECT_EQ(m.Numero, 3); }},
      {"{\"versao\": \"\\u00e7\\u00E3\\ud83d\\ude00\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0000\"}",
       [](const Manifesto& m) {
         EXPECT_EQ(m.Versao, std::string("\xC3\xA7\xC3\xA3\xF0\x9F\x98\x80\"\\/\b\f\n\r\t\0", 17));
       }},
      {"{\"versao\": null, \"data\": null, \"jogo\": null}",
       [](const Manifesto& m) {
         EXPECT_FALSE(m.Versao);
         EXPECT_FALSE(m.Data);
         EXPECT_FALSE(m.DoJogo);
         // Written again, the absent texts are left out.
         EXPECT_EQ(Manifesto::ParaJson(m), "{\r\n  \"formato\": 1,\r\n  \"arquivos\": []\r\n}");
       }},
      {"{\"arquivos\": null}", [](const Manifesto& m) { EXPECT_TRUE(m.Arquivos.Ausente()); }},
      {"{\"arquivos\": [null, {\"caminho\": null, \"sha\": null, \"pedacos\": [null, {\"sha\": null}]}, "
       "{\"pedacos\": null}]}",
       [](const Manifesto& m) {
         ASSERT_EQ(m.Arquivos.size(), 3u);
         EXPECT_TRUE(m.Arquivos.ElementoAusente(0));
         EXPECT_FALSE(m.Arquivos.ElementoAusente(1));
         const auto& arquivo = m.Arquivos[1];
         EXPECT_FALSE(arquivo.Caminho);
         EXPECT_FALSE(arquivo.Sha);
         ASSERT_EQ(arquivo.Pedacos.size(), 2u);
         EXPECT_TRUE(arquivo.Pedacos.ElementoAusente(0));
         EXPECT_FALSE(arquivo.Pedacos[1].Sha);
         EXPECT_TRUE(m.Arquivos[2].Pedacos.Ausente());
       }},
      {Aninhado(64), [](const Manifesto& m) { EXPECT_EQ(m.Numero, 1); }},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.texto);
    std::optional<Manifesto> lido;
    ASSERT_NO_THROW(lido = JsonDoLauncher::LerManifesto(caso.texto));
    ASSERT_TRUE(lido);
    caso.conferir(*lido);
  }
}

TEST(JsonDoLauncherLeitura, NullNoTopoNaoEhRegistro) {
  for (std::string texto : {"null", " \r\nnull\t"}) {
    EXPECT_FALSE(JsonDoLauncher::LerManifesto(texto)) << texto;
    EXPECT_FALSE(JsonDoLauncher::LerEstado(texto)) << texto;
  }
}

TEST(JsonDoLauncherLeitura, EstadoDaPasta) {
  struct Caso {
    std::string arquivos;  // the value of "arquivos"
    std::function<void(const Mapa<Carimbo>&)> conferir;
  };
  const std::vector<Caso> casos = {
      {"{\"a.txt\": {\"tamanho\": 3, \"data\": 42, \"sha\": \"x\", \"ticks\": 7}}",
       [](const Mapa<Carimbo>& m) {
         ASSERT_EQ(m.size(), 1u);
         const Carimbo& c = m.find("a.txt")->second;
         EXPECT_EQ(c.Tamanho, 3);
         EXPECT_EQ(c.Ticks, 42);
         EXPECT_EQ(c.Sha, "x");
       }},
      // keys are exact: letter case and composed/decomposed forms differ
      {"{\"A.txt\": {}, \"a.txt\": {\"tamanho\": 1}, \"\\u00e7\": {}, \"c\\u0327\": {}}",
       [](const Mapa<Carimbo>& m) {
         EXPECT_EQ(m.size(), 4u);
         EXPECT_EQ(m.find("A.txt")->second.Tamanho, 0);
         EXPECT_EQ(m.find("a.txt")->second.Tamanho, 1);
         EXPECT_TRUE(m.contains("\xC3\xA7"));
         EXPECT_TRUE(m.contains("c\xCC\xA7"));
       }},
      {"{\"a\": {\"tamanho\": 1}, \"a\": {\"tamanho\": 2}}",
       [](const Mapa<Carimbo>& m) {
         ASSERT_EQ(m.size(), 1u);
         EXPECT_EQ(m.find("a")->second.Tamanho, 2);
       }},
      // null entries are dropped; a later null also drops the earlier entry
      {"{\"a\": null, \"b\": {\"tamanho\": 1}, \"b\": null, \"c\": null, \"c\": {\"tamanho\": 3}}",
       [](const Mapa<Carimbo>& m) {
         ASSERT_EQ(m.size(), 1u);
         EXPECT_EQ(m.find("c")->second.Tamanho, 3);
       }},
      {"{\"a\": {\"sha\": null}}", [](const Mapa<Carimbo>& m) { EXPECT_FALSE(m.find("a")->second.Sha); }},
      {"{}",
       [](const Mapa<Carimbo>& m) {
         EXPECT_TRUE(m.empty());
         EXPECT_FALSE(m.Ausente());
       }},
      {"null", [](const Mapa<Carimbo>& m) { EXPECT_TRUE(m.Ausente()); }},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.arquivos);
    std::optional<EstadoDaPasta> lido;
    ASSERT_NO_THROW(lido = JsonDoLauncher::LerEstado("{\"versao\": \"1\", \"arquivos\": " + caso.arquivos + "}"));
    ASSERT_TRUE(lido);
    EXPECT_EQ(lido->Versao, "1");
    caso.conferir(lido->Arquivos);
  }

  for (std::string texto : {"{\"arquivos\": []}", "{\"arquivos\": {\"a\": []}}", "{\"arquivos\": {\"a\": 5}}",
                            "{\"arquivos\": {\"a\": {\"tamanho\": \"1\"}}}", "{\"arquivos\": {\"a\": {\"data\": 1.0}}}",
                            "{\"arquivos\": {\"a\": {\"data\": null}}}", "{\"versao\": 1}"}) {
    EXPECT_THROW(JsonDoLauncher::LerEstado(texto), JsonDoLauncher::ErroDeLeitura) << texto;
  }

  auto ausentes = JsonDoLauncher::LerEstado("{\"versao\": null, \"arquivos\": null}");
  ASSERT_TRUE(ausentes);
  EXPECT_EQ(JsonDoLauncher::Escrever(*ausentes), "{}");
}

}  // namespace
