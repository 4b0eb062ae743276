// The window with the real graphics library on a virtual display: the still
// picture command, the screenshot mode driving a real update from nginx, the
// fit to the monitor, the restart after a self-update, and the frame loop's
// actions with the input fed through the graphics functions.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <set>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "Nucleo/NativeRaylib.hpp"
#include "Nucleo/Program.hpp"
#include "Nucleo/TextosDoTrabalho.hpp"
#include "Nucleo/Trabalho.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Processo.hpp"
#include "Plataforma/TravaNomeada.hpp"
#include "Tela/JanelaDeTeste.hpp"
#include "Tela/Tela.hpp"
#include "Tela/Textos.hpp"
#include "apoio/Aleatorio.hpp"
#include "apoio/Esperar.hpp"
#include "apoio/FimDoProcesso.hpp"
#include "apoio/MouseDeTeste.hpp"
#include "apoio/Nginx.hpp"
#include "apoio/PastaTemporaria.hpp"
#include "apoio/Publicacao.hpp"
#include "apoio/RodarLauncher.hpp"
#include "apoio/ServidorDeTeste.hpp"
#include "apoio/TelaVirtual.hpp"
#include "apoio/VariavelDeAmbiente.hpp"
#include "Nucleo/Origem.hpp"
#include "Nucleo/Servidores.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Width and height from a PNG file's header; (0, 0) when it is none.
std::pair<uint32_t, uint32_t> TamanhoDoPng(const fs::path& arquivo) {
  if (!fs::exists(arquivo)) return {0, 0};
  const std::string bytes = LerArquivo(arquivo);
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  auto be = [&](size_t em) {
    uint32_t valor = 0;
    for (size_t i = 0; i < 4; ++i) valor = (valor << 8) | static_cast<unsigned char>(bytes[em + i]);
    return valor;
  };
  return {be(16), be(20)};
}

// Writes a file, making its folders.
void Escrever(const fs::path& arquivo, std::string_view conteudo) {
  fs::create_directories(arquivo.parent_path());
  EscreverArquivo(arquivo, conteudo);
}

std::vector<std::string> Linhas(const std::string& texto) {
  std::vector<std::string> linhas;
  std::istringstream entrada(texto);
  for (std::string linha; std::getline(entrada, linha);) linhas.push_back(linha);
  return linhas;
}

std::set<std::string> NomesEm(const fs::path& pasta) {
  std::set<std::string> nomes;
  if (!fs::exists(pasta)) return nomes;
  for (const auto& entrada : fs::directory_iterator(pasta)) nomes.insert(entrada.path().filename().string());
  return nomes;
}

// A launcher's world for window runs: the test environment of the core's
// launcher tests, with a virtual display it may open its window on.
class JanelaDoLauncher : public ::testing::Test {
 protected:
  JanelaDoLauncher() {
    ambiente_.Por("DISPLAY", tela_.Display());
    // A site that refuses at once: the server poll ends without delaying the pictures.
    ambiente_.Por("TESS_SITE", "http://127.0.0.1:9");
  }

  fs::path Raiz() const { return ambiente_.Raiz().Caminho(); }

  TelaVirtual tela_;
  AmbienteDoLauncher ambiente_;
};

}  // namespace

TEST_F(JanelaDoLauncher, FotoDeCadaEstadoEmCadaIdioma) {
  struct Caso {
    std::string estado, nome;
  };
  const std::vector<Caso> casos = {{"pronto", "Pronto, 0%"}, {"baixando", "Baixando, 46%"}, {"Pronto", "Baixando, 46%"}};
  for (const char* idioma : {"pt-BR", "en", "ja", "th"}) {
    ambiente_.Por("TESS_IDIOMA", idioma);
    for (const Caso& caso : casos) {
      SCOPED_TRACE(std::string(idioma) + " " + caso.estado);
      const fs::path foto = Raiz() / "fotos" / (caso.estado + "_" + idioma + ".png");
      const Rodada rodada = Rodar(LAUNCHER, {"--foto", foto.string(), "--estado", caso.estado});
      EXPECT_EQ(rodada.Codigo, 0) << rodada.Erros;
      // The search for gamepads, where there are no input devices, says nothing.
      EXPECT_EQ(rodada.Erros.find("/dev/input"), std::string::npos) << rodada.Erros;
      EXPECT_EQ(TamanhoDoPng(foto), std::make_pair(1280u, 720u));
      const auto linhas = Linhas(rodada.Saida);
      ASSERT_GE(linhas.size(), 4u) << rodada.Saida;
      EXPECT_TRUE(linhas[0].starts_with("cortados: ")) << rodada.Saida;
      EXPECT_TRUE(linhas[1].starts_with("encolhidos: ")) << rodada.Saida;
      EXPECT_EQ(linhas[linhas.size() - 2], "foto: " + foto.string() + " (" + caso.nome + ")");
      EXPECT_EQ(linhas.back(), "foto: " + foto.string());
      // Every character has its glyph, in every language.
      EXPECT_EQ(rodada.Saida.find("sem glifo"), std::string::npos) << rodada.Saida;
    }
  }
  // A copy of the pictures for a reader, beside the other pictures of the screen.
  fs::create_directories(PASTA_DE_FOTOS);
  for (const auto& nome : NomesEm(Raiz() / "fotos")) {
    fs::copy_file(Raiz() / "fotos" / nome, fs::path(PASTA_DE_FOTOS) / ("foto_" + nome),
                  fs::copy_options::overwrite_existing);
  }
}

