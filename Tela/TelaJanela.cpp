// The window: opening and closing it, the frame loop with its actions and the
// restart after a self-update, and the screenshots.
#include <chrono>
#include <cmath>
#include <future>
#include <sstream>
#include <thread>

#include "Atualizacao/Progresso.hpp"
#include "Nucleo/Console.hpp"
#include "Nucleo/Instalacao.hpp"
#include "Nucleo/NativeRaylib.hpp"
#include "Nucleo/Servidores.hpp"
#include "Nucleo/TextosDoTrabalho.hpp"
#include "Nucleo/Trabalho.hpp"
#include "Plataforma/Ambiente.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/ErrosFiltrados.hpp"
#include "Plataforma/Exibicao.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/Pastas.hpp"
#include "Plataforma/Processo.hpp"
#include "Plataforma/Texto.hpp"
#include "Tela/Letras.hpp"
#include "Tela/Tela.hpp"
#include "Tela/Textos.hpp"

namespace {

const Raylib& R() { return NativeRaylib::Funcoes(); }

constexpr int kLargura = 1280;
constexpr int kAltura = 720;

// The frames of a second while something moves, and the wakes of a second
// while nobody sees the window.
constexpr int kQuadrosPorSegundo = 60;
constexpr double kDescansoEscondida = 0.1;

// The picture of the window, drawn off the screen and copied onto it whole
// at every frame shown; and `mostrado`, the frame it holds as it was kept
// (empty when it holds none). A frame that differs from it only in places is
// drawn only there: the rest of the picture is already right.
std::optional<RenderTexture2D> copia;
Pincel::Quadro mostrado;
// The frame being kept, beside it so that neither allocates at each frame.
Pincel::Quadro novo;
// The system lost the window's picture while nobody saw it.
bool janelaPerdida = false;

// Where the frame `agora` may put other pixels than `antes` put on a target
// of w x h pixels: none when it puts the same ones; the whole target when the
// two cannot be told apart piece by piece. The draws both frames begin and
// end with are the same; whatever lies between, in either frame, is where
// they differ.
std::optional<Rectangle> Diferenca(const Pincel::Quadro& antes, const Pincel::Quadro& agora, float w, float h) {
  const Rectangle tudo{0, 0, w, h};
  // Only a frame that clears first can be drawn again in a part.
  if (antes.empty() || agora.empty() || agora.front().Qual != Pincel::Traco::Tipo::Limpar) return tudo;
  size_t comeco = 0;
  while (comeco < antes.size() && comeco < agora.size() && antes[comeco] == agora[comeco]) ++comeco;
  if (comeco == antes.size() && comeco == agora.size()) return std::nullopt;
  size_t fim = 0;
  while (fim < antes.size() - comeco && fim < agora.size() - comeco &&
         antes[antes.size() - 1 - fim] == agora[agora.size() - 1 - fim]) {
    ++fim;
  }
  float x0 = w, y0 = h, x1 = 0, y1 = 0;
  for (const Pincel::Quadro* quadro : {&antes, &agora}) {
    for (size_t i = comeco; i < quadro->size() - fim; ++i) {
      const Pincel::Traco& traco = (*quadro)[i];
      // A blend, a clear or a text of the library's own font change more than a rectangle.
      if (traco.Qual != Pincel::Traco::Tipo::Textura) return tudo;
      const Rectangle& d = traco.Destino;
      x0 = std::min(x0, std::min(d.x, d.x + d.width));
      y0 = std::min(y0, std::min(d.y, d.y + d.height));
      x1 = std::max(x1, std::max(d.x, d.x + d.width));
      y1 = std::max(y1, std::max(d.y, d.y + d.height));
    }
  }
  // Whole pixels, one more on each side for the filtering at the edges.
  x0 = std::max(0.0f, std::floor(x0) - 1);
  y0 = std::max(0.0f, std::floor(y0) - 1);
  x1 = std::min(w, std::ceil(x1) + 1);
  y1 = std::min(h, std::ceil(y1) + 1);
  if (x1 <= x0 || y1 <= y0) return Rectangle{0, 0, 0, 0};
  return Rectangle{x0, y0, x1 - x0, y1 - y0};
}

// Keeps the draws of one frame whatever way the frame ends.
struct Gravacao {
  explicit Gravacao(Pincel::Quadro& quadro) { Pincel::Gravar(&quadro); }
  ~Gravacao() { Pincel::Gravar(nullptr); }
  Gravacao(const Gravacao&) = delete;
  Gravacao& operator=(const Gravacao&) = delete;
};

// Closes the window on every way out of a run, also when a frame fails.
class JanelaAberta {
 public:
  explicit JanelaAberta(bool foto) { Tela::Abrir(foto); }
  ~JanelaAberta() {
    if (aberta_) Tela::Fechar();
  }
  JanelaAberta(const JanelaAberta&) = delete;
  JanelaAberta& operator=(const JanelaAberta&) = delete;
  void Fechar() {
    aberta_ = false;
    Tela::Fechar();
  }

