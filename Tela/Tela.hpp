// Tela: the launcher's window.
//
// The screen is laid out on a canvas of 1280 x 720 units, scaled uniformly
// into the window and centred; every position and size here is in canvas
// units unless it says window pixels. It is immediate-mode: each frame
// (`Quadro`) redraws everything from the workflow's, the server poller's and
// the language's state and returns what the player asked for (the window's
// loop, `Passo`, keeps those draws and puts on the screen only what changed);
// a widget reports a click when the left button is released over it in that
// frame, or when a whole click came between this frame and the last one and
// its press was over it.
//
// The drawing layer: embedded images loaded once by name, N-slice images
// (pictures cut into fixed, stretching and title-space slices so that one
// ornate frame serves any size), text with an alignment code and an outline or
// a shadow, fitting a text into a width, the window panel, the footer band,
// buttons, image buttons, the progress bar and the mouse cursor. Above it the
// layout of the one screen, and the window with its frame loop and its
// screenshot mode.
//
// Every graphics call goes through the table of the loaded library
// (NativeRaylib). Everything here belongs to the main thread, which owns the
// window, its textures and fonts; nothing is locked. Each section below
// names the file that defines it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Plataforma/Ponteiro.hpp"
#include "Plataforma/Vista.hpp"
#include "Tela/Pincel.hpp"
#include "Tela/Cliques.hpp"
#include "Tela/ConjuntoEmOrdem.hpp"
#include "raylib.h"

class Servidores;
class Trabalho;
struct Progresso;
enum class EstadoDoLauncher : int32_t;

// Everything the screen keeps from one frame to the next, each member with
// its value before the first frame. `Tela` reaches each member by the
// member's own name (`Tela::Escala`), and `Tela::Reiniciar` puts a fresh
// state in place, so a member added here is put back with the others.
struct EstadoDaTela {
  // The canvas and its input.
  float Escala = 1.0f;          // window pixels per canvas unit
  Vector2 Deslocamento{0, 0};   // window position of the canvas origin
  bool ModoFoto = false;        // hidden window, no real input
  bool Bloqueado = false;       // widgets ignore the mouse (menu open)
  bool ApontandoClicavel = false;  // something clickable is under the mouse
  // The system's view of the pointer for the open window; none in screenshot
  // mode or where the system has none.
  std::unique_ptr<::Ponteiro> PonteiroDoSistema;
  // Whether the system shows the open window; none in screenshot mode or
  // where the system cannot tell.
  std::unique_ptr<::Vista> VistaDoSistema;
  ::Cliques Toques;                   // clicks the library's frame state misses
  std::optional<Vector2> ToqueDoQuadro;  // this frame's missed click: its press, window pixels
  ConjuntoEmOrdem<std::u16string> Cortados;    // texts cut with "…"
  ConjuntoEmOrdem<std::u16string> Encolhidos;  // "text (16→13)"

  // The screen's layout.
  bool MenuAberto = false;      // the language menu is open
  bool AlternarMenu = false;    // the options button was clicked; applied after the frame
  bool PedidoDeFechar = false;  // the window is to close
  bool Arrastando = false;      // the window is being dragged
  Vector2 PontoDoArraste{0, 0};   // the pointer on the screen when the drag began
  Vector2 JanelaNoArraste{0, 0};  // the window's position when the drag began
  double VelocidadeSuave = 0;   // smoothed download rate, bytes per second
  double InicioDaMedida = -1;   // clock time the rate measurement began; below 0: none
  double UltimoRestante = -10;  // clock time `TextoRestante` was last refreshed
  std::u16string TextoRestante;  // the remaining time over the progress bar
  bool FotoAvulsa = false;      // a single still picture: the remaining time at once
};

class Tela final {
 public:
  Tela() = delete;

  // --- palette and slices (Tela.cpp) -----------------------------------------

