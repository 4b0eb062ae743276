#include "Tela/Textos.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Nucleo/Tamanho.hpp"
#include "Nucleo/TextosDoTrabalho.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Pastas.hpp"
#include "Plataforma/Texto.hpp"
#include "apoio/PastaTemporaria.hpp"
#include "apoio/SemRoot.hpp"
#include "apoio/VariavelDeAmbiente.hpp"

namespace fs = std::filesystem;

namespace {

std::string U8(std::u16string_view texto) { return Texto::Utf8(texto); }
std::u16string U16(std::string_view texto) { return Texto::Utf16(texto); }

std::set<std::string> NomesEm(const fs::path& pasta) {
  std::set<std::string> nomes;
  for (const auto& entrada : fs::directory_iterator(pasta)) nomes.insert(entrada.path().filename().string());
  return nomes;
}

// The language is process-wide: every test starts from Portuguese, with the
// log and the settings folder in a folder of its own and no TESS_IDIOMA.
class TextosTeste : public ::testing::Test {
 protected:
  void SetUp() override { Textos::Reiniciar(); }

  // A log that was never created reads as empty, so comparing with "" means that nothing was
  // logged.
  std::string Log() const {
    const fs::path caminho = pasta / "Ember Loom Launcher.log";
    return fs::exists(caminho) ? LerArquivo(caminho) : "";
  }