TEST_F(JanelaDoLauncher, FotoQueNaoGravaEFotoComAPastaOcupada) {
  EscreverArquivo(Raiz() / "arquivo", "não é pasta");
  const fs::path impossivel = Raiz() / "arquivo" / "foto.png";
  const Rodada falhou = Rodar(LAUNCHER, {"--foto", impossivel.string()});
  EXPECT_EQ(falhou.Codigo, 1);
  EXPECT_EQ(Linhas(falhou.Saida).back(), "foto: não gravou");
  EXPECT_NE(falhou.Saida.find("foto: " + impossivel.string() + " (Baixando, 46%)"), std::string::npos);

  // Another launcher holds the folder: the picture takes no lock.
  const fs::path pasta = Raiz() / "Jogo";
  fs::create_directories(pasta);
  TravaNomeada outro(Program::NomeDaTrava(Caminhos::Completo(pasta.string())));
  ASSERT_TRUE(outro.Tentar(0ms));
  const fs::path foto = Raiz() / "ocupada.png";
  const Rodada rodada = Rodar(LAUNCHER, {"--pasta", pasta.string(), "--foto", foto.string()});
  EXPECT_EQ(rodada.Codigo, 0) << rodada.Erros;
  EXPECT_EQ(TamanhoDoPng(foto), std::make_pair(1280u, 720u));
}

// Server names as the website sent them, with terminal commands, a bell, a
// NUL and a C1 control inside: the diagnostic lines write every control
// character out, so that whatever reads them takes none as its own.
TEST_F(JanelaDoLauncher, FotoEscreveOsControlesDosNomesDoSite) {
  ServidorDeTeste site;
  site.Roteiro("api/servidores",
               {ServidorDeTeste::Com(200, {}, R"({"servidores": [
                  {"nome": "\u001b]0;outro titulo\u0007Servidor de nome comprido demais\u0000"},
                  {"nome": "Servidor\u001b[2J\u0085\u007fVerde"}]})")});
  std::string raiz = site.Endereco();
  raiz.pop_back();
  ambiente_.Por("TESS_SITE", raiz);
  ambiente_.Por("TESS_IDIOMA", "pt-BR");
  const fs::path foto = Raiz() / "servidores.png";
  const Rodada rodada = Rodar(LAUNCHER, {"--foto", foto.string()});
  EXPECT_EQ(rodada.Codigo, 0) << rodada.Erros;
  // Nothing raw is shown on failure either: these lines reach a terminal too.
  const auto linhas = Linhas(rodada.Saida);
  ASSERT_GE(linhas.size(), 2u);
  EXPECT_NE(linhas[0].find(" | \\u001B]0;outro titulo\\u0007Servidor de nome comprido demais\\u0000"),
            std::string::npos);
  EXPECT_NE(linhas[1].find(" | Servidor\\u001B[2J\\u0085\\u007FVerde ("), std::string::npos);
  size_t cru = std::string::npos;
  for (size_t i = 0; i < rodada.Saida.size() && cru == std::string::npos; ++i) {
    const unsigned char c = rodada.Saida[i], depois = i + 1 < rodada.Saida.size() ? rodada.Saida[i + 1] : 0;
    if ((c < 0x20 && c != '\n') || c == 0x7F || (c == 0xC2 && depois >= 0x80 && depois <= 0x9F)) cru = i;
  }
  EXPECT_EQ(cru, std::string::npos) << "um caractere de controle cru na saída";
}