  struct Paleta {
    static constexpr Color Ouro{247, 216, 134, 255};        // titles, brand, headings, current tab
    static constexpr Color OuroEscuro{222, 178, 88, 255};   // the version line
    static constexpr Color Creme{240, 235, 220, 255};       // main text
    static constexpr Color AzulCinza{166, 184, 214, 255};   // secondary lines, waiting states
    static constexpr Color AzulClaro{130, 226, 255, 255};   // small capital headings
    static constexpr Color Ciano{200, 245, 255, 255};       // text under the mouse
    static constexpr Color Salmao{255, 150, 130, 255};      // footer title in the error state
    static constexpr Color Verde{118, 228, 168, 255};       // server up
    static constexpr Color Cinza{150, 150, 160, 255};       // server down
    static constexpr std::array<Color, 9> Cores{Ouro, OuroEscuro, Creme, AzulCinza, AzulClaro,
                                                Ciano,  Salmao,   Verde, Cinza};
  };

  // One slice of one axis of an N-slice picture: source pixels [De, Ate) and
  // its kind: 'f' fixed, 's' stretch, 't' title space; any other kind stretches.
  struct Seg {
    float De = 0;
    float Ate = 0;
    char16_t Tipo = u's';
    bool operator==(const Seg&) const = default;
    // "Seg { De = 0, Ate = 140, Tipo = f }"
    std::string Texto() const;
  };
  using Segs = std::vector<Seg>;
  static Segs FazerSegs(std::initializer_list<std::tuple<float, float, char16_t>> fatias);

  static const Segs& LinhasDaJanela();
  static const Segs& TopoComTitulo();
  static const Segs& TopoSemTitulo();
  static const Segs& MeioDaJanela();
  static const Segs& BaseDaJanela();
  static const Segs& ColunasDaFaixa();
  static const Segs& ColunasDaBarra();
  static const std::map<std::string, Segs>& ColunasDosBotoes();
  // The eight directions of a text's outline.
  static const std::array<Vector2, 8>& Direcoes();

  // --- the screen's state (Tela.cpp) -----------------------------------------

  // What the frames keep between them; each member is also reached by its own
  // name below.
  static inline EstadoDaTela Estado;
  // Puts the state back as it is before the first frame.
  static void Reiniciar();
  static inline float& Escala = Estado.Escala;
  static inline Vector2& Deslocamento = Estado.Deslocamento;
  static inline bool& ModoFoto = Estado.ModoFoto;
  static inline bool& Bloqueado = Estado.Bloqueado;
  static inline bool& ApontandoClicavel = Estado.ApontandoClicavel;
  static inline std::unique_ptr<::Ponteiro>& PonteiroDoSistema = Estado.PonteiroDoSistema;
  static inline std::unique_ptr<::Vista>& VistaDoSistema = Estado.VistaDoSistema;
  static inline ::Cliques& Toques = Estado.Toques;
  static inline std::optional<Vector2>& ToqueDoQuadro = Estado.ToqueDoQuadro;
  static inline ConjuntoEmOrdem<std::u16string>& Cortados = Estado.Cortados;
  static inline ConjuntoEmOrdem<std::u16string>& Encolhidos = Estado.Encolhidos;
  static inline bool& MenuAberto = Estado.MenuAberto;
  static inline bool& AlternarMenu = Estado.AlternarMenu;
  static inline bool& PedidoDeFechar = Estado.PedidoDeFechar;
  static inline bool& Arrastando = Estado.Arrastando;
  static inline Vector2& PontoDoArraste = Estado.PontoDoArraste;
  static inline Vector2& JanelaNoArraste = Estado.JanelaNoArraste;
  static inline double& VelocidadeSuave = Estado.VelocidadeSuave;
  static inline double& InicioDaMedida = Estado.InicioDaMedida;
  static inline double& UltimoRestante = Estado.UltimoRestante;
  static inline std::u16string& TextoRestante = Estado.TextoRestante;
  static inline bool& FotoAvulsa = Estado.FotoAvulsa;

