// The launcher's screen, frame by frame: a workflow frozen in each state, a
// website on loopback for the server card, and the mouse, keys and clock fed
// through the graphics functions. What a frame shows is read back from what
// it drew.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Atualizacao/Progresso.hpp"
#include "Nucleo/NativeRaylib.hpp"
#include "Nucleo/Servidores.hpp"
#include "Nucleo/TextosDoTrabalho.hpp"
#include "Nucleo/Trabalho.hpp"
#include "Plataforma/Texto.hpp"
#include "Tela/JanelaDeTeste.hpp"
#include "Tela/Letras.hpp"
#include "Tela/Tela.hpp"
#include "Tela/Textos.hpp"
#include "apoio/Esperar.hpp"
#include "apoio/PastaTemporaria.hpp"
#include "apoio/ServidorDeTeste.hpp"
#include "apoio/VariavelDeAmbiente.hpp"

namespace fs = std::filesystem;
using Estado = EstadoDoLauncher;

namespace {

std::string U8(std::u16string_view texto) { return Texto::Utf8(texto); }

const Color kApagado{150, 150, 160, 255};

// What the screen needs around it: a hidden window, the functions it reads its
// input from, a folder for everything it writes (log, settings), a stand-in
// for the desktop's link handler that writes down each address it gets, and a
// workflow to show.
class TelaQuadroTeste : public ::testing::Test {
 protected:
  TelaQuadroTeste()
      : tmp_(kVariavelDaPastaTemporaria, pasta_.Texto()),
        salvos_("TESS_SALVOS", (pasta_ / "salvos").string()),
        caminho_("PATH", (pasta_ / "bin").string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "")),
        trabalho_(pasta_.Texto(), std::nullopt) {
    fs::create_directories(pasta_ / "bin");
    const fs::path abridor = pasta_ / "bin" / "xdg-open";
    std::ofstream(abridor) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"" +
                                  (pasta_ / "links.txt").string() + ".parte\"\nprintf '.\\n' >> \"" +
                                  (pasta_ / "links.txt").string() + ".parte\"\nmv \"" +
                                  (pasta_ / "links.txt").string() + ".parte\" \"" + (pasta_ / "links.txt").string() +
                                  "\"\n";
    fs::permissions(abridor, fs::perms::owner_all);
    Tela::Trabalho = &trabalho_;
  }
  ~TelaQuadroTeste() override { Tela::Trabalho = nullptr; }

  // One frame; the one-frame inputs (release, press, keys) are gone after it.
  std::optional<std::string> Quadro() {
    palco.Limpar();
    auto acao = Tela::Quadro();
    palco.Solto = palco.Apertado = false;
    palco.Teclas.clear();
    return acao;
  }
  std::optional<std::string> Clique(float x, float y) {
    palco.Clicar(x, y);
    return Quadro();
  }
  // The addresses the link handler was given, each call's arguments ended by ".".
  std::string Links() {
    const fs::path arquivo = pasta_ / "links.txt";
    if (!fs::exists(arquivo)) return "";
    return LerArquivo(arquivo);
  }
  std::string EsperarLinks() {
    EsperarAte([&] { return !Links().empty(); });
    return Links();
  }
  void EsquecerLinks() { fs::remove(pasta_ / "links.txt"); }

  void Simular(Estado estado, std::string titulo, std::string detalhe, Progresso progresso = {},
               int64_t taxa = 0) {
    trabalho_.Simular(estado, titulo, detalhe, progresso, "0.2.0", taxa);
  }

  PastaTemporaria pasta_;
  VariavelDeAmbiente tmp_, salvos_, caminho_;
  JanelaDeTeste janela;
  Palco palco;
  Trabalho trabalho_;
};