// The simulated download shows its remaining time at once: 76 s.
TEST(Tela, FotoDoDownloadSimuladoMostraOTempoQueFaltaDeUmaVez) {
  TelaVirtual tela;
  PastaTemporaria pasta;
  VariavelDeAmbiente idioma("TESS_IDIOMA", "pt-BR");
  VariavelDeAmbiente tmp(kVariavelDaPastaTemporaria, pasta.Texto());
  VariavelDeAmbiente site("TESS_SITE", std::nullopt);
  EXPECT_EQ(Tela::Foto((pasta / "f.png").string(), "baixando"), 0);
  EXPECT_EQ(Tela::TextoRestante, u"Faltam 1 min 16 s");
  EXPECT_EQ(Textos::Restante(76), Tela::TextoRestante);
}

// A real update in screenshot mode, from an nginx slowed down so that the
// download lasts about ten seconds: long enough for a frame between 30 and
// 80 % with the remaining time shown even when the machine is busy.
TEST_F(JanelaDoLauncher, ModoFotoAtualizaDeVerdadeETiraAsFotos) {
  const fs::path build = Raiz() / "build", publicacao = Raiz() / "pub" / "atualizacao";
  for (int i = 0; i < 3; ++i) {
    Escrever(build / ("dados/parte" + std::to_string(i) + ".bin"), Aleatorio(8 << 20, 7 + i));
  }
  Escrever(build / "Tessarine.exe", "jogo");
  Publicar(build.string(), publicacao.string(), "0.2.0");
  Nginx nginx(Raiz() / "pub", "600k");
  const std::string origem = nginx.Base() + "atualizacao/";
  const fs::path jogo = Raiz() / "Jogo", fotos = Raiz() / "fotos";
  fs::create_directories(jogo);
  ambiente_.Por("TESS_LAUNCHER_FOTOS", fotos.string());
  ambiente_.Por("TESS_IDIOMA", "pt-BR");

  const Rodada primeira = Rodar(LAUNCHER, {"--pasta", jogo.string(), "--origem", origem});
  EXPECT_EQ(primeira.Codigo, 0) << primeira.Erros;
  EXPECT_EQ(NomesEm(fotos), (std::set<std::string>{"baixando_pt-BR.png", "pronto_pt-BR.png"})) << primeira.Saida;
  EXPECT_EQ(TamanhoDoPng(fotos / "baixando_pt-BR.png"), std::make_pair(1280u, 720u));
  EXPECT_NE(primeira.Saida.find("(Baixando, "), std::string::npos) << primeira.Saida;
  EXPECT_NE(primeira.Saida.find("foto: " + (fotos / "pronto_pt-BR.png").string() + " (Pronto, "), std::string::npos)
      << primeira.Saida;
  // The folder was updated for real.
  for (int i = 0; i < 3; ++i) {
    const std::string parte = "dados/parte" + std::to_string(i) + ".bin";
    EXPECT_EQ(LerArquivo(jogo / parte), LerArquivo(build / parte)) << parte;
  }

  // Up to date, with the menu open, in Japanese: only the idle picture.
  fs::remove_all(fotos);
  ambiente_.Por("TESS_LAUNCHER_MENU", "1");
  ambiente_.Por("TESS_IDIOMA", "ja");
  const Rodada segunda = Rodar(LAUNCHER, {"--pasta", jogo.string(), "--origem", origem});
  EXPECT_EQ(segunda.Codigo, 0) << segunda.Erros;
  EXPECT_EQ(NomesEm(fotos), std::set<std::string>{"pronto_menu_ja.png"}) << segunda.Saida;

  // The server cannot be reached, the game is installed: no connection.
  fs::remove_all(fotos);
  ambiente_.Por("TESS_LAUNCHER_MENU", std::nullopt);
  ambiente_.Por("TESS_IDIOMA", "en");
  nginx.Parar();
  const Rodada terceira = Rodar(LAUNCHER, {"--pasta", jogo.string(), "--origem", origem});
  EXPECT_EQ(terceira.Codigo, 0) << terceira.Erros;
  EXPECT_EQ(NomesEm(fotos), std::set<std::string>{"semconexao_en.png"}) << terceira.Saida;

  fs::create_directories(PASTA_DE_FOTOS);
  for (const auto& nome : NomesEm(fotos)) {
    fs::copy_file(fotos / nome, fs::path(PASTA_DE_FOTOS) / ("modo_" + nome), fs::copy_options::overwrite_existing);
  }
}