  // Not the frames' state: the images loaded, which `SoltarTexturas` releases.
  static inline std::map<std::string, Texture2D> Texturas;  // by image name; id 0 = missing

  // --- canvas and input (Tela.cpp) -------------------------------------------

  // Scale and offset from the window's size; first thing of every frame.
  static void Medir();
  // The window pixel of canvas point (x, y).
  static Vector2 Pt(float x, float y);
  // Takes the clicks that came whole between the last frame and this one;
  // first thing of every frame, after `Medir`.
  static void LerToques();
  // The mouse in canvas units (at the press of a click that came between two
  // frames); far outside everything in screenshot mode.
  static Vector2 Mouse();
  // A canvas point lies in the rectangle (x, y, w, h): its left and top
  // edges included, its right and bottom edges not.
  static bool Dentro(Vector2 ponto, float x, float y, float w, float h);
  static bool Dentro(Vector2 ponto, Rectangle retangulo);
  // The left button was released in this frame, or a whole click came before
  // it (never in screenshot mode).
  static bool Clicou();

  // --- images (Tela.cpp) -----------------------------------------------------

  // The texture of "arte/<nome>.png", loaded once; empty (id 0) when missing.
  static Texture2D Tex(const std::string& nome);
  // Releases the images and the window's picture (`SoltarCopia`).
  static void SoltarTexturas();
  // count + 1 positions along one axis of `total` units, from 0.
  static std::vector<float> Posicoes(const Segs& fatias, float total, float escala, float extraDoTitulo);
  // Draws image `nome` cut by its row slices and, per row, column slices (a
  // short list repeats its last entry) into (x, y, w, h).
  static void Montar(const std::string& nome, const Segs& linhas, const std::vector<Segs>& colunas, float x, float y,
                     float w, float h, float escala, float extraDoTitulo, Color tinta);
  // The whole image at (x, y), w wide; h of 0 or less keeps its aspect.
  static void Imagem(const std::string& nome, float x, float y, float w, float h = 0, Color tinta = WHITE);
  // The image cropped around its centre to cover (x, y, w, h).
  static void ImagemCobrindo(const std::string& nome, float x, float y, float w, float h, Color tinta = WHITE);
  // Clears the window and covers all of it with the image.
  static void Fundo(const std::string& nome);

  // --- text (Tela.cpp) -------------------------------------------------------

  // The title font or the body font for canvas size `tamanho` at this scale.
  static Font FonteDe(bool titulo, float tamanho);
  static float Largura(std::u16string_view texto, float tamanho, bool titulo, const Font* fonte = nullptr);
  // Draws `texto` anchored at (x, y) by `alinhamento` ("lm", "ls", "mm",
  // "rm": horizontal left/middle/right, then top/bottom/middle/baseline),
  // with an outline of `contorno` units, or a drop shadow when it is 0 or less.
  static void Texto(std::u16string_view texto, float x, float y, float tamanho, Color cor,
                    std::string_view alinhamento, int contorno, bool titulo,
                    std::optional<Color> corDoContorno = std::nullopt, const Font* fonte = nullptr);
  // The text and size that fit `largura`: the size is lowered down to 11,
  // then the text is cut and ends in "…".
  static std::pair<std::u16string, float> Caber(std::u16string_view texto, float tamanho, float largura, bool titulo);
  static void Caber(std::u16string_view texto, float x, float y, float tamanho, float largura, Color cor,
                    std::string_view alinhamento, int contorno, bool titulo);

  // --- widgets (Tela.cpp) ----------------------------------------------------

  // The ornate window panel; a title sits on a plate that widens with it.
  static void Janela(float x, float y, float w, float h, std::u16string_view titulo = {}, float escala = 1,
                     float tamanhoDoTitulo = 20, std::optional<bool> fonteDeTitulo = std::nullopt);
  static void Faixa(float x, float y, float w, float h);
  // A button of style "ouro" or "azul"; true when clicked in this frame.
  static bool Botao(float x, float y, float w, float h, std::u16string_view rotulo, const std::string& estilo,
                    float tamanhoDoRotulo, bool desativado);
  static bool BotaoImagem(const std::string& nome, float x, float y, float w, float h = 0);
  static void Barra(float x, float y, float w, float h, float fracao);
  // Sets the mouse cursor for this frame; after every widget.
  static void Cursor();