  PastaTemporaria pasta;
  VariavelDeAmbiente tmpdir{kVariavelDaPastaTemporaria, pasta.Texto()};
  VariavelDeAmbiente salvos{"TESS_SALVOS", (pasta / "salvos").string()};
  VariavelDeAmbiente idioma{"TESS_IDIOMA", std::nullopt};
  const fs::path opcoes = pasta / "salvos" / "configuracoes.txt";
};

// The "{n}" placeholders of a text, in order.
std::multiset<std::u16string> Marcas(std::u16string_view texto) {
  // A multiset compares which marks there are and how often, not where they stand: a translation
  // may put {1} before {0}, but may not lose or repeat one.
  std::multiset<std::u16string> marcas;
  // Adding to i, rather than subtracting from the unsigned size, keeps texts shorter than three
  // units out of the loop. Only one digit is recognised, so "{10}" would not count as a mark.
  for (size_t i = 0; i + 2 < texto.size(); ++i) {
    if (texto[i] == u'{' && texto[i + 1] >= u'0' && texto[i + 1] <= u'9' && texto[i + 2] == u'}') {
      marcas.emplace(texto.substr(i, 3));
    }
  }
  return marcas;
}

size_t Quantos(std::u16string_view texto, char16_t letra) { return std::count(texto.begin(), texto.end(), letra); }

// A plain TEST, not the fixture: SetUp would call Usar, and the state before any choice could no
// longer be seen. The threadsafe style runs the test again in a new process, where no earlier test
// has changed the language.
TEST(TextosAntesDeEscolher, ComecaEmPortugues) {
  // A fresh process, whatever ran before in this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child's answer comes back only as its exit code: 0 when all five conditions hold, 1 when
  // one fails. The empty pattern puts no condition on what it prints.
  EXPECT_EXIT(
      {
        const bool certo = Textos::Idioma() == "pt-BR" && Textos::Coluna() == -1 &&
                           Textos::T(u"Pausar") == u"Pausar" && Textos::FonteDoCorpo() == "segoe" &&
                           Textos::LetrasDoIdioma().empty();
        std::exit(certo ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(TextosTeste, CadaIdiomaComSeuNomeColunaFonteEUnidades) {
  const struct {
    std::string codigo, nome;
    // The index into a row's Traducoes. Portuguese has -1 because its text is the key itself and
    // has no column.
    int coluna;
    std::string fonte, unidades;
  } esperados[] = {
      {"pt-BR", "Português", -1, "segoe", ""},
      {"en", "English", 0, "segoe", ""},
      {"ja", "日本語", 1, "fontes/MPLUSRounded1c-Bold.ttf", "時間分秒"},
      {"th", "ไทย", 2, "fontes/Kanit-Medium.ttf", "ชม.นาทีวินาที"},
  };
  const auto& idiomas = Textos::Idiomas();
  for (size_t i = 0; i < idiomas.size(); ++i) {
    const auto& esperado = esperados[i];
    SCOPED_TRACE(esperado.codigo);
    EXPECT_EQ(idiomas[i].Codigo, esperado.codigo);
    EXPECT_EQ(U8(idiomas[i].Nome), esperado.nome);
    EXPECT_EQ(idiomas[i].Fonte, esperado.fonte);
    // Up to here the list of languages is read without choosing one; from here on the same values
    // must come from the current language.
    Textos::Usar(esperado.codigo);
    EXPECT_EQ(Textos::Idioma(), esperado.codigo);
    EXPECT_EQ(Textos::Coluna(), esperado.coluna);
    EXPECT_EQ(Textos::FonteDoCorpo(), esperado.fonte);
    EXPECT_EQ(U8(Textos::UnidadesDoTempo()), esperado.unidades);
  }
}

// T matches the whole key exactly, so another case or a trailing space finds no row and the text
// comes back unchanged. It leaves {0} in place, since putting values in is a separate step.
TEST_F(TextosTeste, TraduzNoIdiomaAtualOuDeixaComoEsta) {
  const struct {
    std::string idioma, texto, esperado;
  } casos[] = {
      {"pt-BR", "Pausar", "Pausar"},
      {"en", "Pausar", "Pause"},
      {"ja", "Pausar", "一時停止"},
      {"th", "Pausar", "หยุดชั่วคราว"},
      {"en", "Falta {0}", "{0} left"},
      {"ja", "Feche o jogo para atualizar ({0}).", "アップデートするにはゲームを閉じてください（{0}）。"},
      {"th", "Use Verificar arquivos.", "กด “ตรวจสอบไฟล์”"},
      // Texts without a row: a server's name, an engine's error, near misses.
      {"en", "Servidor Alfa", "Servidor Alfa"},
      {"ja", "manifesto: a assinatura não confere", "manifesto: a assinatura não confere"},
      {"th", "pausar", "pausar"},
      {"en", "Pausar ", "Pausar "},
      {"ja", "", ""},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.idioma + " " + caso.texto);
    Textos::Usar(caso.idioma);
    EXPECT_EQ(U8(Textos::T(U16(caso.texto))), caso.esperado);
  }
}

TEST_F(TextosTeste, TabelaTemSuasLinhasMarcasELetras) {
  const auto& tabela = Textos::Tabela();
  // The screen's own 35 texts, and one row for each text of the workflow.
  const auto ehDoTrabalho = [](std::u16string_view chave) {
    return std::ranges::any_of(TextosDoTrabalho::Todos, [&](const char* texto) { return U16(texto) == chave; });
  };
  const auto doTrabalho = static_cast<size_t>(
      std::ranges::count_if(tabela, [&](const Textos::Linha& l) { return ehDoTrabalho(l.Chave); }));
  EXPECT_EQ(doTrabalho, std::size(TextosDoTrabalho::Todos));
  EXPECT_EQ(tabela.size() - doTrabalho, 35u);
  EXPECT_EQ(U8(tabela.front().Chave), "Início");
  ASSERT_GE(tabela.size(), 2u);
  EXPECT_EQ(U8(tabela[tabela.size() - 2].Chave), "Use Verificar arquivos.");
  EXPECT_EQ(U8(tabela.back().Chave), "O disco está cheio. Libere espaço e tente de novo.");
  // The row of a key; a key without one fails and gives an empty row.
  auto linha = [&](std::u16string_view chave) -> const Textos::Linha& {
    static const Textos::Linha nenhuma;
    const auto achada = std::ranges::find(tabela, chave, &Textos::Linha::Chave);
    if (achada != tabela.end()) return *achada;
    ADD_FAILURE() << "sem a linha " << U8(chave);
    return nenhuma;
  };
  EXPECT_EQ(U8(Textos::ModelosComTamanho()[0]), "{0} para baixar.");
  EXPECT_EQ(U8(Textos::ModelosComTamanho()[1]), "Feche o jogo para atualizar ({0}).");
  EXPECT_EQ(Textos::ModelosComTamanho()[0], linha(u"{0} para baixar.").Chave);
  EXPECT_EQ(Textos::ModelosComTamanho()[1], linha(u"Feche o jogo para atualizar ({0}).").Chave);

  const std::u16string jogando = u"{0} jogando \u00B7 {1} ms";
  const std::u16string progresso = u"{0}% \u00B7 {1} de {2} \u00B7 {3}/s";
  const std::set<std::u16string> comMarcas = {jogando, progresso, u"Conferindo {0}%", u"Instalando {0}%",
                                              u"Faltam {0}", u"Falta {0}", u"{0} para baixar.",
                                              u"Feche o jogo para atualizar ({0})."};
  for (const std::u16string& chave : comMarcas) linha(chave);  // each is a row
  std::set<std::u16string> chaves;
  for (size_t numero = 1; numero <= tabela.size(); ++numero) {
    const auto& [chave, traducoes] = tabela[numero - 1];
    SCOPED_TRACE("linha " + std::to_string(numero) + ": " + U8(chave));
    EXPECT_TRUE(chaves.insert(chave).second) << "chave repetida";
    EXPECT_EQ(!Marcas(chave).empty(), comMarcas.contains(chave));
    for (const auto& traducao : traducoes) {
      SCOPED_TRACE(U8(traducao));
      EXPECT_FALSE(traducao.empty());
      EXPECT_EQ(Marcas(traducao), Marcas(chave));
      // One code unit is one character for the fonts and for fitting text.
      EXPECT_TRUE(std::none_of(traducao.begin(), traducao.end(),
                               [](char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }));
    }
  }

  // Characters that look-alikes replace unnoticed, by code point.
  for (const auto& [chave, pontos] : {std::pair{jogando, size_t{1}}, std::pair{progresso, size_t{2}}}) {
    EXPECT_EQ(Quantos(linha(chave).Chave, 0x00B7), pontos) << U8(chave);
    for (const auto& traducao : linha(chave).Traducoes) EXPECT_EQ(Quantos(traducao, 0x00B7), pontos) << U8(chave);
  }
  const auto& [reticencias, suasTraducoes] = linha(u"Conferindo...");
  for (const auto& texto : {reticencias, suasTraducoes[0], suasTraducoes[1], suasTraducoes[2]}) {
    EXPECT_TRUE(texto.ends_with(u"...")) << U8(texto);
    EXPECT_EQ(Quantos(texto, 0x2026), 0u) << U8(texto);
  }
  const std::u16string& parenteses = linha(u"Feche o jogo para atualizar ({0}).").Traducoes[1];
  EXPECT_EQ(Quantos(parenteses, 0xFF08), 1u);
  EXPECT_EQ(Quantos(parenteses, 0xFF09), 1u);
  EXPECT_EQ(Quantos(parenteses, u'('), 0u);
  const std::u16string& cantos = linha(u"Use Verificar arquivos.").Traducoes[1];
  EXPECT_EQ(Quantos(cantos, 0x300C), 1u);
  EXPECT_EQ(Quantos(cantos, 0x300D), 1u);
  const std::u16string& aspas = linha(u"Use Verificar arquivos.").Traducoes[2];
  EXPECT_EQ(Quantos(aspas, 0x201C), 1u);
  EXPECT_EQ(Quantos(aspas, 0x201D), 1u);
  EXPECT_EQ(Quantos(aspas, u'"'), 0u);

  // The tagline's theme in Japanese and Thai, around the fixed words.
  const std::u16string& japones = linha(u"O RPG online do vendrale brasileiro.").Traducoes[1];
  const std::u16string& tailandes = linha(u"O RPG online do vendrale brasileiro.").Traducoes[2];
  EXPECT_TRUE(japones.ends_with(u"のオンラインRPG。") && japones.size() > 11) << U8(japones);
  EXPECT_TRUE(tailandes.starts_with(u"เกม RPG ออนไลน์จาก") && tailandes.size() > 18) << U8(tailandes);
}

// No headline or detail of the workflow reaches a player in Portuguese: each
// is translated in every other language, the size details too once the
// workflow has put its size in them.
TEST_F(TextosTeste, CadaTextoDoTrabalhoEhTraduzido) {
  const int64_t bytes = 1'572'864;
  const std::map<std::string, std::vector<std::string>> comTamanho = {
      {"en", {"1.5 MB to download.", "Close the game to update (1.5 MB)."}},
      {"ja", {"ダウンロード: 1.5 MB", "アップデートするにはゲームを閉じてください（1.5 MB）。"}},
      {"th", {"ต้องดาวน์โหลด 1.5 MB", "ปิดเกมเพื่ออัปเดต (1.5 MB)"}},
  };
  for (const auto& [idioma, esperados] : comTamanho) {
    Textos::Usar(idioma);
    for (const char* texto : TextosDoTrabalho::Todos) {
      SCOPED_TRACE(idioma + " " + texto);
      const std::u16string mostrado = Textos::DoTrabalho(U16(texto), bytes);
      EXPECT_FALSE(mostrado.empty());
      EXPECT_NE(mostrado, U16(texto));
    }
    const char* modelos[] = {TextosDoTrabalho::ParaBaixar, TextosDoTrabalho::FecheOJogo};
    for (size_t i = 0; i < std::size(modelos); ++i) {
      const std::string detalhe = TextosDoTrabalho::ComTamanho(modelos[i], Tamanho(bytes));
      EXPECT_EQ(U8(Textos::DoTrabalho(U16(detalhe), bytes)), esperados[i]) << idioma << " " << detalhe;
    }
  }
}

// DoTrabalho recognises a text made from a size template, drops the size written in it and puts in
// the one given by bytes, formatted for the current language. With 104,857,600 bytes, "1,5 MB para
// baixar." becomes "100 MB para baixar." even in Portuguese. When the place of the size is empty,
// as in " para baixar." or "()", the text matches no template and stays as it is.
TEST_F(TextosTeste, TextoDoTrabalhoTomaOTamanhoDosBytes) {
  const struct {
    std::string texto;
    int64_t bytes;
    // The languages that must all give the same expected text.
    std::vector<std::string> idiomas;
    std::string esperado;
  } casos[] = {
      {"1,5 MB para baixar.", 1'572'864, {"en"}, "1.5 MB to download."},
      {"1,5 MB para baixar.", 1'572'864, {"pt-BR"}, "1,5 MB para baixar."},
      {"1,5 MB para baixar.", 104'857'600, {"pt-BR"}, "100 MB para baixar."},
      {"1,5 MB para baixar.", 0, {"th"}, "ต้องดาวน์โหลด 0 KB"},
      {" para baixar.", 1'572'864, {"pt-BR", "en", "ja", "th"}, " para baixar."},
      {"Feche o jogo para atualizar (2,0 GB).", 1'572'864, {"ja"}, "アップデートするにはゲームを閉じてください（1.5 MB）。"},
      {"Feche o jogo para atualizar (2,0 GB).", 1'073'741'824, {"pt-BR"}, "Feche o jogo para atualizar (1,0 GB)."},
      {"Feche o jogo para atualizar ().", 1'572'864, {"en"}, "Feche o jogo para atualizar ()."},
      // A key of the table is translated as it stands, placeholder and all.
      {"{0} para baixar.", 1'572'864, {"en"}, "{0} to download."},
      {"Um momento.", 0, {"en"}, "One moment."},
      {"", 1'572'864, {"en", "ja"}, ""},
      {"Algo deu errado no disco", 1'572'864, {"en"}, "Algo deu errado no disco"},
  };
  for (const auto& caso : casos) {
    for (const auto& idioma : caso.idiomas) {
      SCOPED_TRACE(idioma + " " + caso.texto + " " + std::to_string(caso.bytes));
      Textos::Usar(idioma);
      EXPECT_EQ(U8(Textos::DoTrabalho(U16(caso.texto), caso.bytes)), caso.esperado);
    }
  }
}

// The unit is chosen from the bytes, before rounding: 104,857,599 is still below 100 MB and shows
// "100.0 MB", while one byte more shows "100 MB" without a decimal. In the same way 1,073,741,823
// stays at "1024 MB". Kilobytes are cut, not rounded, so 1,023 bytes give "0 KB", and negative
// counts give "0 KB" too.
TEST_F(TextosTeste, TamanhoComVirgulaSoEmPortugues) {
  // Two rows fix how halves round, which is upwards: 1,310,720 bytes are exactly 1.25 MB and give
  // 1.3, and 105,381,888 are exactly 100.5 MB and give 101. Rounding halves to even would give 1.2
  // and 100.
  const struct {
    int64_t bytes;
    std::string ponto, virgula;
  } casos[] = {
      {0, "0 KB", "0 KB"},
      {1'023, "0 KB", "0 KB"},
      {-1, "0 KB", "0 KB"},
      {-5'000, "0 KB", "0 KB"},
      {std::numeric_limits<int64_t>::min(), "0 KB", "0 KB"},
      {1'024, "1 KB", "1 KB"},
      {1'048'575, "1023 KB", "1023 KB"},
      {1'048'576, "1.0 MB", "1,0 MB"},
      {1'310'720, "1.3 MB", "1,3 MB"},
      {104'857'599, "100.0 MB", "100,0 MB"},
      {104'857'600, "100 MB", "100 MB"},
      {105'381'888, "101 MB", "101 MB"},
      {1'073'741'823, "1024 MB", "1024 MB"},
      {1'073'741'824, "1.0 GB", "1,0 GB"},
      {1'181'116'006, "1.1 GB", "1,1 GB"},
      {std::numeric_limits<int64_t>::max(), "8589934592.0 GB", "8589934592,0 GB"},
  };
  for (const auto& caso : casos) {
    for (const std::string idioma : {"pt-BR", "en", "ja", "th"}) {
      SCOPED_TRACE(idioma + " " + std::to_string(caso.bytes));
      Textos::Usar(idioma);
      EXPECT_EQ(U8(Textos::Tamanho(caso.bytes)), idioma == "pt-BR" ? caso.virgula : caso.ponto);
    }
  }
}

// Seconds are rounded up before being split: 59.5 becomes 60 and reads "1 min 00 s". From one hour
// on the seconds are dropped, so 3,725 reads "1 h 02 min". Portuguese uses the singular "Falta"
// only for 1 s, and the second part has two digits in Portuguese and English but not in Japanese
// or Thai.
TEST_F(TextosTeste, TempoRestante) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinito = std::numeric_limits<double>::infinity();
  // The result is held between 1 and 2,147,483,647 seconds. The upper end is 596,523 h with 847 s
  // over, hence 14 min, and larger values and infinity show the same. NaN, zero-like and negative
  // values show 1 s.
  const struct {
    double segundos;
    std::string idioma, esperado;
  } casos[] = {
      {0.2, "pt-BR", "Falta 1 s"},
      {0.2, "en", "1 s left"},
      {0.2, "ja", "残り 1秒"},
      {0.2, "th", "เหลืออีก 1 วินาที"},
      {1.0, "pt-BR", "Falta 1 s"},
      {1.5, "pt-BR", "Faltam 2 s"},
      {2, "en", "2 s left"},
      {59.5, "pt-BR", "Faltam 1 min 00 s"},
      {65, "pt-BR", "Faltam 1 min 05 s"},
      {65, "ja", "残り 1分5秒"},
      {65, "th", "เหลืออีก 1 นาที 5 วินาที"},
      {3'600, "pt-BR", "Faltam 1 h 00 min"},
      {3'725, "pt-BR", "Faltam 1 h 02 min"},
      {3'725, "en", "1 h 02 min left"},
      {3'725, "ja", "残り 1時間2分"},
      {3'725, "th", "เหลืออีก 1 ชม. 2 นาที"},
      {nan, "pt-BR", "Falta 1 s"},
      {-5, "pt-BR", "Falta 1 s"},
      {-infinito, "en", "1 s left"},
      {2'147'483'647, "pt-BR", "Faltam 596523 h 14 min"},
      {2'147'483'648.0, "pt-BR", "Faltam 596523 h 14 min"},
      {1e300, "ja", "残り 596523時間14分"},
      {infinito, "th", "เหลืออีก 596523 ชม. 14 นาที"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.idioma + " " + std::to_string(caso.segundos));
    Textos::Usar(caso.idioma);
    EXPECT_EQ(U8(Textos::Restante(caso.segundos)), caso.esperado);
  }
}

// Codes are compared exactly, with "pt" as the one short form accepted for "pt-BR". Anything else,
// the empty text included, selects English instead of keeping the current language.
TEST_F(TextosTeste, UsarAceitaSoOsCodigosConhecidos) {
  const struct {
    std::string codigo, esperado;
  } casos[] = {
      {"pt", "pt-BR"}, {"pt-BR", "pt-BR"}, {"en", "en"},    {"ja", "ja"},    {"th", "th"},
      {"PT-BR", "en"}, {"pt-br", "en"},    {"pt_BR", "en"}, {"fr", "en"},    {"", "en"},
      {" ja", "en"},   {"JA", "en"},       {"th-TH", "en"}, {"pt-PT", "en"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.codigo);
    // Starts from a language other than the expected one; otherwise a Usar that changed nothing
    // would pass.
    Textos::Usar(caso.esperado == "ja" ? "th" : "ja");
    Textos::Usar(caso.codigo);
    EXPECT_EQ(Textos::Idioma(), caso.esperado);
  }
}

TEST_F(TextosTeste, LetrasSeguemOIdioma) {
  // The order of changes checks that each change drops the earlier set.
  for (const std::string idioma : {"ja", "th", "ja", "en", "pt-BR", "th"}) {
    SCOPED_TRACE(idioma);
    Textos::Usar(idioma);
    const std::vector<int32_t> letras = Textos::LetrasDoIdioma();
    // Portuguese has to leave the loop here: its Coluna is -1, which must not index Traducoes
    // below.
    if (idioma == "pt-BR") {
      EXPECT_TRUE(letras.empty());
      continue;
    }
    std::set<int32_t> esperadas;
    for (const auto& linha : Textos::Tabela()) {
      // Each code unit is taken as a whole character, which holds because the table has no
      // surrogate pairs.
      for (char16_t c : linha.Traducoes[Textos::Coluna()]) esperadas.insert(c);
    }
    for (char16_t c : Textos::UnidadesDoTempo()) esperadas.insert(c);
    EXPECT_EQ(std::set<int32_t>(letras.begin(), letras.end()), esperadas);
    // The set above hides repetitions, so the sizes are compared as well: a letter listed twice
    // makes the vector longer than the set.
    EXPECT_EQ(letras.size(), esperadas.size()) << "letras repetidas";
    EXPECT_EQ(Textos::LetrasDoIdioma(), letras);
  }
}

TEST_F(TextosTeste, ArquivoDasOpcoes) {
  const std::string p = pasta.Texto();
#ifdef _WIN32
  // The roaming folder is the system's known folder: no variable moves it.
  const std::string roaming = Caminhos::Juntar(Caminhos::Juntar(Pastas::DadosDoUsuario(), "Tessarine"), "configuracoes.txt");
#endif
  const struct {
    const char* nome;
    std::optional<std::string> salvos, config;
    std::string esperado;
  } casos[] = {
      {"TESS_SALVOS", p + "/meus", p + "/config", Caminhos::Juntar(p + "/meus", "configuracoes.txt")},
#ifdef _WIN32
      {"TESS_SALVOS vazia", "", p + "/config", roaming},
      {"sem nenhuma", std::nullopt, std::nullopt, roaming},
#else
      {"TESS_SALVOS vazia", "", p + "/config", p + "/config/Tessarine/configuracoes.txt"},
      {"sem nenhuma", std::nullopt, std::nullopt, p + "/casa/.config/Tessarine/configuracoes.txt"},
#endif
  };
  VariavelDeAmbiente casa("HOME", p + "/casa");
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    VariavelDeAmbiente salvos("TESS_SALVOS", caso.salvos), config("XDG_CONFIG_HOME", caso.config);
    EXPECT_EQ(Textos::ArquivoDasOpcoes(), caso.esperado);
  }
}

TEST_F(TextosTeste, IdiomaSalvoNoArquivo) {
  constexpr size_t kMaior = Textos::kMaiorArquivoDasOpcoes;
  const struct {
    const char* nome;
    std::optional<std::string> conteudo;  // none: no file
    std::optional<std::string> esperado;
  } casos[] = {
      {"sem arquivo", std::nullopt, std::nullopt},
      {"arquivo vazio", "", std::nullopt},
      {"brancos aparados", "idioma= ja \r\n", "ja"},
      {"brancos de Unicode aparados", "idioma=\u3000\tth\u00A0\r\n", "th"},
      {"outra caixa não conta", "Idioma=th\r\nIDIOMA=ja\r\n", std::nullopt},
      {"idioma= vazio é pulado", "idioma=\r\nx=1\r\nidioma=th\r\n", "th"},
      {"só brancos dá vazio", "idioma= \t \r\nidioma=th\r\n", ""},
      {"a primeira vale", "idioma=ja\r\nidioma=th\r\n", "ja"},
      {"marca de ordem aceita", "\xEF\xBB\xBFidioma=ja\r\n", "ja"},
      {"fins de linha CR e LF", "x=1\ridioma=th\ny=2", "th"},
      {"última linha sem fim", "x=1\n\nidioma=en", "en"},
      {"só no começo da linha", " idioma=ja\r\nchave=idioma=th\r\n", std::nullopt},
      // Of a file past the limit only the whole lines within it count.
      {"no começo de um arquivo grande demais", "idioma=ja\r\n" + std::string(kMaior, 'x'), "ja"},
      {"cortada pelo limite", std::string(kMaior - 5, 'x') + "\nidioma=ja\r\n", std::nullopt},
      {"acaba logo depois do limite", std::string(kMaior - 10, 'x') + "\nidioma=ja\nx=1\n", "ja"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    fs::remove_all(pasta / "salvos");
    if (caso.conteudo) pasta.Escrever("salvos/configuracoes.txt", *caso.conteudo);
    EXPECT_EQ(Textos::DasOpcoes(), caso.esperado);
  }
  // A folder where the file should be gives none as well.
  fs::remove_all(pasta / "salvos");
  fs::create_directories(opcoes);
  EXPECT_EQ(Textos::DasOpcoes(), std::nullopt);
}

TEST_F(TextosTeste, ArquivoIlegivelCaiNoIdiomaDoSistema) {
  pasta.Escrever("salvos/configuracoes.txt", "idioma=ja\r\n");
  // Lets the unprivileged user through the temporary folder, so that what fails is reading the
  // file and not reaching it.
  fs::permissions(pasta.Caminho(), fs::perms::all);
  // Write permission without read. Root could read the file anyway, which is why the checks run
  // inside SemRoot.
  fs::permissions(opcoes, fs::perms::owner_write);
  // Thai differs both from the file's Japanese and from the Portuguese set by SetUp, so ending in
  // Thai shows that the system was asked.
  VariavelDeAmbiente todas("LC_ALL", "th_TH.UTF-8");
  SemRoot([] {
    EXPECT_EQ(Textos::DasOpcoes(), std::nullopt);
    Textos::Escolher();
    EXPECT_EQ(Textos::Idioma(), "th");
  });
}

// Gravar changes the first "idioma=" line, even an empty one, or adds one at the end. Since the
// first line with a value wins on reading, a later "idioma=th" may stay. Every line comes out
// ending in CR LF and the byte order mark is dropped, but the other lines keep their bytes, even
// the \xE3 that is not valid UTF-8.
TEST_F(TextosTeste, GravarTrocaSoALinhaDoIdioma) {
  const struct {
    const char* nome;
    std::optional<std::string> antes;  // none: no file, and no folder either
    std::string idioma, depois;
  } casos[] = {
      {"cria a pasta", std::nullopt, "ja", "idioma=ja\r\n"},
      {"arquivo vazio", "", "th", "idioma=th\r\n"},
      {"troca a primeira, também a vazia", "idioma=\r\nx=1\r\nidioma=th\r\n", "en",
       "idioma=en\r\nx=1\r\nidioma=th\r\n"},
      {"acrescenta no fim", "x=1\ny=2", "th", "x=1\r\ny=2\r\nidioma=th\r\n"},
      {"outra caixa fica", "Idioma=ja\r\n", "en", "Idioma=ja\r\nidioma=en\r\n"},
      {"sem marca de ordem", "\xEF\xBB\xBFidioma=ja\r\n", "pt-BR", "idioma=pt-BR\r\n"},
      {"linhas vazias ficam", "a=1\r\n\r\nb=2\r\n", "ja", "a=1\r\n\r\nb=2\r\nidioma=ja\r\n"},
      {"CR sozinho", "a=1\ridioma=ja\r", "en", "a=1\r\nidioma=en\r\n"},
      {"bytes das outras linhas ficam", "nome=Jo\xE3o\r\nidioma=th\r\n", "en", "nome=Jo\xE3o\r\nidioma=en\r\n"},
  };
  int numero = 0;
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // A new folder for each case, two levels deep, so the case without a file also shows that
    // missing parent folders are created.
    const fs::path salvos = pasta / ("caso" + std::to_string(++numero)) / "fundo";
    VariavelDeAmbiente variavel("TESS_SALVOS", salvos.string());
    if (caso.antes) {
      fs::create_directories(salvos);
      EscreverArquivo(salvos / "configuracoes.txt", *caso.antes);
    }
    Textos::Usar(caso.idioma);
    Textos::Gravar();
    EXPECT_EQ(LerArquivo(salvos / "configuracoes.txt"), caso.depois);
    // The new contents go through this second name, which must not be left behind after a
    // successful save.
    EXPECT_FALSE(fs::exists(salvos / "configuracoes.txt.launcher"));
    EXPECT_EQ(Textos::DasOpcoes(), caso.idioma);
  }
  EXPECT_EQ(Log(), "");
}

// A failed save must leave the old file whole, keep the new language in use for the session, and
// write exactly one line to the log.
TEST_F(TextosTeste, GravarQueFalhaFicaNoRegistro) {
  const std::string antes = "x=1\r\nidioma=th\r\n";
  const struct {
    const char* nome;
    // Runs after the old file is written, because it puts in place the obstacle that makes the
    // save fail.
    std::function<void()> preparar;
    bool semRoot;
  } casos[] = {
      {"o nome temporário é uma pasta", [&] { fs::create_directories(pasta / "salvos/configuracoes.txt.launcher"); },
       false},
      {"pasta só de leitura",
       [&] {
         // The log's folder stays open to the unprivileged user.
         fs::permissions(pasta.Caminho(), fs::perms::all);
         // Without write permission on the folder no new file can be created in it, though the old
         // one can still be read.
         fs::permissions(pasta / "salvos", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                               fs::perms::group_exec | fs::perms::others_read |
                                               fs::perms::others_exec);
       },
       true},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    fs::remove_all(pasta / "salvos");
    fs::remove(pasta / "Ember Loom Launcher.log");
    pasta.Escrever("salvos/configuracoes.txt", antes);
    caso.preparar();
    Textos::Usar("ja");
    if (caso.semRoot) {
      SemRoot([] { Textos::Gravar(); });
      // If SemRoot marked the test as skipped, Gravar was not run and there is nothing to check.
      if (IsSkipped()) return;
    } else {
      Textos::Gravar();
    }
    EXPECT_EQ(LerArquivo(opcoes), antes);
    EXPECT_EQ(Textos::Idioma(), "ja");
    const std::string log = Log();
    // substr(20) throws on a shorter text, so the length is asserted first. The first 20
    // characters are passed over without being compared.
    ASSERT_GE(log.size(), 20u);
    EXPECT_TRUE(log.substr(20).starts_with("idioma: ")) << log;
    EXPECT_NE(log.find(opcoes.string() + ".launcher"), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with("\r\n")) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    // Gives the owner write permission again; without it the files inside could not be deleted by
    // the next remove_all.
    fs::permissions(pasta / "salvos", fs::perms::owner_all, fs::perm_options::add);
  }
}

// A save that cannot be done keeps what stands at the file's name as it was
// and leaves nothing of its own beside it. A file past the limit is not
// rewritten: its other lines would have to be read whole.
TEST_F(TextosTeste, GravarQueNaoDaNaoDeixaSobras) {
  const std::string grande = "idioma=th\r\n" + std::string(Textos::kMaiorArquivoDasOpcoes, 'x') + "\r\n";
  const struct {
    const char* nome;
    std::optional<std::string> conteudo;  // none: a folder in the file's place
  } casos[] = {
      {"uma pasta no lugar do arquivo", std::nullopt},
      {"arquivo grande demais", grande},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    fs::remove_all(pasta / "salvos");
    fs::remove(pasta / "Ember Loom Launcher.log");
    if (caso.conteudo) {
      pasta.Escrever("salvos/configuracoes.txt", *caso.conteudo);
    } else {
      fs::create_directories(opcoes);
    }
    Textos::Usar("ja");
    Textos::Gravar();
    if (caso.conteudo) {
      EXPECT_TRUE(LerArquivo(opcoes) == *caso.conteudo);
    } else {
      EXPECT_TRUE(fs::is_directory(opcoes));
    }
    EXPECT_EQ(NomesEm(pasta / "salvos"), std::set<std::string>{"configuracoes.txt"});
    const std::string log = Log();
    EXPECT_TRUE(log.size() > 20 && log.substr(20).starts_with("idioma: ")) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  }
}

// Preencher goes through the template once and copies values as they are. In "{0}-{1}" with "{1}"
// and "x", the inserted "{1}" stays and the result is "{1}-x"; replacing one number after another
// would give "x-x". A mark may appear several times or in any order.
TEST(Textos, PreencherPorPosicao) {
  struct Caso {
    std::u16string modelo;
    std::vector<std::u16string> valores;
    std::u16string esperado;
  };
  const std::vector<Caso> casos = {
      {u"{0}% · {1} de {2} · {3}/s", {u"46", u"412 MB", u"880 MB", u"6,2 MB"}, u"46% · 412 MB de 880 MB · 6,2 MB/s"},
      {u"Falta {0}", {u"1 s"}, u"Falta 1 s"},
      {u"{1} e {0} e {1}", {u"a", u"b"}, u"b e a e b"},
      // A value is never read again as a template.
      {u"{0}-{1}", {u"{1}", u"x"}, u"{1}-x"},
      // Placeholders without a value, and braces that are no placeholder, stay.
      {u"{0} {2} {x} {", {u"a"}, u"a {2} {x} {"},
      {u"", {u"a"}, u""},
  };
  for (const Caso& caso : casos) {
    EXPECT_EQ(Textos::Preencher(caso.modelo, caso.valores), caso.esperado) << Texto::Utf8(caso.modelo);
  }
}

TEST(Textos, CodigoDoIdentificadorDoSistema) {
  // The mask is 0x3FF: 0x0416 and 0x0816 both give 0x16, Portuguese, and 0xFC11 gives 0x11,
  // Japanese. 0x0111 and 0x021E keep a bit above the low eight, so they are English; a mask of
  // 0xFF would take them for Japanese and Thai.
  const struct {
    // No identifier gives Portuguese, while an identifier of 0 is a value like any other unknown
    // one and gives English.
    std::optional<uint16_t> identificador;
    std::string esperado;
  } casos[] = {
      {0x0416, "pt-BR"}, {0x0816, "pt-BR"}, {0x0411, "ja"}, {0x041E, "th"}, {0x0409, "en"},
      {0x0407, "en"},    {0x040C, "en"},    {0x0000, "en"}, {0x0016, "pt-BR"},
      // Only the low 10 bits name the language.
      {0xFC11, "ja"},    {0x0111, "en"},    {0x021E, "en"}, {std::nullopt, "pt-BR"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.identificador ? std::to_string(*caso.identificador) : "ausente");
    EXPECT_EQ(Textos::DoIdentificador(caso.identificador), caso.esperado);
  }
}

TEST_F(TextosTeste, EscolherOlhaVariavelArquivoESistema) {
  using Valor = std::optional<std::string>;
  const struct {
    const char* nome;
    Valor variavel, arquivo, sistema;
    std::string esperado;
  } casos[] = {
      {"a variável vence", "th", "idioma=ja\r\n", "pt_BR.UTF-8", "th"},
      {"variável desconhecida dá inglês", "klingon", "idioma=ja\r\n", "ja_JP.UTF-8", "en"},
      {"variável vazia não conta", "", "idioma=ja\r\n", "th_TH.UTF-8", "ja"},
      {"o arquivo antes do sistema", std::nullopt, "idioma=pt\r\n", "th_TH.UTF-8", "pt-BR"},
      {"valor desconhecido no arquivo dá inglês", std::nullopt, "idioma=fr\r\n", "ja_JP.UTF-8", "en"},
      {"valor vazio no arquivo dá inglês", std::nullopt, "idioma=  \r\n", "ja_JP.UTF-8", "en"},
      {"arquivo sem valor, o sistema", std::nullopt, "x=1\r\nidioma=\r\n", "th_TH.UTF-8", "th"},
      {"sem arquivo, o sistema", std::nullopt, std::nullopt, "ja_JP.UTF-8", "ja"},
      {"português de Portugal", std::nullopt, std::nullopt, "pt_PT.UTF-8", "pt-BR"},
      {"outra língua do sistema", std::nullopt, std::nullopt, "de_DE.UTF-8", "en"},
      {"sistema sem idioma", std::nullopt, std::nullopt, "C", "pt-BR"},
      {"nada definido", std::nullopt, std::nullopt, std::nullopt, "pt-BR"},
  };
  VariavelDeAmbiente mensagens("LC_MESSAGES", std::nullopt), lang("LANG", std::nullopt);
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
#ifdef _WIN32
    // The system's language is the user's interface language there, which no
    // variable sets: the rows that fall through to it are Linux-only.
    const bool variavelConta = caso.variavel && !caso.variavel->empty();
    const size_t valor = caso.arquivo ? caso.arquivo->find("idioma=") : std::string::npos;
    const bool arquivoConta = valor != std::string::npos && (*caso.arquivo)[valor + 7] != '\r';
    if (!variavelConta && !arquivoConta) continue;
#endif
    fs::remove_all(pasta / "salvos");
    if (caso.arquivo) pasta.Escrever("salvos/configuracoes.txt", *caso.arquivo);
    VariavelDeAmbiente variavel("TESS_IDIOMA", caso.variavel), todas("LC_ALL", caso.sistema);
    Textos::Usar(caso.esperado == "en" ? "ja" : "en");
    Textos::Escolher();
    EXPECT_EQ(Textos::Idioma(), caso.esperado);
  }
}

}  // namespace