// The footer over the workflow's states: its lines, the bar, the state
// button's label, word and whether it acts, and the play button.
TEST_F(TelaQuadroTeste, RodapePorEstado) {
  const Progresso conferindo{Progresso::kConferindo, 50, 200, std::nullopt};
  const Progresso baixando{Progresso::kBaixando, 432'013'312, 922'746'880, std::nullopt};
  struct Caso {
    const char* nome;
    Estado estado;
    std::string titulo, detalhe;
    Progresso progresso;
    std::u16string primeira;
    Color corDaPrimeira;
    std::u16string segunda;
    bool barra;
    std::u16string botao;
    std::optional<std::string> palavra;  // none: the state button does nothing
    bool jogar;
  };
  const std::vector<Caso> casos = {
      {"pronto", Estado::Pronto, "Pronto para jogar", "", {}, u"Jogo atualizado", Tela::Paleta::Creme,
       u"Pronto para jogar.", false, u"Verificar arquivos", "verificar", true},
      {"pronto com detalhe", Estado::Pronto, "Pronto para jogar", "Todos os arquivos conferidos.", {},
       u"Jogo atualizado", Tela::Paleta::Creme, u"Todos os arquivos conferidos.", false, u"Verificar arquivos",
       "verificar", true},
      {"conferindo", Estado::Conferindo, "Conferindo o jogo", "Um momento.", conferindo, u"Conferindo o jogo",
       Tela::Paleta::Creme, u"Conferindo 25%", true, u"Verificar arquivos", std::nullopt, false},
      {"conferindo sem progresso", Estado::Conferindo, "Procurando atualizações", "Falando com o servidor.", {},
       u"Procurando atualizações", Tela::Paleta::Creme, u"Falando com o servidor.", false, u"Verificar arquivos",
       std::nullopt, false},
      {"baixando", Estado::Baixando, "Baixando atualização", "", baixando, u"Baixando atualização",
       Tela::Paleta::Creme, u"46% · 412 MB de 880 MB · 0 KB/s", true, u"Pausar", "pausar", false},
      {"pausado", Estado::AtualizacaoPendente, "Atualização pausada", "O que já veio fica guardado.", baixando,
       u"Atualização pausada", Tela::Paleta::Creme, u"O que já veio fica guardado.", true, u"Continuar",
       "continuar", false},
      {"sem conexão", Estado::SemConexao, "Sem conexão com o servidor", "Você pode jogar a versão instalada.", {},
       u"Sem conexão com o servidor", Tela::Paleta::Creme, u"Você pode jogar a versão instalada.", false,
       u"Tentar de novo", "de_novo", false},
      {"erro", Estado::Erro, "Não deu para baixar o jogo", "Confira a internet e tente de novo.", {},
       u"Não deu para baixar o jogo", Tela::Paleta::Salmao, u"Confira a internet e tente de novo.", false,
       u"Tentar de novo", "de_novo", false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    Simular(caso.estado, caso.titulo, caso.detalhe, caso.progresso);
    palco.Mouse = {5, 700};
    EXPECT_EQ(Quadro(), std::nullopt);

    auto primeira = palco.Achar(caso.primeira);
    ASSERT_TRUE(primeira) << U8(caso.primeira);
    EXPECT_TRUE(Igual(primeira->Cor, caso.corDaPrimeira)) << Cor(primeira->Cor);
    EXPECT_NEAR(primeira->X, caso.estado == Estado::Pronto ? 158 : 104, 1);
    EXPECT_NEAR(primeira->Tamanho, 15, 0.01);
    auto segunda = palco.Achar(caso.segunda);
    ASSERT_TRUE(segunda) << U8(caso.segunda);
    EXPECT_TRUE(Igual(segunda->Cor, Tela::Paleta::AzulCinza)) << Cor(segunda->Cor);
    EXPECT_NEAR(segunda->Tamanho, 13, 0.01);

    // The bar's track is drawn only with the bar.
    const unsigned trilho = Tela::Tex("barra_trilho").id;
    if (trilho != 0) {
      EXPECT_EQ(!palco.DestinosDe(trilho).empty(), caso.barra);
    }

    auto botao = palco.Achar(caso.botao);
    ASSERT_TRUE(botao) << U8(caso.botao);
    EXPECT_TRUE(Igual(botao->Cor, caso.palavra ? Tela::Paleta::Creme : kApagado)) << Cor(botao->Cor);
    auto jogar = palco.Achar(u"JOGAR");
    ASSERT_TRUE(jogar);
    EXPECT_TRUE(Igual(jogar->Cor, caso.jogar ? Color{255, 250, 236, 255} : kApagado)) << Cor(jogar->Cor);

    EXPECT_EQ(Clique(816, 671), caso.palavra);
    // The state button's right end is its own, not the play button's.
    EXPECT_EQ(Clique(912, 671), caso.palavra);
    EXPECT_EQ(Clique(1010, 671), caso.jogar ? std::optional<std::string>("jogar") : std::nullopt);
    // Enter plays only when playing is possible.
    palco.Teclas = {KEY_ENTER};
    EXPECT_EQ(Quadro(), caso.jogar ? std::optional<std::string>("jogar") : std::nullopt);
  }
}

TEST_F(TelaQuadroTeste, RodapeEmThaiTemLinhasMenoresEUmPoucoMaisBaixas) {
  Simular(Estado::Erro, TextosDoTrabalho::NaoDeuParaBaixar, TextosDoTrabalho::UmMomento);
  auto linhas = [&] {
    Quadro();
    auto primeira = palco.Achar(Textos::T(u"Não deu para baixar o jogo"));
    auto segunda = palco.Achar(Textos::T(u"Um momento."));
    EXPECT_TRUE(primeira && segunda);
    // Middle of each line's box, in canvas units.
    auto meio = [](const Escrito& e) { return (e.Y + 0.52f * e.Pixels) / Tela::Escala; };
    return std::make_tuple(primeira->Tamanho, meio(*primeira), segunda->Tamanho, meio(*segunda));
  };
  const auto [t1, y1, t2, y2] = linhas();
  EXPECT_NEAR(t1, 15, 0.01);
  EXPECT_NEAR(t2, 13, 0.01);
  EXPECT_NEAR(y1, 664, 0.6);
  EXPECT_NEAR(y2, 684, 0.6);
  Textos::Usar("th");
  const auto [s1, z1, s2, z2] = linhas();
  EXPECT_NEAR(s1, 14, 0.01);
  EXPECT_NEAR(s2, 12, 0.01);
  EXPECT_NEAR(z1, 665, 0.6);
  EXPECT_NEAR(z2, 685, 0.6);
}

// In the window, what was cut or shrunk is kept for no picture: each frame
// starts the lists afresh, so a long download does not grow them line by line.
TEST_F(TelaQuadroTeste, ListasDoQueFoiCortadoSoCrescemNaFoto) {
  auto baixar = [&](int64_t feito) {
    Simular(Estado::Baixando, TextosDoTrabalho::BaixandoAtualizacao, "",
            Progresso{Progresso::kBaixando, feito, 25'000'000, std::nullopt}, 6'500'000);
    Quadro();
  };
  for (bool foto : {false, true}) {
    SCOPED_TRACE(foto ? "foto" : "janela");
    Tela::ModoFoto = foto;
    Tela::Encolhidos.Esvaziar();
    // Progress lines too long for their place at this size: most are shrunk.
    for (int64_t feito = 10'000'000; feito < 12'000'000; feito += 200'000) baixar(feito);
    size_t linhas = 0;
    for (const auto& e : Tela::Encolhidos.EmOrdem()) linhas += e.find(u" MB de ") != std::u16string::npos;
    if (foto) {
      EXPECT_GT(linhas, 3u);
    } else {
      EXPECT_LE(linhas, 1u);
    }
  }
  Tela::ModoFoto = false;
}

TEST(Tela, VersaoCurta) {
  struct Caso {
    std::string versao, curta;
  };
  for (const Caso& caso : std::vector<Caso>{{"0.2.0", "0.2"},
                                            {"0.2.10", "0.2.10"},
                                            {"0.2.1", "0.2.1"},
                                            {"1.0", "1.0"},
                                            {"1.0.0.0", "1.0.0.0"},
                                            {"1.0.00", "1.0.00"},
                                            {"", ""}}) {
    EXPECT_EQ(Tela::VersaoCurta(caso.versao), caso.curta) << caso.versao;
  }
}

TEST_F(TelaQuadroTeste, LinhaDaVersao) {
  Quadro();
  EXPECT_TRUE(palco.Achar(u"ALPHA"));  // a workflow that never ran has no version
  Simular(Estado::Pronto, TextosDoTrabalho::ProntoParaJogar, "");
  Quadro();
  EXPECT_TRUE(palco.Achar(u"ALPHA 0.2"));
  EXPECT_TRUE(palco.Achar(u"Ember Loom"));
}

// The speed and the remaining time over a driven clock.
TEST_F(TelaQuadroTeste, VelocidadeETempoQueFalta) {
  const int64_t total = 1'000'000'000;
  palco.Passo = 0.1f;
  auto baixar = [&](int64_t feito, int64_t taxa) {
    Simular(Estado::Baixando, TextosDoTrabalho::BaixandoAtualizacao, "",
            Progresso{Progresso::kBaixando, feito, total, std::nullopt}, taxa);
  };
  auto em = [&](double agora) {
    palco.Agora = agora;
    Quadro();
    return Tela::TextoRestante;
  };

  // A rate of 1 B/s or less shows nothing, however long.
  baixar(0, 1);
  for (double t = 0; t < 5; t += 0.5) EXPECT_EQ(em(t), u"") << t;

  // A pause resets the measurement; a steady rate shows its time 1.5 s after the phase began.
  Simular(Estado::AtualizacaoPendente, TextosDoTrabalho::AtualizacaoPausada, "");
  EXPECT_EQ(em(5), u"");
  EXPECT_LT(Tela::InicioDaMedida, 0);
  EXPECT_EQ(Tela::VelocidadeSuave, 0);
  baixar(0, 10'000'000);
  EXPECT_EQ(em(10), u"");
  EXPECT_DOUBLE_EQ(Tela::VelocidadeSuave, 10'000'000);
  EXPECT_EQ(em(11.4), u"");
  const std::u16string primeira = em(11.5);
  EXPECT_EQ(primeira, Textos::Restante(static_cast<double>(total) / Tela::VelocidadeSuave));
  EXPECT_EQ(primeira, u"Faltam 1 min 40 s");
  EXPECT_TRUE(palco.Achar(primeira));
  // At most one change a second, however the download moves.
  baixar(500'000'000, 10'000'000);
  EXPECT_EQ(em(12.0), primeira);
  EXPECT_EQ(em(12.49), primeira);
  const std::u16string segunda = em(12.5);
  EXPECT_NE(segunda, primeira);
  EXPECT_EQ(segunda, Textos::Restante(500'000'000.0 / Tela::VelocidadeSuave));

  // The smoothing follows a change of rate with a time constant of 1.2 s.
  baixar(500'000'000, 20'000'000);
  const double antes = Tela::VelocidadeSuave;
  palco.Passo = 1.2f;
  em(13.7);
  EXPECT_NEAR(Tela::VelocidadeSuave, antes + (1 - std::exp(-1.0)) * (20'000'000 - antes), 1);

  // A fall to 1 B/s or less keeps the last text until the phase ends.
  baixar(600'000'000, 0);
  std::u16string ultima;
  for (double t = 14; Tela::VelocidadeSuave > 1; t += 1.2) ultima = em(t);
  EXPECT_FALSE(ultima.empty());
  EXPECT_EQ(em(100), ultima);
  EXPECT_EQ(em(200), ultima);
  Simular(Estado::Pronto, TextosDoTrabalho::ProntoParaJogar, "");
  EXPECT_EQ(em(201), u"");

  // The workflow has no rate for a download's first second; its first one is
  // taken as it comes, not smoothed up from nothing.
  palco.Passo = 0.1f;
  baixar(0, 0);
  EXPECT_EQ(em(300), u"");
  EXPECT_EQ(em(301), u"");
  EXPECT_EQ(Tela::VelocidadeSuave, 0);
  baixar(100'000'000, 10'000'000);
  EXPECT_EQ(em(301.1), u"");
  EXPECT_DOUBLE_EQ(Tela::VelocidadeSuave, 10'000'000);
  EXPECT_EQ(em(301.5), Textos::Restante(90));
}

// The language menu: opened by the options button after the frame, each row
// in its own letters, nothing under it reacting, closed by a choice (which is
// saved) or by a click outside.
TEST_F(TelaQuadroTeste, MenuDeIdiomas) {
  Simular(Estado::Pronto, TextosDoTrabalho::ProntoParaJogar, "");
  Clique(1160, 671);
  EXPECT_TRUE(Tela::MenuAberto);
  EXPECT_FALSE(Tela::AlternarMenu);

  Quadro();
  const std::vector<std::pair<std::u16string, std::string>> linhas = {
      {u"Português", "pt-BR"}, {u"English", "en"}, {u"日本語", "ja"}, {u"ไทย", "th"}};
  float y = 436;
  for (const auto& [nome, codigo] : linhas) {
    SCOPED_TRACE(codigo);
    auto linha = palco.Achar(nome);
    ASSERT_TRUE(linha);
    EXPECT_NEAR((linha->Y + 0.52f * linha->Pixels), y + 18, 0.6);
    EXPECT_TRUE(Igual(linha->Cor, codigo == "pt-BR" ? Tela::Paleta::Ouro : Tela::Paleta::Creme)) << Cor(linha->Cor);
    y += 42;
  }
  // Each name was read back in its own letters: none fell back to "?".
  EXPECT_TRUE(palco.Achar(u"Idioma"));

  // Under the open menu, the play button does nothing; the click outside closes the menu.
  EXPECT_EQ(Clique(1010, 671), std::nullopt);
  EXPECT_FALSE(Tela::MenuAberto);
  // The options button opens it again, and the same button, blocked, closes it.
  Clique(1160, 671);
  EXPECT_TRUE(Tela::MenuAberto);
  Clique(1160, 671);
  EXPECT_FALSE(Tela::MenuAberto);

  // Choosing a language switches to it, saves it and closes the menu.
  Clique(1160, 671);
  palco.Mouse = {1000, 436 + 2 * 42 + 18};
  Quadro();
  auto sob = palco.Achar(u"日本語");
  ASSERT_TRUE(sob);
  EXPECT_TRUE(Igual(sob->Cor, Tela::Paleta::Ciano));
  Clique(1000, 436 + 2 * 42 + 18);
  EXPECT_EQ(Textos::Idioma(), "ja");
  EXPECT_FALSE(Tela::MenuAberto);
  EXPECT_EQ(LerArquivo(pasta_ / "salvos" / "configuracoes.txt"), "idioma=ja\r\n");
  Quadro();
  EXPECT_TRUE(palco.Achar(u"プレイ"));
  // A click inside the panel but on no row keeps it open.
  Clique(1160, 671);
  Clique(1100, 400);
  EXPECT_TRUE(Tela::MenuAberto);
}

TEST_F(TelaQuadroTeste, ArrastarPelaFaixaDeCima) {
  Quadro();
  const float inicio = 210, largura = Tela::Largura(Textos::T(u"Início"), 17, false);
  struct Caso {
    const char* nome;
    Vector2 ponto;
    bool arrasta;
  };
  const std::vector<Caso> casos = {
      {"espaço vazio", {640, 30}, true},
      {"a aba sem link", {inicio + 5, 40}, true},
      {"a aba com link", {inicio + largura + 44 + 5, 40}, false},
      {"o botão de fechar", {1240, 30}, false},
      {"o botão de minimizar", {1200, 30}, false},
      {"abaixo da faixa", {640, 80}, false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    palco.Mouse = caso.ponto;
    palco.Apertado = palco.Segurado = true;
    Quadro();
    EXPECT_EQ(Tela::Arrastando, caso.arrasta);
    // Moving the held mouse moves the window by as much.
    palco.Mouse = {caso.ponto.x + 50, caso.ponto.y + 20};
    Quadro();
    if (caso.arrasta) {
      ASSERT_EQ(palco.Posicoes.size(), 1u);
      EXPECT_EQ(palco.Posicoes[0].x, palco.JanelaEm.x + 50);
      EXPECT_EQ(palco.Posicoes[0].y, palco.JanelaEm.y + 20);
    } else {
      EXPECT_TRUE(palco.Posicoes.empty());
    }
    palco.Segurado = false;
    Quadro();
    EXPECT_FALSE(Tela::Arrastando);
  }
}

TEST_F(TelaQuadroTeste, LinksPermitidosVaoInteirosAoAbridor) {
  struct Caso {
    std::string endereco;
    bool abre;
  };
  const std::vector<Caso> casos = {
      {"https://vendrale.example/#mundo", true},
      {"http://127.0.0.1:8080/#noticias", true},
      {"http://localhost/x", true},
      {"https://a.example/b c\"d' ;rm -rf x $(id) `id`", true},
      {"http://vendrale.example/", false},
      {"HTTPS://vendrale.example/", false},
      {" https://vendrale.example/", false},
      {"ftp://vendrale.example/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"--help", false},
      {"", false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.endereco);
    EsquecerLinks();
    Tela::AbrirLink(caso.endereco);
    if (caso.abre) {
      EXPECT_EQ(EsperarLinks(), caso.endereco + "\n.\n");
    } else {
      // Refused before anything starts: a handler started would have written by now.
      Tela::AbrirLink("https://marca.example/");
      EXPECT_EQ(EsperarLinks(), "https://marca.example/\n.\n");
    }
  }
  // A handler that cannot start is logged; the screen goes on.
  fs::remove(pasta_ / "bin" / "xdg-open");
  VariavelDeAmbiente semAbridor("PATH", (pasta_ / "bin").string());
  Tela::AbrirLink("https://vendrale.example/");
  const std::string registro = LerArquivo(pasta_ / "Ember Loom Launcher.log");
  EXPECT_NE(registro.find(" link: xdg-open não está no PATH\r\n"), std::string::npos) << registro;
}

// The server card and the links built on the site, against a website on loopback.
TEST_F(TelaQuadroTeste, CartaoDosServidoresEAbas) {
  ServidorDeTeste site;
  std::string raiz = site.Endereco();
  raiz.pop_back();
  VariavelDeAmbiente tessSite("TESS_SITE", raiz);
  auto json = [](std::string corpo) {
    return ServidorDeTeste::Com(200, {{"Content-Type", "application/json"}}, std::move(corpo));
  };
  ::Servidores& servidores = Tela::Servidores();
  auto abas = [] {
    std::vector<std::u16string> rotulos;
    for (const auto& aba : Tela::Abas()) rotulos.push_back(aba.Rotulo);
    return rotulos;
  };

  // Before any list: waiting (unless an earlier poll of this process failed);
  // after a failed poll: no connection.
  if (!servidores.Lista()) {
    Quadro();
    auto espera = palco.Achar(servidores.Falhou() ? u"Sem conexão com o site." : u"Conferindo...");
    ASSERT_TRUE(espera);
    EXPECT_NEAR(espera->X, 698, 1);
  }
  site.Roteiro("api/servidores", {ServidorDeTeste::Com(500)});
  servidores.Conferir();
  ASSERT_TRUE(servidores.Falhou());
  Quadro();
  EXPECT_TRUE(palco.Achar(u"Sem conexão com o site."));
  EXPECT_FALSE(palco.Achar(u"Conferindo..."));
  // No community link: no support tab, and the card opens the site's community page.
  EXPECT_EQ(abas(), (std::vector<std::u16string>{u"Início", u"Novidades", u"Comunidade"}));
  EXPECT_TRUE(palco.Achar(u"Abrir o site"));
  Clique(830, 576);
  EXPECT_EQ(EsperarLinks(), raiz + "/#comunidade\n.\n");

  // Three servers: two rows drawn.
  site.Roteiro("api/servidores", {json(R"({"servidores":[
      {"id":"norte","nome":"Norte","modo":"PVP","api":"/norte"},
      {"id":"sul","modo":"pvp","api":"/sul"},
      {"id":"leste","nome":"Leste","modo":"PVE","api":"/leste"}]})")});
  site.Roteiro("norte/saude", {json(R"({"ok":true,"online":0})")});
  site.Roteiro("sul/saude", {json(R"({"ok":false,"online":9})")});
  site.Roteiro("leste/saude", {json(R"({"ok":true,"online":3})")});
  site.Roteiro("dados/site.json", {json(R"({"discord":"https://discord.example/convite"})")});
  servidores.Conferir();
  ASSERT_TRUE(servidores.Lista());
  Quadro();
  auto norte = palco.Achar(u"Norte");
  ASSERT_TRUE(norte);
  EXPECT_TRUE(Igual(norte->Cor, Tela::Paleta::Ouro));
  EXPECT_NEAR(norte->X, 698, 1);
  // The name is empty: the identifier stands in; down, it is greyed.
  auto sul = palco.Achar(u"sul");
  ASSERT_TRUE(sul);
  EXPECT_TRUE(Igual(sul->Cor, Color{170, 168, 160, 255}));
  EXPECT_FALSE(palco.Achar(u"Leste"));
  // Only exactly "PVP" gets its own colour.
  auto pvp = palco.Achar(u"PVP");
  auto minusculo = palco.Achar(u"pvp");
  ASSERT_TRUE(pvp && minusculo);
  EXPECT_TRUE(Igual(pvp->Cor, Color{255, 220, 190, 255}));
  EXPECT_TRUE(Igual(minusculo->Cor, Color{180, 240, 232, 255}));
  auto noAr = palco.Achar(u"No ar");
  auto fora = palco.Achar(u"Fora do ar");
  ASSERT_TRUE(noAr && fora);
  EXPECT_TRUE(Igual(noAr->Cor, Tela::Paleta::Verde));
  EXPECT_TRUE(Igual(fora->Cor, Tela::Paleta::Cinza));
  // Up with nobody playing still shows its second line; down shows none.
  auto jogando = palco.AcharComeco(u"0 jogando · ");
  ASSERT_TRUE(jogando);
  EXPECT_NEAR(jogando->X, 698, 1);
  EXPECT_FALSE(palco.AcharComeco(u"9 jogando"));
  // With a community link: the support tab, and the card's button opens it.
  EXPECT_EQ(abas(), (std::vector<std::u16string>{u"Início", u"Novidades", u"Comunidade", u"Suporte"}));
  EXPECT_TRUE(palco.Achar(u"Suporte"));
  EXPECT_TRUE(palco.Achar(u"Comunidade no Discord"));
  EsquecerLinks();
  Clique(830, 576);
  EXPECT_EQ(EsperarLinks(), "https://discord.example/convite\n.\n");

  // One server: one row.
  site.Roteiro("api/servidores", {json(R"({"servidores":[{"id":"leste","nome":"Leste","api":"/leste"}]})")});
  servidores.Conferir();
  Quadro();
  EXPECT_TRUE(palco.Achar(u"Leste"));
  EXPECT_FALSE(palco.Achar(u"Norte"));
  EXPECT_TRUE(palco.AcharComeco(u"3 jogando · "));

  // The news cards and tabs open their anchors on the site.
  const std::vector<std::pair<Vector2, std::string>> cliques = {
      {{190, 500}, "/#noticias"}, {{510, 500}, "/#mundo"}, {{160, 303}, "/#mundo"}};
  for (const auto& [ponto, ancora] : cliques) {
    EsquecerLinks();
    Clique(ponto.x, ponto.y);
    EXPECT_EQ(EsperarLinks(), raiz + ancora + "\n.\n");
  }
  EsquecerLinks();
  const float novidades = 210 + Tela::Largura(u"Início", 17, false) + 44;
  Clique(novidades + 5, 40);
  EXPECT_EQ(EsperarLinks(), raiz + "/#noticias\n.\n");
}

// Server texts as long as the poller takes in. Each is fitted to the card:
// the name to its box, the mode tag after it, short of the state, which stays
// whole in view at the card's right edge. The frame draws what the card's
// width holds and measures each text once or a few times: its draws and the
// code units measured, against a frame with short texts.
TEST_F(TelaQuadroTeste, CartaoDosServidoresComTextosNoLimite) {
  ServidorDeTeste site;
  std::string raiz = site.Endereco();
  raiz.pop_back();
  VariavelDeAmbiente tessSite("TESS_SITE", raiz);
  ::Servidores& servidores = Tela::Servidores();
  struct Servidor {
    std::string nome, modo;
  };
  // Serves the list, both up; the bytes of the texts it carries.
  auto servir = [&](const std::vector<Servidor>& lista) {
    std::string json = R"({"servidores":[)";
    size_t bytes = 0;
    for (size_t i = 0; i < lista.size(); ++i) {
      const std::string id = "s" + std::to_string(i);
      json += std::string(i ? "," : "") + R"({"id":")" + id + R"(","nome":")" + lista[i].nome + R"(","modo":")" +
              lista[i].modo + R"(","api":"/)" + id + R"("})";
      bytes += lista[i].nome.size() + lista[i].modo.size();
      site.Roteiro(id + "/saude", {ServidorDeTeste::Com(200, {{"Content-Type", "application/json"}},
                                                        R"({"ok":true,"online":3})")});
    }
    json += "]}";
    EXPECT_LE(json.size(), ::Servidores::kMaiorResposta);
    site.Roteiro("api/servidores", {ServidorDeTeste::Com(200, {{"Content-Type", "application/json"}}, json)});
    servidores.Conferir();
    EXPECT_FALSE(servidores.Falhou());
    return bytes;
  };
  struct Custo {
    size_t desenhos;
    uint64_t medidos;
  };
  auto quadro = [&] {
    const uint64_t antes = Letras::Medidos();
    Quadro();
    return Custo{palco.Desenhos.size(), Letras::Medidos() - antes};
  };
  servir({{"Norte", "PVP"}, {"Sul", "PVE"}});
  const Custo curto = quadro();

  const size_t cabe = ::Servidores::kMaiorResposta - 200;  // the rest of the answer around the texts
  auto letras = [](std::string_view pedaco, size_t bytes) {
    std::string texto;
    while (texto.size() + pedaco.size() <= bytes) texto += pedaco;
    return texto;
  };
  const std::string tom = "\u0E48";
  struct Caso {
    const char* nome;
    std::vector<Servidor> lista;
  };
  const std::vector<Caso> casos = {
      {"nome de 1 MiB", {{letras("Norte", cabe), "PVP"}}},
      {"modo de 1 MiB", {{"Norte", letras("PVP", cabe)}}},
      {"quatro textos no limite",
       {{letras("Norte", cabe / 4), letras("HARDCORE", cabe / 4)},
        {letras("Sul", cabe / 4), letras("PVE", cabe / 4)}}},
      {"uma base e 340 mil tons", {{"\u0E01" + letras(tom, cabe - 3), "PVP"}}},
      {"tons no nome e no modo",
       {{"\u0E01" + letras(tom, cabe / 4), "\u0E02" + letras(tom, cabe / 4)},
        {"\u0E03" + letras(tom, cabe / 4), "\u0E04" + letras(tom, cabe / 4)}}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    const size_t bytes = servir(caso.lista);
    const Custo custo = quadro();
    EXPECT_LE(custo.desenhos, curto.desenhos + 1'000);
    EXPECT_LE(custo.medidos, curto.medidos + 3 * bytes);

    float y = 474;
    for (const Servidor& servidor : caso.lista) {
      SCOPED_TRACE(servidor.nome.substr(0, 12));
      const std::u16string nome = Texto::Utf16(servidor.nome), modo = Texto::Utf16(servidor.modo);
      // What the row drew: the texts whose middle lies on its line.
      std::optional<Escrito> desenhado, tag, estado;
      for (const Escrito& e : palco.Escritos()) {
        if (e.Copia || std::abs(e.Y + 0.52f * e.Pixels - y) > 2) continue;
        if (e.Texto == u"Noar") {
          estado = e;
        } else if (!desenhado && std::abs(e.X - 698) < 1) {
          desenhado = e;
        } else if (desenhado && !tag) {
          tag = e;
        }
      }
      // The state whole at the card's edge.
      ASSERT_TRUE(estado);
      EXPECT_NEAR(estado->X + Tela::Largura(u"No ar", estado->Tamanho, false), 962, 1);
      EXPECT_GE(estado->Tamanho, 11 - 0.01);
      y += 52;
      // The name in its box, the tag after it and clear of the state; a long
      // text ends in "…". (The title font has no Thai letters to read back.)
      if (nome[0] >= 0x0E00) continue;
      ASSERT_TRUE(desenhado && tag);
      auto fim = [](const Escrito& e, bool titulo) { return e.X + Tela::Largura(e.Texto, e.Tamanho, titulo); };
      EXPECT_LE(fim(*desenhado, true), 698 + 135 + 1);
      EXPECT_GE(tag->X, fim(*desenhado, true));
      EXPECT_LE(fim(*tag, false), estado->X - 12 + 1);
      for (const auto& [texto, escrito] : {std::pair{nome, *desenhado}, std::pair{modo, *tag}}) {
        EXPECT_EQ(escrito.Texto.back() == u'…', texto.size() > 1000) << Texto::Utf8(escrito.Texto);
      }
    }
  }

  // A picture of the card, for a reader to look at.
  fs::create_directories(PASTA_DE_FOTOS);
  servir({{letras("Norte", 4000), letras("HARDCORE", 4000)}, {"\u0E01" + letras(tom, 3000), "PVP"}});
  Tela::ModoFoto = true;
  janela.Fotografar(std::string(PASTA_DE_FOTOS) + "/quadro_servidores_textos_longos.png", [] { Tela::Quadro(); });
  Tela::ModoFoto = false;
}

// The top bar's window buttons.
TEST_F(TelaQuadroTeste, MinimizarEFechar) {
  Clique(1200, 30);
  EXPECT_EQ(palco.Minimizadas, 1);
  EXPECT_FALSE(Tela::PedidoDeFechar);
  Clique(1240, 30);
  EXPECT_TRUE(Tela::PedidoDeFechar);
  Tela::PedidoDeFechar = false;
}

// One frame of each footer state in every language, for a reader to look at.
TEST_F(TelaQuadroTeste, FotosPorIdiomaEEstado) {
  fs::create_directories(PASTA_DE_FOTOS);
  Tela::ModoFoto = true;
  Tela::FotoAvulsa = true;
  struct Foto {
    const char* nome;
    Estado estado;
    std::string titulo, detalhe;
    Progresso progresso;
    int64_t taxa;
  };
  const std::vector<Foto> fotos = {
      {"pronto", Estado::Pronto, TextosDoTrabalho::ProntoParaJogar, "", {}, 0},
      {"baixando", Estado::Baixando, TextosDoTrabalho::BaixandoAtualizacao, "",
       {Progresso::kBaixando, 432'013'312, 922'746'880, std::nullopt},
       6'500'000},
      {"erro", Estado::Erro, TextosDoTrabalho::NaoDeuParaBaixar, TextosDoTrabalho::ConexaoCaiu, {}, 0},
  };
  for (const char* idioma : {"pt-BR", "en", "ja", "th"}) {
    Textos::Usar(idioma);
    for (const Foto& foto : fotos) {
      Simular(foto.estado, foto.titulo, foto.detalhe, foto.progresso, foto.taxa);
      const std::string caminho = std::string(PASTA_DE_FOTOS) + "/quadro_" + foto.nome + "_" + idioma + ".png";
      janela.Fotografar(caminho, [] { Tela::Quadro(); });
      EXPECT_TRUE(fs::exists(caminho)) << caminho;
    }
  }
  Tela::MenuAberto = true;
  for (const char* idioma : {"pt-BR", "en", "ja", "th"}) {
    Textos::Usar(idioma);
    janela.Fotografar(std::string(PASTA_DE_FOTOS) + "/quadro_menu_" + idioma + ".png", [] { Tela::Quadro(); });
  }
  Tela::MenuAberto = false;
  Tela::ModoFoto = false;
  Tela::FotoAvulsa = false;
}

}  // namespace