 private:
  bool aberta_ = true;
};

// A render texture of the canvas's size, released with the object.
class Alvo {
 public:
  Alvo() : textura_(R().LoadRenderTexture(kLargura, kAltura)) {}
  ~Alvo() { R().UnloadRenderTexture(textura_); }
  Alvo(const Alvo&) = delete;
  Alvo& operator=(const Alvo&) = delete;
  RenderTexture2D Textura() const { return textura_; }

 private:
  RenderTexture2D textura_;
};

std::string Hexadecimal(char16_t c) {
  static const char* digitos = "0123456789ABCDEF";
  std::string texto = "U+";
  for (int deslocamento = 12; deslocamento >= 0; deslocamento -= 4) texto += digitos[(c >> deslocamento) & 0xF];
  return texto;
}

// A text for a diagnostic line, with every control character (C0, DEL, C1)
// written as "\u" and four hexadecimal digits: the texts come partly from the
// website, and whatever reads these lines (a terminal, a CI log) must not
// take them as its own commands.
std::string Legivel(std::u16string_view texto) {
  std::u16string saida;
  for (char16_t c : texto) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      saida += u"\\u";
      for (char d : Hexadecimal(c).substr(2)) saida += static_cast<char16_t>(d);
    } else {
      saida += c;
    }
  }
  return Texto::Utf8(saida);
}

// The diagnostic lines of a picture: what had to be cut or shrunk (both sets
// emptied for the next picture) and every character that had no glyph.
void Relatar(const std::string& caminho) {
  auto juntar = [](const std::vector<std::u16string>& textos, size_t maximo) {
    std::string linha;
    for (size_t i = 0; i < textos.size() && i < maximo; ++i) linha += " | " + Legivel(textos[i]);
    return linha;
  };
  Console::Imprimir("cortados: " + std::to_string(Tela::Cortados.Tamanho()) +
                     juntar(Tela::Cortados.EmOrdem(), Tela::Cortados.Tamanho()));
  Console::Imprimir("encolhidos: " + std::to_string(Tela::Encolhidos.Tamanho()) + juntar(Tela::Encolhidos.EmOrdem(), 8));
  Tela::Cortados.Esvaziar();
  Tela::Encolhidos.Esvaziar();
  if (!Letras::SemGlifo().empty()) {
    std::string linha = "sem glifo (" + Textos::Idioma() + "):";
    for (char16_t c : Letras::SemGlifo()) linha += " " + Hexadecimal(c);
    Console::Imprimir(linha);
  }
  std::string estado = "?";
  int32_t percentual = 0;
  if (Tela::Trabalho) {
    estado = std::string(NomeDoEstado(Tela::Trabalho->Estado()));
    percentual = Tela::Trabalho->Percentual();
  }
  Console::Imprimir("foto: " + caminho + " (" + estado + ", " + std::to_string(percentual) + "%)");
}

// Starts this launcher's own executable again with the arguments it was
// given, "--reiniciar" once at the end, and does not wait for it.
void ReabrirLauncher() {
  OpcoesDeProcesso opcoes;
  opcoes.Programa = Instalacao::Executavel();
  for (const std::string& argumento : Processos::Argumentos()) {
    if (argumento != "--reiniciar") opcoes.Argumentos.push_back(argumento);
  }
  opcoes.Argumentos.push_back("--reiniciar");
  Processo::Iniciar(opcoes);
}