// A release that rebuilds the launcher's own file: the launcher starts itself
// again, with its arguments and one "--reiniciar" at the end, and the new one
// waits for the folder and goes on.
TEST_F(JanelaDoLauncher, ReiniciaDepoisDeSeAtualizar) {
  const fs::path build = Raiz() / "build", publicacao = Raiz() / "pub";
  const fs::path jogo = Raiz() / "Jogo", fotos = Raiz() / "fotos";
  // The new launcher: the same program with other bytes at its end.
  Escrever(build / "ember-loom", LerArquivo(LAUNCHER) + "versão nova");
  Escrever(build / "Tessarine.exe", "jogo");
  Publicar(build.string(), publicacao.string(), "0.2.0");
  Nginx nginx(publicacao);
  fs::create_directories(jogo);
  fs::copy_file(LAUNCHER, jogo / "ember-loom");
  ambiente_.Por("TESS_LAUNCHER_FOTOS", fotos.string());
  ambiente_.Por("TESS_IDIOMA", "pt-BR");

  const std::string launcher = (jogo / "ember-loom").string();
  const std::vector<std::string> argumentos = {"--pasta", jogo.string(), "--reiniciar", "--origem", nginx.Base(),
                                               "--reiniciar"};
  Filho primeiro(launcher, argumentos);
  // The new launcher, seen while it lives: its command line as given.
  std::vector<std::vector<std::string>> vistos;
  std::set<int> ids;
  const auto fim = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < fim && !fs::exists(fotos / "pronto_pt-BR.png")) {
    for (const InfoDeProcesso& processo : Processos::ListarPorNome("ember-loom")) {
      if (processo.Caminho != launcher || ids.count(processo.Id)) continue;
      const std::string linha = LerArquivo("/proc/" + std::to_string(processo.Id) + "/cmdline");
      std::vector<std::string> partes;
      for (size_t i = 0; i < linha.size();) {
        const size_t fimDaParte = linha.find('\0', i);
        partes.push_back(linha.substr(i, fimDaParte - i));
        i = fimDaParte + 1;
      }
      ids.insert(processo.Id);
      vistos.push_back(std::vector<std::string>(partes.begin() + 1, partes.end()));
    }
    std::this_thread::sleep_for(5ms);
  }
  const Rodada rodada = primeiro.Fim();
  EXPECT_EQ(rodada.Codigo, 0) << rodada.Erros;
  // The first launcher is among those seen; exactly one other was started.
  std::vector<std::vector<std::string>> novos;
  for (const auto& visto : vistos) {
    if (visto != argumentos) novos.push_back(visto);
  }
  ASSERT_EQ(novos.size(), 1u);
  EXPECT_EQ(novos[0], (std::vector<std::string>{"--pasta", jogo.string(), "--origem", nginx.Base(), "--reiniciar"}));
  EXPECT_EQ(LerArquivo(jogo / "ember-loom"), LerArquivo(build / "ember-loom"));
  // The new one took the folder once the old one let it go, and finished there.
  EXPECT_TRUE(EsperarAte([&] { return fs::exists(fotos / "pronto_pt-BR.png"); }, 30s));
  EXPECT_TRUE(EsperarAte([&] {
    for (const InfoDeProcesso& processo : Processos::ListarPorNome("ember-loom")) {
      if (processo.Caminho == launcher) return false;
    }
    return true;
  }, 30s));
}

TEST_F(JanelaDoLauncher, JanelaQueFalhaSaiCom2ELiberaAPasta) {
  const fs::path jogo = Raiz() / "Jogo";
  fs::create_directories(jogo);
  const Rodada rodada = Rodar(LAUNCHER_SEM_RECURSOS, {"--pasta", jogo.string(), "--origem", "/nenhuma"});
  EXPECT_EQ(rodada.Codigo, 2);
  EXPECT_EQ(rodada.Erros, "O launcher fechou com um erro. O registro está em " +
                              (Raiz() / "tmp" / "Ember Loom Launcher.log").string() + ".\n");
  const std::string registro = ambiente_.Registro();
  size_t erros = 0;
  for (size_t em = registro.find(" erro: "); em != std::string::npos; em = registro.find(" erro: ", em + 1)) ++erros;
  EXPECT_EQ(erros, 1u) << registro;
  EXPECT_NE(registro.find("o raylib.dll não está dentro do launcher"), std::string::npos) << registro;
  TravaNomeada depois(Program::NomeDaTrava(Caminhos::Completo(jogo.string())));
  EXPECT_TRUE(depois.Tentar(0ms));
}

