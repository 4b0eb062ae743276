// The window's loop keeps the frame it shows: a frame that would come out the
// same is not drawn, one that differs in places is drawn only there, and
// nothing is drawn while nobody can see the window. Whatever it skips, the
// picture must be the one a whole frame draws.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "Atualizacao/Progresso.hpp"
#include "Nucleo/NativeRaylib.hpp"
#include "Nucleo/TextosDoTrabalho.hpp"
#include "Nucleo/Trabalho.hpp"
#include "Plataforma/ErrosFiltrados.hpp"
#include "Tela/JanelaDeTeste.hpp"
#include "Tela/Tela.hpp"
#include "Tela/Textos.hpp"
#include "apoio/Esperar.hpp"
#include "apoio/MouseDeTeste.hpp"
#include "apoio/PastaTemporaria.hpp"
#include "apoio/TelaVirtual.hpp"
#include "apoio/VariavelDeAmbiente.hpp"

namespace fs = std::filesystem;
using Estado = EstadoDoLauncher;

namespace {

const Raylib& R() { return NativeRaylib::Funcoes(); }

// The pixels of a render texture.
std::vector<unsigned char> Pixels(RenderTexture2D alvo) {
  Image imagem = R().LoadImageFromTexture(alvo.texture);
  const auto* dados = static_cast<const unsigned char*>(imagem.data);
  std::vector<unsigned char> pixels(dados, dados + static_cast<size_t>(imagem.width) * imagem.height * 4);
  R().UnloadImage(imagem);
  return pixels;
}

// How many pixels differ, and the first of them.
std::string Diferentes(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int largura) {
  if (a.size() != b.size()) return "tamanhos diferentes";
  size_t quantos = 0, primeiro = 0;
  for (size_t i = 0; i < a.size(); i += 4) {
    if (std::memcmp(&a[i], &b[i], 4) != 0 && quantos++ == 0) primeiro = i / 4;
  }
  if (quantos == 0) return "";
  return std::to_string(quantos) + " pixels, o primeiro em (" + std::to_string(primeiro % largura) + ", " +
         std::to_string(primeiro / largura) + ")";
}

// A window the system says nobody sees, or sees again, as the test says.
class VistaDeTeste final : public Vista {
 public:
  bool Visivel() override { return visivel; }
  bool Estragada() override { return std::exchange(estragada, false); }
  void Esperar(double segundos) override { esperas.push_back(segundos); }
  bool visivel = true;
  bool estragada = false;
  std::vector<double> esperas;
};

class QuadroMostrado : public ::testing::Test {
 protected:
  QuadroMostrado()
      : tmp_("TMPDIR", pasta_.Texto()),
        salvos_("TESS_SALVOS", (pasta_ / "salvos").string()),
        trabalho_(pasta_.Texto(), std::nullopt) {
    Tela::Trabalho = &trabalho_;
  }
  ~QuadroMostrado() override {
    Tela::VistaDoSistema.reset();
    Tela::Trabalho = nullptr;
  }

  void Baixando() {
    trabalho_.Simular(Estado::Baixando, TextosDoTrabalho::BaixandoAtualizacao, "",
                      Progresso{Progresso::kBaixando, 432'013'312, 922'746'880, std::nullopt}, "0.2.0", 6'500'000);
  }
  void Pronto() { trabalho_.Simular(Estado::Pronto, TextosDoTrabalho::ProntoParaJogar, "", Progresso{}, "0.2.0", 0); }

  // One frame of the loop; the one-frame inputs are gone after it.
  void Passo(const RenderTexture2D* alvo) {
    palco.Limpar();
    Tela::Passo(alvo);
    palco.Solto = palco.Apertado = false;
  }

