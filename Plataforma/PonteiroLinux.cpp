// The pointer on an X display. The screen position comes from a query to the
// server. The button presses come from the server's RECORD extension: the
// button events it delivers to the client that owns the window are copied to
// a second connection of ours, which is read without blocking. The X
// libraries are loaded at run time, as the graphics library loads them.
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

#include <cstdint>
#include <utility>

#include "Plataforma/Biblioteca.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/Ponteiro.hpp"

namespace {

std::unique_ptr<Biblioteca> Carregar(const char* nome) {
  try {
    return Biblioteca::Abrir(nome);
  } catch (const Falha&) {
    return nullptr;
  }
}

// The button events of one client, as the server hands them to it.
class Gravacao {
 public:
  // Starts recording for the client of `janela`; none without the extension.
  static std::unique_ptr<Gravacao> Comecar(Display* controle, Window janela) {
    auto gravacao = std::unique_ptr<Gravacao>(new Gravacao(controle, janela));
    if (!gravacao->Ligar()) return nullptr;
    return gravacao;
  }

  ~Gravacao() {
    if (contexto_) {
      desligar_(controle_, contexto_);
      XSyncDe(controle_);
      liberar_(controle_, contexto_);
    }
    if (dados_) fecharTela_(dados_);
  }

  std::vector<Ponteiro::Aperto> Ler() {
    processar_(dados_);
    return std::exchange(fila_, {});
  }

 private:
  Gravacao(Display* controle, Window janela) : controle_(controle), janela_(janela) {}

  bool Ligar() {
    biblioteca_ = Carregar("libXtst.so.6");
    x11_ = Carregar("libX11.so.6");
    if (!biblioteca_ || !x11_) return false;
    decltype(&XRecordQueryVersion) versao;
    decltype(&XRecordAllocRange) faixa;
    decltype(&XRecordCreateContext) criar;
    decltype(&XRecordEnableContextAsync) ligar;
    decltype(&XOpenDisplay) abrirTela;
    decltype(&XFree) soltar;
    if (!biblioteca_->Funcao("XRecordQueryVersion", versao) || !biblioteca_->Funcao("XRecordAllocRange", faixa) ||
        !biblioteca_->Funcao("XRecordCreateContext", criar) ||
        !biblioteca_->Funcao("XRecordEnableContextAsync", ligar) ||
        !biblioteca_->Funcao("XRecordProcessReplies", processar_) ||
        !biblioteca_->Funcao("XRecordFreeData", liberarDados_) ||
        !biblioteca_->Funcao("XRecordDisableContext", desligar_) ||
        !biblioteca_->Funcao("XRecordFreeContext", liberar_) || !x11_->Funcao("XOpenDisplay", abrirTela) ||
        !x11_->Funcao("XCloseDisplay", fecharTela_) || !x11_->Funcao("XSync", sync_) ||
        !x11_->Funcao("XFree", soltar)) {
      return false;
    }
    int maior = 0, menor = 0;
    if (!versao(controle_, &maior, &menor)) return false;
    XRecordRange* botoes = faixa();
    if (!botoes) return false;
    botoes->delivered_events.first = ButtonPress;
    botoes->delivered_events.last = ButtonRelease;
    // Any resource of a client names the client: the window names the
    // graphics library's connection.
    XRecordClientSpec cliente = janela_;
    contexto_ = criar(controle_, 0, &cliente, 1, &botoes, 1);
    soltar(botoes);
    if (!contexto_) return false;
    // The context must exist on the server before the other connection
    // refers to it.
    XSyncDe(controle_);
    dados_ = abrirTela(DisplayString(controle_));
    if (!dados_) return false;
    return ligar(dados_, contexto_, &Gravacao::Recebido, reinterpret_cast<XPointer>(this)) != 0;
  }

  void XSyncDe(Display* tela) { sync_(tela, False); }