// A site listing sixty thousand servers whose health answers come at once:
// a poll goes on for longer than the launchers below live, reading an answer
// every fraction of a millisecond. Each launcher's screenshot mode comes to
// rest at once and ends four seconds later, in the middle of its poll; that
// end must be the usual one, whatever the poll is doing. Several launchers
// at a time, so that some of them end at an unlucky moment.
TEST_F(JanelaDoLauncher, TerminaNoMeioDeUmaConferenciaDosServidores) {
  constexpr int kLaunchers = 6, kServidores = 60'000;
  std::string lista = "{\"servidores\": [";
  for (int i = 0; i < kServidores; ++i) lista += i ? ", {\"api\": \"/s\"}" : "{\"api\": \"/s\"}";
  lista += "]}";
  ASSERT_LE(lista.size(), Servidores::kMaiorResposta);
  // A site of its own for each launcher, so that each one's poll can be told apart.
  ServidorDeTeste site;
  std::string raiz = site.Endereco();
  raiz.pop_back();
  auto sitio = [](int i) { return "l" + std::to_string(i); };
  ambiente_.Por("TESS_IDIOMA", "pt-BR");
  // An origin with nothing in it: the run ends in its error state at once.
  const fs::path vazia = Raiz() / "vazia";
  fs::create_directories(vazia);

  std::vector<std::unique_ptr<Filho>> filhos;
  std::vector<fs::path> fotos;
  for (int i = 0; i < kLaunchers; ++i) {
    site.Roteiro(sitio(i) + "/api/servidores", {ServidorDeTeste::Com(200, {}, lista)});
    site.Roteiro(sitio(i) + "/s/saude", {ServidorDeTeste::Com(200, {}, R"({"ok": true, "online": 1})")});
    const fs::path jogo = Raiz() / ("Jogo" + std::to_string(i));
    fotos.push_back(Raiz() / ("fotos" + std::to_string(i)));
    fs::create_directories(jogo);
    ambiente_.Por("TESS_SITE", raiz + "/" + sitio(i));
    ambiente_.Por("TESS_LAUNCHER_FOTOS", fotos.back().string());
    filhos.push_back(std::make_unique<Filho>(
        LAUNCHER, std::vector<std::string>{"--pasta", jogo.string(), "--origem", vazia.string()}));
  }
  for (int i = 0; i < kLaunchers; ++i) {
    SCOPED_TRACE(i);
    const Rodada rodada = filhos[i]->Fim();
    EXPECT_EQ(rodada.Codigo, 0) << rodada.Erros;
    const auto linhas = Linhas(rodada.Saida);
    ASSERT_FALSE(linhas.empty());
    EXPECT_EQ(linhas.back(), "foto: " + (fotos[i] / "erro_pt-BR.png").string() + " (Erro, 0%)");
    // What the graphics library says of the input devices is its own.
    for (const std::string& linha : Linhas(rodada.Erros)) {
      EXPECT_TRUE(linha.starts_with("Can't open /dev/input")) << rodada.Erros;
    }
    // The poll had started and had not come to its end.
    const size_t saudes = site.Contagem(sitio(i) + "/s/saude");
    EXPECT_GT(saudes, 0u);
    EXPECT_LT(saudes, static_cast<size_t>(kServidores));
  }
}