  PastaTemporaria pasta_;
  VariavelDeAmbiente tmp_, salvos_;
  JanelaDeTeste janela;
  Palco palco;
  Trabalho trabalho_;
};

// Frame after frame, each changing something else (or nothing): the
// screenshot's picture kept by the loop is, pixel for pixel, the frame drawn
// whole in the same state; and a frame like the last one draws nothing.
TEST_F(QuadroMostrado, OQueOLacoMostraEOQuadroInteiro) {
  RenderTexture2D alvo = R().LoadRenderTexture(1280, 720);
  RenderTexture2D inteiro = R().LoadRenderTexture(1280, 720);
  struct Caso {
    const char* nome;
    std::function<void()> mudar;
    bool desenha;  // the frame draws anything at all
  };
  const std::vector<Caso> casos = {
      {"primeiro quadro, baixando", [&] { Baixando(); }, true},
      {"nada muda", [] {}, false},
      {"o brilho da barra", [&] { palco.Agora += 0.25; }, true},
      {"o brilho de novo", [&] { palco.Agora += 0.1; }, true},
      {"o mouse num cartão", [&] { palco.Mouse = {150, 500}; }, true},
      {"o mouse parado nele", [] {}, false},
      {"o mouse num botão apertado", [&] { palco.Mouse = {160, 303}, palco.Segurado = true; }, true},
      {"solto fora dele", [&] { palco.Mouse = {640, 380}, palco.Segurado = false; }, true},
      {"pronto", [&] { Pronto(); }, true},
      {"pronto, o tempo passa", [&] { palco.Agora += 1; }, false},
      {"o menu aberto", [&] { Tela::MenuAberto = true; }, true},
      {"o menu fechado", [&] { Tela::MenuAberto = false; }, true},
      {"em japonês, com o menu", [&] { Textos::Usar("ja"), Tela::MenuAberto = true; }, true},
      {"em thai, baixando", [&] { Textos::Usar("th"), Baixando(); }, true},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    caso.mudar();
    Passo(&alvo);
    EXPECT_EQ(!palco.Desenhos.empty(), caso.desenha);
    // The frame drawn whole, the way every frame was drawn before: the same
    // state, the same clock, the same mouse.
    const Vector2 mouse = palco.Mouse;
    R().BeginDrawing();
    R().BeginTextureMode(inteiro);
    Tela::Quadro();
    R().EndTextureMode();
    R().EndDrawing();
    palco.Mouse = mouse;
    EXPECT_EQ(Diferentes(Pixels(alvo), Pixels(inteiro), 1280), "");
  }
  Tela::MenuAberto = false;
  R().UnloadRenderTexture(inteiro);
  R().UnloadRenderTexture(alvo);
}

// The frame's steps in their order, drawn or not: the picture is finished
// (and read by the screenshot mode) before the frame is shown; a frame not
// drawn still takes the input in.
TEST_F(QuadroMostrado, PassosDoQuadroEmOrdem) {
  RenderTexture2D alvo = R().LoadRenderTexture(1280, 720);
  Tela::ModoFoto = true;
  Pronto();
  std::vector<std::string> passos;
  auto passo = [&] {
    palco.Limpar();
    Tela::Passo(&alvo, [&] { palco.Passos.push_back("depois"); });
    passos = palco.Passos;
  };
  passo();
  EXPECT_EQ(passos, (std::vector<std::string>{"BeginDrawing", "BeginTextureMode", "EndTextureMode", "depois",
                                              "EndDrawing"}));
  passo();
  EXPECT_EQ(passos, (std::vector<std::string>{"BeginDrawing", "BeginTextureMode", "EndTextureMode", "depois",
                                              "PollInputEvents"}));
  Tela::ModoFoto = false;
  R().UnloadRenderTexture(alvo);
}

// Minimized or hidden: no frame at all, only the input and a rest of a tenth
// of a second at a time; seen again, the picture is on the window at once
// (copied, not drawn again); shown after the system lost it, the same.
TEST_F(QuadroMostrado, JanelaQueNinguemVeNaoDesenha) {
  auto vista = std::make_unique<VistaDeTeste>();
  VistaDeTeste& v = *vista;
  Tela::VistaDoSistema = std::move(vista);
  Pronto();
  palco.Mouse = {640, 380};
  Passo(nullptr);
  ASSERT_FALSE(palco.Desenhos.empty());
  const unsigned copia = palco.Desenhos.back().Textura;  // the picture onto the window, last
  EXPECT_EQ(palco.Passos.back(), "EndDrawing");
  Passo(nullptr);
  EXPECT_TRUE(palco.Desenhos.empty());
  EXPECT_EQ(palco.Passos.back(), "PollInputEvents");

  v.visivel = false;
  for (int i = 0; i < 3; ++i) {
    Passo(nullptr);
    EXPECT_TRUE(palco.Desenhos.empty());
    EXPECT_TRUE(palco.Cursores.empty());
    EXPECT_EQ(palco.Passos, std::vector<std::string>{"PollInputEvents"});
  }
  EXPECT_EQ(v.esperas, (std::vector<double>{0.1, 0.1, 0.1}));

  v.visivel = true;
  Passo(nullptr);
  ASSERT_EQ(palco.Desenhos.size(), 1u);
  EXPECT_EQ(palco.Desenhos[0].Textura, copia);
  EXPECT_EQ(palco.Passos.back(), "EndDrawing");
  Passo(nullptr);
  EXPECT_TRUE(palco.Desenhos.empty());

  v.estragada = true;
  Passo(nullptr);
  ASSERT_EQ(palco.Desenhos.size(), 1u);
  EXPECT_EQ(palco.Desenhos[0].Textura, copia);
  EXPECT_EQ(palco.Passos.back(), "EndDrawing");

  // Another size: the frame is drawn whole again, for the new size.
  palco.Largura = 1000;
  Passo(nullptr);
  EXPECT_GT(palco.Desenhos.size(), 1u);
  EXPECT_NE(palco.Desenhos.back().Textura, 0u);
  palco.Largura = 1280;
}

// On a window the player sees, the frame reaches the screen through the
// window's copy of its picture: what the X server shows is, pixel for pixel,
// the frame drawn whole; and still so after a frame drawn only in a part.
TEST(QuadroNaJanela, OServidorMostraOQuadroInteiro) {
  TelaVirtual tela(1280, 720);
  PastaTemporaria pasta;
  VariavelDeAmbiente tmp("TMPDIR", pasta.Texto()), salvos("TESS_SALVOS", (pasta / "salvos").string());
  Tela::Reiniciar();
  NativeRaylib::Carregar();
  R().SetTraceLogLevel(LOG_WARNING);
  R().SetConfigFlags(FLAG_WINDOW_UNDECORATED);
  {
    ErrosFiltrados semControles({"Can't open /dev/input/"});
    R().InitWindow(1280, 720, "teste");
  }
  ASSERT_TRUE(R().IsWindowReady());
  R().SetWindowPosition(0, 0);
  // The clock stands still unless the test moves it: the bar's glow is the
  // same in the frame shown and in the frame drawn to compare.
  std::optional<Palco> palco(std::in_place);
  Textos::Usar("en");
  Trabalho trabalho(pasta.Texto(), std::nullopt);
  Tela::Trabalho = &trabalho;
  Tela::ModoFoto = true;  // no mouse: the frames change only as the test says
  RenderTexture2D inteiro = R().LoadRenderTexture(1280, 720);
  MouseDeTeste servidor;
  const auto janela = reinterpret_cast<uintptr_t>(R().GetWindowHandle());
  // The window as the server shows it, against the frame drawn whole into a
  // texture (which lies upside down); empty when they agree.
  auto comparar = [&] {
    R().BeginDrawing();
    R().BeginTextureMode(inteiro);
    Tela::Quadro();
    R().EndTextureMode();
    R().EndDrawing();
    const std::vector<unsigned char> esperado = Pixels(inteiro);
    const std::vector<uint32_t> mostrado = servidor.Pixels(janela, 1280, 720);
    if (mostrado.empty()) return std::string("sem imagem da janela");
    size_t diferentes = 0;
    for (int y = 0; y < 720; ++y) {
      for (int x = 0; x < 1280; ++x) {
        const uint32_t p = mostrado[static_cast<size_t>(y) * 1280 + x];
        const unsigned char* e = &esperado[(static_cast<size_t>(719 - y) * 1280 + x) * 4];
        if (((p >> 16) & 0xFF) != e[0] || ((p >> 8) & 0xFF) != e[1] || (p & 0xFF) != e[2]) ++diferentes;
      }
    }
    return diferentes ? std::to_string(diferentes) + " pixels diferentes" : std::string();
  };
  struct Caso {
    const char* nome;
    std::function<void()> mudar;
  };
  const std::vector<Caso> casos = {
      {"pronto",
       [&] { trabalho.Simular(Estado::Pronto, TextosDoTrabalho::ProntoParaJogar, "", Progresso{}, "0.2.0", 0); }},
      {"baixando", [&] {
         trabalho.Simular(Estado::Baixando, TextosDoTrabalho::BaixandoAtualizacao, "",
                          Progresso{Progresso::kBaixando, 432'013'312, 922'746'880, std::nullopt}, "0.2.0", 6'500'000);
       }},
      {"baixando, mais tarde", [&] { palco->Agora += 0.3; }},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    caso.mudar();
    Tela::Passo(nullptr);
    // The server takes the picture in its own time.
    std::string diferenca;
    EsperarAte([&] { return (diferenca = comparar()).empty(); }, std::chrono::seconds(5));
    EXPECT_EQ(diferenca, "");
  }
  R().UnloadRenderTexture(inteiro);
  Tela::Trabalho = nullptr;
  Tela::ModoFoto = false;
  palco.reset();
  Tela::Fechar();
}

}  // namespace