bool Terminou(const std::shared_future<void>& tarefa) {
  return !tarefa.valid() || tarefa.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// What the screenshot mode does after each frame: one picture of the
// download between 30 and 80 %, then one of the state where the run came to
// rest, which also ends the loop.
class Fotografo {
 public:
  Fotografo(std::string pasta, const Alvo& alvo) : pasta_(std::move(pasta)), alvo_(alvo) {}

  void DepoisDoQuadro(const Trabalho& trabalho) {
    const Trabalho::Leitura leitura = trabalho.Ler();
    if (!baixou_ && leitura.Estado == EstadoDoLauncher::Baixando && leitura.Progresso.Fase == ::Progresso::kBaixando &&
        leitura.Percentual >= 30 && leitura.Percentual <= 80 && !Tela::TextoRestante.empty()) {
      // A picture that failed is tried again at the next frame that qualifies.
      baixou_ = Tela::Foto(alvo_.Textura(), Nome("baixando"));
    }
    const bool parado = !trabalho.Ocupado() && leitura.Estado >= EstadoDoLauncher::Pronto;
    if (!parado) {
      paradoDesde_ = -1;
      return;
    }
    const double agora = R().GetTime();
    if (paradoDesde_ < 0) {
      paradoDesde_ = agora;
      return;
    }
    const double parou = agora - paradoDesde_;
    if (parou > 0.5 && (Terminou(Tela::Servidores().Tarefa()) || parou > 4)) {
      Tela::Foto(alvo_.Textura(), Nome(Palavra(leitura.Estado)));
      Tela::PedidoDeFechar = true;
    }
  }

 private:
  static std::string Palavra(EstadoDoLauncher estado) {
    switch (estado) {
      case EstadoDoLauncher::Pronto: return "pronto";
      case EstadoDoLauncher::AtualizacaoPendente: return "pendente";
      case EstadoDoLauncher::SemConexao: return "semconexao";
      default: return "erro";
    }
  }
  std::string Nome(const std::string& palavra) const {
    return Caminhos::Juntar(pasta_, palavra + (Tela::MenuAberto ? "_menu" : "") + "_" + Textos::Idioma() + ".png");
  }

  const std::string pasta_;
  const Alvo& alvo_;
  bool baixou_ = false;
  double paradoDesde_ = -1;
};

}  // namespace