// The window fits the monitor, keeping its shape, and is centred on it.
TEST(Tela, JanelaCabeNoMonitorENoMeio) {
  struct Caso {
    int w, h;
    std::optional<std::pair<int, int>> tamanho;
    std::pair<int, int> posicao;
  };
  const std::vector<Caso> casos = {
      {1366, 768, std::make_pair(1228, 691), {69, 38}},
      {1920, 1080, std::nullopt, {320, 180}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(std::to_string(caso.w) + "x" + std::to_string(caso.h));
    TelaVirtual tela(caso.w, caso.h);
    PastaTemporaria pasta;
    VariavelDeAmbiente tmp(kVariavelDaPastaTemporaria, pasta.Texto());
    NativeRaylib::Carregar();
    static std::vector<std::pair<int, int>> tamanhos, posicoes;
    tamanhos.clear();
    posicoes.clear();
    static Raylib originais;
    originais = NativeRaylib::Funcoes();
    Raylib& r = NativeRaylib::FuncoesParaTrocar();
    r.SetWindowSize = [](int w, int h) {
      tamanhos.emplace_back(w, h);
      originais.SetWindowSize(w, h);
    };
    r.SetWindowPosition = [](int x, int y) {
      posicoes.emplace_back(x, y);
      originais.SetWindowPosition(x, y);
    };
    Tela::Abrir(false);
    EXPECT_EQ(r.GetMonitorWidth(r.GetCurrentMonitor()), caso.w);
    Tela::Fechar();
    if (caso.tamanho) {
      EXPECT_EQ(tamanhos, (std::vector<std::pair<int, int>>{*caso.tamanho}));
    } else {
      EXPECT_TRUE(tamanhos.empty());
    }
    EXPECT_EQ(posicoes, (std::vector<std::pair<int, int>>{caso.posicao}));
  }
}

// What a window run in this process finds around it: a private temporary
// folder and saved data, no screenshot folder, an unreachable site and the
// Portuguese screen.
struct AmbienteDaJanela {
  AmbienteDaJanela()
      : tmp(kVariavelDaPastaTemporaria, (pasta / "tmp").string()),
        salvos("TESS_SALVOS", (pasta / "salvos").string()),
        fotos("TESS_LAUNCHER_FOTOS", std::nullopt),
        site("TESS_SITE", "http://127.0.0.1:9"),
        idioma("TESS_IDIOMA", "pt-BR") {
    fs::create_directories(pasta / "tmp");
  }
  PastaTemporaria pasta;
  VariavelDeAmbiente tmp, salvos, fotos, site, idioma;
};

// The frame loop in this process: the input comes from the graphics
// functions, scripted frame by frame.
class LacoDaJanela : public ::testing::Test {
 protected:
  LacoDaJanela() {
    Tela::Reiniciar();
    NativeRaylib::Carregar();
    palco_.emplace();
  }
  ~LacoDaJanela() override {
    palco_.reset();
    NativeRaylib::Soltar();
  }

  // Runs the window on `trabalho`, calling `roteiro` at every frame with the
  // frame's number; the script ends the loop (a click on the close button
  // after at most `limite` frames, if it did not end otherwise).
  int Rodar(Trabalho& trabalho, std::function<void(int)> roteiro, int limite = 60 * 60) {
    int quadro = 0;
    palco_->AcadaQuadro = [&] {
      palco_->Solto = false;
      palco_->Agora += 1.0 / 60;
      roteiro(quadro);
      if (++quadro > limite) palco_->Clicar(1240, 30);
    };
    return Tela::Rodar(trabalho);
  }
  Palco& palco() { return *palco_; }

  AmbienteDaJanela ambiente_;
  const PastaTemporaria& pasta_ = ambiente_.pasta;
  TelaVirtual tela_;
  std::optional<Palco> palco_;
};

TEST_F(LacoDaJanela, JogarAbreOJogoEFechaAJanela) {
  const fs::path jogo = pasta_ / "Jogo";
  fs::create_directories(jogo);
  fs::copy_file(JOGO_DE_TESTE, jogo / "Tessarine.exe");
  Escrever(jogo / "jogo.txt", "pid=" + (pasta_ / "pid").string() + "\ndormir=20000\n");
  // No update origin, the game installed: the run ends where playing is possible.
  Trabalho trabalho(jogo.string(), std::nullopt);
  int cliques = 0;
  EXPECT_EQ(Rodar(trabalho, [&](int) {
              if (!trabalho.Ocupado() && trabalho.PodeJogar() && cliques == 0) {
                palco().Clicar(1010, 671);
                ++cliques;
              }
            }),
            0);
  EXPECT_EQ(cliques, 1);
  // The loop ended with the game started, and the game goes on.
  ASSERT_TRUE(EsperarAte([&] { return fs::exists(pasta_ / "pid"); }));
  const int id = std::stoi(LerArquivo(pasta_ / "pid"));
  EXPECT_TRUE(Vivo(id));
  kill(id, SIGKILL);
}

TEST_F(LacoDaJanela, JogoQueNaoAbreDeixaAJanelaAberta) {
  const fs::path jogo = pasta_ / "Jogo";
  fs::create_directories(jogo);
  Escrever(jogo / "Tessarine.exe", "não é um programa");  // not executable
  Trabalho trabalho(jogo.string(), std::nullopt);
  std::optional<int> clicado;
  int depois = 0;
  Rodar(trabalho, [&](int quadro) {
    if (clicado) {
      ++depois;
      if (quadro == *clicado + 8) palco().Clicar(1240, 30);
    } else if (!trabalho.Ocupado() && trabalho.PodeJogar()) {
      palco().Clicar(1010, 671);
      clicado = quadro;
    }
  });
  // The frames after the click went on until the close button.
  EXPECT_EQ(depois, 8);
}

TEST_F(LacoDaJanela, PausarSemCorridaNaoFazNada) {
  Trabalho trabalho((pasta_ / "Jogo").string(), std::nullopt);
  trabalho.Simular(EstadoDoLauncher::Baixando, TextosDoTrabalho::BaixandoAtualizacao, "",
                   Progresso{Progresso::kBaixando, 10, 100, std::nullopt}, "0.2.0", 1000);
  int depois = 0;
  Rodar(trabalho, [&](int quadro) {
    if (quadro == 3) palco().Clicar(816, 671);
    if (quadro > 3) ++depois;
    if (quadro == 6) palco().Clicar(1240, 30);
  });
  EXPECT_EQ(depois, 3);
  EXPECT_EQ(trabalho.Cancelamento(), nullptr);
  EXPECT_EQ(trabalho.Estado(), EstadoDoLauncher::Baixando);
}

// A damaged file that the hash cache cannot see: "verificar" hashes every
// file and repairs it.
TEST_F(LacoDaJanela, VerificarConsertaUmArquivoEstragado) {
  const fs::path build = pasta_ / "build", publicacao = pasta_ / "pub", jogo = pasta_ / "Jogo";
  const std::string dados = Aleatorio(300'000, 3);
  Escrever(build / "dados.bin", dados);
  Escrever(build / "Tessarine.exe", "jogo");
  Publicar(build.string(), publicacao.string(), "0.2.0");
  Nginx nginx(publicacao);
  fs::create_directories(jogo);
  Trabalho trabalho(jogo.string(), Origem::Achar(jogo.string(), nginx.Base()));

  // First the update, then the damage behind the cache's back (same size
  // and time), then "Verificar arquivos" once the workflow is ready.
  enum { Atualizando, Estragado, Verificando } fase = Atualizando;
  fs::file_time_type hora;
  Rodar(trabalho, [&](int) {
    if (trabalho.Ocupado()) return;
    if (fase == Atualizando && trabalho.Estado() == EstadoDoLauncher::Pronto) {
      hora = fs::last_write_time(jogo / "dados.bin");
      std::string estragado = dados;
      estragado[1000] ^= 0x55;
      Escrever(jogo / "dados.bin", estragado);
      fs::last_write_time(jogo / "dados.bin", hora);
      fase = Estragado;
      palco().Clicar(816, 671);
    } else if (fase == Estragado) {
      fase = Verificando;  // the click started a run; the next idle frame sees it done
    } else if (fase == Verificando && trabalho.Estado() == EstadoDoLauncher::Pronto) {
      palco().Clicar(1240, 30);
    }
  });
  EXPECT_EQ(fase, Verificando);
  EXPECT_EQ(LerArquivo(jogo / "dados.bin"), dados);
}

// The frame loop of a real window on the virtual display under a real mouse:
// nothing of the graphics library is replaced but the start of each frame,
// where the test moves the mouse and watches the screen's state.
class JanelaNaMao : public ::testing::Test {
 protected:
  JanelaNaMao() {
    Tela::Reiniciar();
    NativeRaylib::Carregar();
    originais_ = NativeRaylib::Funcoes();
    NativeRaylib::FuncoesParaTrocar().BeginDrawing = [] {
      roteiro_();
      originais_.BeginDrawing();
    };
  }
  ~JanelaNaMao() override { NativeRaylib::Soltar(); }

  // Runs the window, calling `passo` as each frame begins until it returns
  // false, then closes it; after `limite` frames the window closes anyway.
  // The number of frames that ran.
  int Rodar(std::function<bool()> passo, int limite = 20 * 60) {
    Trabalho trabalho((pasta_ / "Jogo").string(), std::nullopt);
    int quadros = 0;
    bool seguir = true;
    roteiro_ = [&] {
      if (seguir) seguir = passo();
      if (!seguir || ++quadros > limite) Tela::PedidoDeFechar = true;
    };
    Tela::Rodar(trabalho);
    return quadros;
  }

  // Where the window lies on the screen, as the X server has it.
  std::pair<int, int> Janela() {
    return mouse_->OndeEsta(reinterpret_cast<uintptr_t>(NativeRaylib::Funcoes().GetWindowHandle()));
  }
  // The screen pixel of canvas point (x, y).
  std::pair<int, int> NaTela(float x, float y) {
    const auto [jx, jy] = Janela();
    const Vector2 p = Tela::Pt(x, y);
    return {jx + static_cast<int>(p.x), jy + static_cast<int>(p.y)};
  }
  // The window has seen the pointer arrive at canvas point (x, y).
  static bool MouseEm(float x, float y) {
    const Vector2 m = Tela::Mouse();
    return std::abs(m.x - x) < 1 && std::abs(m.y - y) < 1;
  }

  AmbienteDaJanela ambiente_;
  const PastaTemporaria& pasta_ = ambiente_.pasta;
  TelaVirtual tela_;
  std::optional<MouseDeTeste> mouse_{std::in_place};
  static inline Raylib originais_;
  static inline std::function<void()> roteiro_;
};

// The pointer moves 100, 50 in ten steps with the button held on the empty
// top strip, then holds still: the window follows it by exactly as much and
// stays there while the pointer does.
TEST_F(JanelaNaMao, ArrastoSegueOPonteiroEParaQuandoElePara) {
  enum { Chegando, Apertando, Andando, Parado, Fim } fase = Chegando;
  std::pair<int, int> inicio, ponto;
  int passos = 0, parado = 0;
  std::vector<std::pair<int, int>> vistas;
  const int quadros = Rodar([&] {
    switch (fase) {
      case Chegando:
        inicio = Janela();
        ponto = NaTela(640, 30);
        mouse_->Mover(ponto.first, ponto.second);
        fase = Apertando;
        return true;
      case Apertando:
        if (!MouseEm(640, 30)) return true;
        mouse_->Apertar();
        fase = Andando;
        return true;
      case Andando:
        if (!Tela::Arrastando) return true;
        ++passos;
        mouse_->Mover(ponto.first + 10 * passos, ponto.second + 5 * passos);
        if (passos == 10) fase = Parado;
        return true;
      case Parado:
        // A second held still: sixty frames in which nothing may move.
        vistas.push_back(Janela());
        if (++parado < 60) return true;
        mouse_->Soltar();
        fase = Fim;
        return true;
      case Fim:
        return Tela::Arrastando;
    }
    return false;
  });
  ASSERT_EQ(fase, Fim) << "quadros: " << quadros;
  const std::pair<int, int> esperada{inicio.first + 100, inicio.second + 50};
  // The last steps may still be arriving in the first frames held still.
  ASSERT_GE(vistas.size(), 60u);
  for (size_t i = 10; i < vistas.size(); ++i) {
    EXPECT_EQ(vistas[i], esperada) << "quadro " << i << " parado";
  }
  EXPECT_FALSE(Tela::Arrastando);
}

// A press and its release that both come between two frames, as a tap on a
// touchpad does, are one click where the press was, and a click held over a
// few frames is still one: the options button opens the menu with a tap,
// closes it with a slow click, opens it with a tap and closes it with a tap,
// and a tap on the close button closes the window.
TEST_F(JanelaNaMao, ToqueEntreDoisQuadrosContaUmaVez) {
  struct Clique {
    Vector2 ponto;
    bool lento;  // released three frames after the press
  };
  const Vector2 opcoes{1160, 671}, fechar{1244, 34};
  const std::vector<Clique> cliques = {{opcoes, false}, {opcoes, true}, {opcoes, false}, {opcoes, false},
                                       {fechar, false}};
  size_t clique = 0;
  int desdeOClique = -1;  // frames since the current click was pressed; -1 until then
  bool movido = false;
  std::vector<bool> menus;
  bool abertaDepoisDeFechar = false;
  Rodar([&] {
    if (clique == cliques.size()) {
      abertaDepoisDeFechar = true;
      return false;
    }
    const Clique& agora = cliques[clique];
    if (desdeOClique < 0) {
      if (!movido) {
        const auto [x, y] = NaTela(agora.ponto.x, agora.ponto.y);
        mouse_->Mover(x, y);
        movido = true;
      }
      if (!MouseEm(agora.ponto.x, agora.ponto.y)) return true;
      if (agora.lento) {
        mouse_->Apertar();
      } else {
        mouse_->Clicar();
      }
      desdeOClique = 0;
      return true;
    }
    ++desdeOClique;
    if (agora.lento && desdeOClique == 3) mouse_->Soltar();
    // Ten frames after each click: a click counted twice, or not at all, shows.
    if (desdeOClique < 10) return true;
    menus.push_back(Tela::MenuAberto);
    ++clique;
    desdeOClique = -1;
    movido = false;
    return true;
  });
  EXPECT_EQ(menus, (std::vector<bool>{true, false, true, false}));
  EXPECT_FALSE(abertaDepoisDeFechar);
}