  // --- the screen's layout (TelaQuadro.cpp) ----------------------------------

  // One news card: translation keys, its picture and the site anchor it opens.
  struct Cartao {
    std::u16string Categoria;
    std::u16string Titulo;
    std::u16string Descricao;
    std::string Imagem;
    std::string Ancora;
  };
  // One tab of the top bar: its label key and the link it opens, if any.
  struct Aba {
    std::u16string Rotulo;
    std::optional<std::string> Link;
  };

  static inline ::Trabalho* Trabalho = nullptr;  // the workflow shown; set before the first frame
  // The one server poller of the process.
  static ::Servidores& Servidores();
  static const std::array<Cartao, 2>& Cartoes();

  // The words a frame returns for what the player asked for.
  struct Acoes {
    static constexpr std::string_view Jogar = "jogar";
    static constexpr std::string_view Verificar = "verificar";
    static constexpr std::string_view Continuar = "continuar";
    static constexpr std::string_view DeNovo = "de_novo";
    static constexpr std::string_view Pausar = "pausar";
  };

  // Draws one frame; returns one of `Acoes`, or nothing.
  static std::optional<std::string> Quadro();
  static void Topo();
  static void Chamada();
  static void Novidades();
  static void CartaoServidores();
  static std::optional<std::string> Pe();
  static void MenuIdioma();
  // Keeps the window where the pointer has taken it on the screen since the
  // drag began.
  static void Arrastar();
  static void DepoisDoQuadro();
  static std::vector<Aba> Abas();
  // "0.2.0" → "0.2"; every other version as it is.
  static std::string VersaoCurta(const std::string& versao);
  static std::u16string LinhaDoProgresso(const ::Progresso& progresso, int32_t percentual);
  static void Velocidade(const ::Trabalho& trabalho, EstadoDoLauncher estado, const ::Progresso& progresso);
  // Opens a web address ("https://", or plain HTTP to this machine) with the
  // system's default handler; any other text is ignored.
  static void AbrirLink(const std::string& endereco);

  // --- the window (TelaJanela.cpp) -------------------------------------------

  // Runs the window on the workflow until it closes, the game starts or the
  // launcher restarts itself; returns 0. With TESS_LAUNCHER_FOTOS set the
  // window is hidden and pictures of the run's states are written there.
  static int Rodar(::Trabalho& trabalho);
  // The `--foto` command: one still picture of a simulated state ("pronto",
  // else a download) written to `caminho`; 0 when written, else 1.
  static int Foto(const std::string& caminho, const std::string& estado);
  // Writes the canvas drawn into `alvo` as a PNG and prints what it had to
  // cut or shrink and the characters without glyphs; true when written.
  static bool Foto(RenderTexture2D alvo, const std::string& caminho);
  // One frame of the window's loop, between the server poll and the frame's
  // action. The frame is kept first (`Pincel`) and drawn (into `alvo` when
  // given, inside the window's frame) only when it differs from the frame the
  // window shows or the system lost the window's picture; a frame that would
  // come out the same is not drawn, and the loop waits out the frame's time
  // after reading the input. `depois` runs where the drawing into `alvo`
  // ends. While nobody can see the window nothing is drawn and the loop
  // wakes ten times a second; the first frame it is seen again is drawn.
  static std::optional<std::string> Passo(const RenderTexture2D* alvo, const std::function<void()>& depois = {});
  // Opens the window (hidden for screenshots) and chooses the language.
  static void Abrir(bool foto);
  // Releases textures and fonts, closes the window, unloads the library.
  static void Fechar();
  // Releases the window's picture that `Passo` keeps.
  static void SoltarCopia();
};