  static void Recebido(XPointer fechamento, XRecordInterceptData* dado) {
    auto* eu = reinterpret_cast<Gravacao*>(fechamento);
    if (dado->category == XRecordFromServer && dado->data_len * 4 >= sizeof(xEvent)) {
      const auto* evento = reinterpret_cast<const xEvent*>(dado->data);
      const int tipo = evento->u.u.type & 0x7F;  // without the sent-by-a-client bit
      if ((tipo == ButtonPress || tipo == ButtonRelease) && evento->u.u.detail == Button1 &&
          evento->u.keyButtonPointer.event == eu->janela_) {
        eu->fila_.push_back({tipo == ButtonPress,
                             {evento->u.keyButtonPointer.eventX, evento->u.keyButtonPointer.eventY}});
      }
    }
    eu->liberarDados_(dado);
  }

  Display* controle_;
  const Window janela_;
  std::unique_ptr<Biblioteca> biblioteca_, x11_;
  Display* dados_ = nullptr;
  XRecordContext contexto_ = 0;
  decltype(&XRecordProcessReplies) processar_ = nullptr;
  decltype(&XRecordFreeData) liberarDados_ = nullptr;
  decltype(&XRecordDisableContext) desligar_ = nullptr;
  decltype(&XRecordFreeContext) liberar_ = nullptr;
  decltype(&XCloseDisplay) fecharTela_ = nullptr;
  decltype(&XSync) sync_ = nullptr;
  std::vector<Ponteiro::Aperto> fila_;
};

class PonteiroX final : public Ponteiro {
 public:
  static std::unique_ptr<Ponteiro> Abrir(Window janela) {
    auto x11 = Carregar("libX11.so.6");
    if (!x11) return nullptr;
    decltype(&XOpenDisplay) abrir;
    decltype(&XCloseDisplay) fechar;
    decltype(&XQueryPointer) perguntar;
    if (!x11->Funcao("XOpenDisplay", abrir) || !x11->Funcao("XCloseDisplay", fechar) ||
        !x11->Funcao("XQueryPointer", perguntar)) {
      return nullptr;
    }
    Display* tela = abrir(nullptr);
    if (!tela) return nullptr;
    return std::unique_ptr<Ponteiro>(new PonteiroX(std::move(x11), tela, fechar, perguntar, janela));
  }

  ~PonteiroX() override {
    gravacao_.reset();
    fechar_(tela_);
  }

  std::optional<Ponto> NaTela() override {
    Window raiz, filho;
    int x = 0, y = 0, xNaJanela = 0, yNaJanela = 0;
    unsigned estado = 0;
    // False: the pointer is on another screen of the display.
    if (!perguntar_(tela_, DefaultRootWindow(tela_), &raiz, &filho, &x, &y, &xNaJanela, &yNaJanela, &estado)) {
      return std::nullopt;
    }
    return Ponto{x, y};
  }

  std::vector<Aperto> Apertos() override { return gravacao_ ? gravacao_->Ler() : std::vector<Aperto>{}; }

 private:
  PonteiroX(std::unique_ptr<Biblioteca> x11, Display* tela, decltype(&XCloseDisplay) fechar,
            decltype(&XQueryPointer) perguntar, Window janela)
      : x11_(std::move(x11)), tela_(tela), fechar_(fechar), perguntar_(perguntar),
        gravacao_(Gravacao::Comecar(tela, janela)) {}

  std::unique_ptr<Biblioteca> x11_;
  Display* tela_;
  decltype(&XCloseDisplay) fechar_;
  decltype(&XQueryPointer) perguntar_;
  std::unique_ptr<Gravacao> gravacao_;
};

}  // namespace

std::unique_ptr<Ponteiro> Ponteiro::Observar(void* janela) {
  if (!janela) return nullptr;
  return PonteiroX::Abrir(static_cast<Window>(reinterpret_cast<uintptr_t>(janela)));
}