void Tela::Abrir(bool foto) {
  NativeRaylib::Carregar();
  // Held until the window is open (see Exibicao::Conectar).
  const std::unique_ptr<Exibicao::Conexao> tela = Exibicao::Conectar();
  if (!tela) {
    NativeRaylib::Soltar();
    throw Falha(TipoDeFalha::Outra, "não há uma tela onde abrir a janela do launcher");
  }
  // No multisampling: under a software renderer it multiplies the cost of
  // every frame shown, and the window then shows the very pixels of the
  // screenshots.
  unsigned bandeiras = FLAG_VSYNC_HINT | FLAG_WINDOW_UNDECORATED;
  if (foto) bandeiras |= FLAG_WINDOW_HIDDEN;
  R().SetConfigFlags(bandeiras);
  R().SetTraceLogLevel(LOG_WARNING);
  {
    // The library looks for gamepads as the window opens and says so on
    // standard error where the system has no input devices to list; the
    // launcher uses no gamepad.
    ErrosFiltrados semControles({"Can't open /dev/input/"});
    R().InitWindow(kLargura, kAltura, "Ember Loom Alpha");
  }
  if (!R().IsWindowReady()) {
    // No display to open it on: nothing else may be drawn, and the library goes.
    NativeRaylib::Soltar();
    throw Falha(TipoDeFalha::Outra, "não deu para abrir a janela do launcher");
  }
  R().SetExitKey(KEY_NULL);
  R().SetTargetFPS(kQuadrosPorSegundo);
  Toques = {};
  if (!foto) {
    PonteiroDoSistema = ::Ponteiro::Observar(R().GetWindowHandle());
    VistaDoSistema = ::Vista::Observar(R().GetWindowHandle());
    // Fit a smaller monitor, keeping the canvas's shape, and centre on it.
    const int monitor = R().GetCurrentMonitor();
    const int mw = R().GetMonitorWidth(monitor), mh = R().GetMonitorHeight(monitor);
    const double s = std::min({mw * 0.94 / kLargura, mh * 0.9 / kAltura, 1.0});
    const int ww = static_cast<int>(kLargura * s), wh = static_cast<int>(kAltura * s);
    if (s < 1) R().SetWindowSize(ww, wh);
    const Vector2 origem = R().GetMonitorPosition(monitor);
    R().SetWindowPosition((mw - ww) / 2 + static_cast<int>(origem.x), (mh - wh) / 2 + static_cast<int>(origem.y));
    if (auto icone = Letras::Recurso("arte/icone.png")) {
      Image imagem = R().LoadImageFromMemory(".png", reinterpret_cast<const unsigned char*>(icone->data()),
                                             static_cast<int>(icone->size()));
      R().ImageFormat(&imagem, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
      R().SetWindowIcon(imagem);
      R().UnloadImage(imagem);
    }
  }
  Textos::Escolher();
}

void Tela::SoltarCopia() {
  if (copia) R().UnloadRenderTexture(*copia);
  copia.reset();
  mostrado.clear();
  janelaPerdida = false;
}

void Tela::Fechar() {
  VistaDoSistema.reset();
  PonteiroDoSistema.reset();
  SoltarTexturas();
  Letras::Soltar();
  R().CloseWindow();
  NativeRaylib::Soltar();
}

int Tela::Rodar(::Trabalho& trabalho) {
  const std::optional<std::string> pastaDasFotos = Ambiente::Valor("TESS_LAUNCHER_FOTOS");
  ModoFoto = pastaDasFotos.has_value();
  JanelaAberta janela(ModoFoto);
  Trabalho = &trabalho;
  trabalho.Comecar(false);
  // Whatever ends the loop, the run still going is asked to stop before the
  // window closes; nobody waits for it.
  struct Cancelar {
    ::Trabalho& trabalho;
    void operator()() const {
      if (auto fonte = trabalho.Cancelamento()) fonte->Cancelar();
    }
    ~Cancelar() {
      (*this)();
      Tela::Trabalho = nullptr;
    }
  } cancelar{trabalho};

  std::optional<Alvo> alvo;
  std::optional<Fotografo> fotografo;
  if (ModoFoto) {
    alvo.emplace();
    fotografo.emplace(*pastaDasFotos, *alvo);
    MenuAberto = Ambiente::Ligado("TESS_LAUNCHER_MENU");
  }

  SoltarCopia();
  std::optional<RenderTexture2D> textura;
  if (alvo) textura = alvo->Textura();
  while (!R().WindowShouldClose() && !PedidoDeFechar) {
    Servidores().Talvez(30);
    const std::optional<std::string> acao = Passo(textura ? &*textura : nullptr, [&] {
      if (fotografo) fotografo->DepoisDoQuadro(trabalho);
    });

    if (acao == Acoes::Jogar) {
      if (trabalho.Jogar(/*capturar=*/false)) break;
    } else if (acao == Acoes::Verificar) {
      trabalho.Comecar(true);
    } else if (acao == Acoes::Continuar || acao == Acoes::DeNovo) {
      trabalho.Comecar(false);
    } else if (acao == Acoes::Pausar) {
      if (auto fonte = trabalho.Cancelamento()) fonte->Cancelar();
    }
    if (trabalho.ReiniciarLauncher() && !trabalho.Ocupado()) {
      ReabrirLauncher();
      break;
    }
  }
  alvo.reset();
  cancelar();
  janela.Fechar();
  return 0;
}

std::optional<std::string> Tela::Passo(const RenderTexture2D* alvo, const std::function<void()>& depois) {
  const auto inicio = std::chrono::steady_clock::now();
  if (!ModoFoto && VistaDoSistema && !VistaDoSistema->Visivel()) {
    // Nobody sees it: nothing is drawn, and the picture is shown again as
    // soon as somebody can.
    janelaPerdida = true;
    VistaDoSistema->Esperar(kDescansoEscondida);
    R().PollInputEvents();
    return std::nullopt;
  }
  const bool estragada = std::exchange(janelaPerdida, false) || (!ModoFoto && VistaDoSistema && VistaDoSistema->Estragada());
  // A screenshot's picture is its own target; the window's is the copy, of the window's size.
  if (!alvo) {
    const int w = R().GetScreenWidth(), h = R().GetScreenHeight();
    if (copia && (copia->texture.width != w || copia->texture.height != h)) SoltarCopia();
    if (!copia && w > 0 && h > 0) {
      copia = R().LoadRenderTexture(w, h);
      mostrado.clear();
    }
  }
  const RenderTexture2D* destino = alvo ? alvo : copia ? &*copia : nullptr;

  R().BeginDrawing();
  if (destino) R().BeginTextureMode(*destino);
  novo.clear();
  std::optional<std::string> acao;
  {
    Gravacao gravacao(novo);
    acao = Quadro();
  }
  std::optional<Rectangle> mudou{Rectangle{0, 0, 0, 0}};
  if (destino) {
    mudou = Diferenca(mostrado, novo, static_cast<float>(destino->texture.width),
                      static_cast<float>(destino->texture.height));
  }
  if (mudou) {
    const bool parte = destino && (mudou->width < destino->texture.width || mudou->height < destino->texture.height);
    if (parte) {
      R().BeginScissorMode(static_cast<int>(mudou->x), static_cast<int>(mudou->y), static_cast<int>(mudou->width),
                           static_cast<int>(mudou->height));
    }
    Pincel::Repetir(novo);
    if (parte) R().EndScissorMode();
    std::swap(novo, mostrado);
  }
  if (destino) R().EndTextureMode();
  const bool mostrar = mudou || estragada;
  if (mostrar && !alvo && copia) {
    // The copy as it is, its colour and its alpha alike (blending off); the
    // texture lies upside down.
    const float w = static_cast<float>(copia->texture.width), h = static_cast<float>(copia->texture.height);
    R().rlSetBlendFactors(RL_ONE, RL_ZERO, RL_FUNC_ADD);
    R().BeginBlendMode(BLEND_CUSTOM);
    R().DrawTexturePro(copia->texture, Rectangle{0, 0, w, -h}, Rectangle{0, 0, w, h}, Vector2{0, 0}, 0, WHITE);
    R().EndBlendMode();
  }
  if (depois) depois();
  const auto fim = inicio + std::chrono::microseconds(1'000'000 / kQuadrosPorSegundo);
  // The library paces the frames it shows from the last one it showed:
  // after frames that were not shown it does not wait at all. A frame not
  // shown leaves the window's picture as it is; the input still comes in at
  // the frames' pace.
  if (mostrar) R().EndDrawing();
  std::this_thread::sleep_until(fim);
  if (!mostrar) R().PollInputEvents();
  return acao;
}

bool Tela::Foto(RenderTexture2D alvo, const std::string& caminho) {
  Image imagem = R().LoadImageFromTexture(alvo.texture);
  R().ImageFlipVertical(&imagem);
  bool ok = false;
  try {
    Arquivos::CriarPasta(Caminhos::Pai(Caminhos::Completo(caminho)));
    ok = R().ExportImage(imagem, caminho.c_str());
  } catch (const Falha& falha) {
    if (!falha.EhDeArquivoOuAcesso()) {
      R().UnloadImage(imagem);
      throw;
    }
  }
  R().UnloadImage(imagem);
  Relatar(caminho);
  return ok;
}

int Tela::Foto(const std::string& caminho, const std::string& estado) {
  ModoFoto = true;
  JanelaAberta janela(true);
  ::Trabalho simulado(Pastas::Temporaria(), std::nullopt);
  Trabalho = &simulado;
  if (estado == "pronto") {
    simulado.Simular(EstadoDoLauncher::Pronto, TextosDoTrabalho::ProntoParaJogar, "", ::Progresso{}, "0.2.0", 0);
  } else {
    simulado.Simular(EstadoDoLauncher::Baixando, TextosDoTrabalho::BaixandoAtualizacao, "",
                     ::Progresso{::Progresso::kBaixando, 432'013'312, 922'746'880, std::nullopt}, "0.2.0",
                     6'500'000);
  }
  if (Ambiente::Valor("TESS_SITE")) {
    Servidores().Talvez(30);
    if (auto tarefa = Servidores().Tarefa(); tarefa.valid()) tarefa.wait_for(std::chrono::seconds(6));
  }
  bool ok;
  {
    Alvo alvo;
    FotoAvulsa = true;
    MenuAberto = Ambiente::Ligado("TESS_LAUNCHER_MENU");
    R().BeginDrawing();
    R().BeginTextureMode(alvo.Textura());
    Quadro();
    R().EndTextureMode();
    R().EndDrawing();
    ok = Foto(alvo.Textura(), caminho);
  }
  janela.Fechar();
  Trabalho = nullptr;
  Console::Imprimir(ok ? "foto: " + caminho : std::string("foto: não gravou"));
  return ok ? 0 : 1;
}
