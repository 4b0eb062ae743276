// The launcher's one screen, drawn whole every frame from the workflow's, the
// server poller's and the language's state.
#include <algorithm>
#include <cmath>

#include "Atualizacao/Progresso.hpp"
#include "Nucleo/NativeRaylib.hpp"
#include "Nucleo/Registro.hpp"
#include "Nucleo/Servidores.hpp"
#include "Nucleo/Trabalho.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/Processo.hpp"
#include "Plataforma/Texto.hpp"
#include "Tela/Letras.hpp"
#include "Tela/Tela.hpp"
#include "Tela/Textos.hpp"

namespace {

// The function table is fetched on every call instead of being kept, because
// NativeRaylib::Carregar and Soltar load and release the library around the window's life.
const Raylib& R() { return NativeRaylib::Funcoes(); }

using Paleta = Tela::Paleta;

std::u16string U(std::string_view utf8) { return Texto::Utf16(utf8); }

std::u16string Numero(long long valor) { return U(std::to_string(valor)); }

// The play button must not overlap the state button beside it, which ends
// at 916: drawn later, it would cover the state button's end and take its
// clicks. It begins 8 units after it and keeps its right end at 1128.
constexpr float kXDoJogar = 924;
// 924 + 204 = 1128, which leaves 8 units before the options button that Pe places at 1136.
constexpr float kLarguraDoJogar = 204;

// Latin languages take the title font for headings; the others have no
// letters in it.
bool TituloNoIdioma() { return Textos::Idioma() == "pt-BR" || Textos::Idioma() == "en"; }

// The places that react to the mouse, each named once for its drawing and
// its hit test.
//
// A tab of the top bar, its label drawn at `x` and `largura` wide: the label
// and 6 units either side of it, over the bar's strip.
Rectangle AreaDaAba(float x, float largura) { return {x - 6, 26, largura + 12, 30}; }
// News card `i`: its panel, which is one clickable as a whole.
Rectangle CartaoDeNovidade(size_t i) { return {44 + 318 * static_cast<float>(i), 418, 300, 190}; }
// The language menu's panel; a click outside it closes the menu.
constexpr Rectangle kMenu{934, 384, 250, 250};
// The menu's row of a language whose top is at `y`.
Rectangle LinhaDoMenu(float y) { return {954, y, 210, 36}; }

// The footer's state button by the workflow's state and whether it is busy:
// the first row that applies.
struct BotaoDeEstado {
  bool (*Vale)(EstadoDoLauncher estado, bool ocupado);
  std::u16string_view Rotulo;
  std::string_view Palavra;
  bool SoParado;  // acts only while the workflow is not busy; the others always act
};
using E = EstadoDoLauncher;
constexpr std::array<BotaoDeEstado, 4> kBotoesDeEstado{{
    {[](E estado, bool ocupado) { return ocupado && estado == E::Baixando; }, u"Pausar", Tela::Acoes::Pausar, false},
    {[](E estado, bool ocupado) { return !ocupado && estado == E::AtualizacaoPendente; }, u"Continuar",
     Tela::Acoes::Continuar, false},
    {[](E estado, bool ocupado) { return !ocupado && (estado == E::SemConexao || estado == E::Erro); },
     u"Tentar de novo", Tela::Acoes::DeNovo, false},
    {[](E, bool) { return true; }, u"Verificar arquivos", Tela::Acoes::Verificar, true},
}};

const BotaoDeEstado& BotaoPara(EstadoDoLauncher estado, bool ocupado) {
  for (const BotaoDeEstado& botao : kBotoesDeEstado) {
    if (botao.Vale(estado, ocupado)) return botao;
  }
  return kBotoesDeEstado.back();
}

}  // namespace

::Servidores& Tela::Servidores() {
  // Built on the first call and shared from then on by the frame loop, the tabs and the server
  // card. The leading "::" is needed because inside Tela the plain name means this method.
  static ::Servidores servidores;
  return servidores;
}

const std::array<Tela::Cartao, 2>& Tela::Cartoes() {
  // The texts are the Portuguese keys of Textos::Tabela and are translated only when drawn. A text
  // changed here without its key there appears in Portuguese in every language. The last field is
  // appended to the site's address after a "/".
  static const std::array<Cartao, 2> cartoes{
      Cartao{u"ATUALIZAÇÃO", u"Notas da Alpha 0.2", u"O jogo no computador, com o launcher.", "cartao_atualizacao",
             "#noticias"},
      Cartao{u"MUNDO", u"O mapa da Terra de Mira Sol", u"Os lugares que já dá para visitar.", "cartao_mundo", "#mundo"},
  };
  return cartoes;
}

std::optional<std::string> Tela::Quadro() {
  // Only a screenshot reports what had to be cut or shrunk; in the window the
  // lists would only grow, one entry per progress line of a long download.
  if (!ModoFoto) {
    Cortados.Esvaziar();
    Encolhidos.Esvaziar();
  }
  Medir();
  LerToques();
  Bloqueado = MenuAberto;
  Fundo("fundo");
  Topo();
  Chamada();
  Novidades();
  CartaoServidores();
  std::optional<std::string> acao = Pe();
  if (MenuAberto) MenuIdioma();
  Arrastar();
  Cursor();
  DepoisDoQuadro();
  if (!ModoFoto && R().IsKeyPressed(KEY_ENTER) && Trabalho && Trabalho->PodeJogar()) acao = Acoes::Jogar;
  return acao;
}

// The tabs are rebuilt every frame, so "Suporte" appears as soon as the server poller has a
// Discord address. The first tab must stay first: it has no link, and Topo marks index 0 as the
// current page.
std::vector<Tela::Aba> Tela::Abas() {
  const std::string site = ::Servidores::Site();
  std::vector<Aba> abas{{u"Início", std::nullopt},
                        {u"Novidades", site + "/#noticias"},
                        {u"Comunidade", site + "/#comunidade"}};
  const std::string discord = Servidores().Discord();
  if (!discord.empty()) abas.push_back({u"Suporte", discord});
  return abas;
}

void Tela::Topo() {
  Imagem("logo", 22, 6, 150);
  float x = 210;
  const Vector2 mouse = Mouse();
  const std::vector<Aba> abas = Abas();
  for (size_t i = 0; i < abas.size(); ++i) {
    const std::u16string rotulo = Textos::T(abas[i].Rotulo);
    const float w = Largura(rotulo, 17, false);
    const bool emCima = abas[i].Link && !Bloqueado && Dentro(mouse, AreaDaAba(x, w));
    const Color cor = i == 0 ? Paleta::Ouro : emCima ? Paleta::Ciano : Paleta::Creme;
    Texto(rotulo, x, 40, 17, cor, "lm", i == 0 ? 2 : 0, false);
    if (i == 0) Imagem("sublinhado", x - 10, 54, w + 20);
    if (emCima) {
      ApontandoClicavel = true;
      if (Clicou()) AbrirLink(*abas[i].Link);
    }
    x += w + 44;
  }
  if (BotaoImagem("janela_min", 1188, 18, 32, 32) && !ModoFoto) R().MinimizeWindow();
  if (BotaoImagem("janela_fechar", 1228, 18, 32, 32)) PedidoDeFechar = true;
}

std::string Tela::VersaoCurta(const std::string& versao) {
  // Starts with one empty part, so that back() is valid for the first character and for an empty
  // version.
  std::vector<std::string> partes{""};
  for (char c : versao) {
    if (c == '.') {
      partes.emplace_back();
    } else {
      partes.back() += c;
    }
  }
  if (partes.size() == 3 && partes[2] == "0") return partes[0] + "." + partes[1];
  return versao;
}

void Tela::Chamada() {
  std::string versao = Trabalho ? Trabalho->VersaoInstalada() : "";
  // The installed version is preferred and the available one stands in when nothing is installed.
  // With neither, the line is just "ALPHA"; with "0.2.0" it is "ALPHA 0.2".
  if (versao.empty() && Trabalho) versao = Trabalho->VersaoDisponivel();
  const std::u16string linha = versao.empty() ? u"ALPHA" : u"ALPHA " + U(VersaoCurta(versao));
  Texto(linha, 48, 150, 16, Paleta::OuroEscuro, "ls", 1, true);
  Texto(u"Ember Loom", 44, 214, 54, Paleta::Ouro, "ls", 3, true);
  Caber(Textos::T(u"O RPG online do vendrale brasileiro."), 48, 254, 20, 560, Paleta::Creme, "ls", 0, false);
  if (Botao(46, 280, 230, 46, Textos::T(u"Conhecer o mundo"), "azul", 16, false)) {
    AbrirLink(::Servidores::Site() + "/#mundo");
  }
}

void Tela::Novidades() {
  Texto(Textos::T(u"Novidades"), 48, 402, 21, Paleta::Ouro, "ls", 2, TituloNoIdioma());
  const Vector2 mouse = Mouse();
  for (size_t i = 0; i < Cartoes().size(); ++i) {
    const Cartao& cartao = Cartoes()[i];
    const Rectangle painel = CartaoDeNovidade(i);
    const float x = painel.x;
    const bool emCima = !Bloqueado && Dentro(mouse, painel);
    Janela(painel.x, painel.y, painel.width, painel.height, u"", 0.26f);
    ImagemCobrindo(cartao.Imagem, x + 10, 442, 280, 82, emCima ? WHITE : Color{236, 236, 236, 255});
    Caber(Textos::T(cartao.Categoria), x + 18, 537, 12, 252, Paleta::AzulClaro, "lm", 1, false);
    Caber(Textos::T(cartao.Titulo), x + 18, 557, 17, 252, emCima ? Paleta::Ciano : Paleta::Creme, "lm", 0, false);
    Caber(Textos::T(cartao.Descricao), x + 18, 576, 13, 248, Paleta::AzulCinza, "lm", 0, false);
    if (emCima) {
      ApontandoClicavel = true;
      if (Clicou()) AbrirLink(::Servidores::Site() + "/" + cartao.Ancora);
    }
  }
}

void Tela::CartaoServidores() {
  Janela(680, 418, 300, 190, u"", 0.26f);
  Caber(Textos::T(u"SERVIDORES"), 698, 448, 12, 264, Paleta::AzulClaro, "lm", 1, false);
  ::Servidores& servidores = Servidores();
  if (auto lista = servidores.Lista()) {
    float y = 474;
    for (size_t i = 0; i < lista->size() && i < 2; ++i, y += 52) {
      const ::Servidores::Linha& linha = (*lista)[i];
      const std::u16string nome = U(linha.Nome.empty() ? linha.Id : linha.Nome);
      const auto [cabe, tamanho] = Caber(nome, 18, 135, true);
      const bool fora = linha.NoAr.has_value() && !*linha.NoAr;
      Texto(cabe, 698, y, tamanho, fora ? Color{170, 168, 160, 255} : Paleta::Ouro, "lm", 1, true);

      std::u16string estado = u"Conferindo...";
      Color corDoEstado = Paleta::AzulCinza;
      if (linha.NoAr) {
        estado = *linha.NoAr ? u"No ar" : u"Fora do ar";
        corDoEstado = *linha.NoAr ? Paleta::Verde : Paleta::Cinza;
      }
      estado = Textos::T(estado);

      // The tag comes from the site as it is: it takes what the name leaves,
      // up to the room the state needs at the smallest size it may shrink to.
      const float xDoModo = 704 + Largura(cabe, tamanho, true);
      const float menorEstado = Largura(estado, 11, false);
      const auto [modo, tamanhoDoModo] = Caber(U(linha.Modo), 12, 962 - 12 - menorEstado - xDoModo, false);
      const Color corDoModo = linha.Modo == "PVP" ? Color{255, 220, 190, 255} : Color{180, 240, 232, 255};
      Texto(modo, xDoModo, y + 1, tamanhoDoModo, corDoModo, "lm", 0, false);

      // Never less than that room, whatever the rounding of the sums.
      const float espaco = std::max(962 - (xDoModo + Largura(modo, tamanhoDoModo, false) + 12), menorEstado);
      Caber(estado, 962, y, 14, espaco, corDoEstado, "rm", 0, false);

      if (linha.NoAr.value_or(false)) {
        const std::u16string segunda = Textos::Preencher(Textos::T(u"{0} jogando · {1} ms"), {Numero(linha.Online), Numero(linha.Ms)});
        Caber(segunda, 698, y + 22, 13, 264, Paleta::AzulCinza, "lm", 0, false);
      }
    }
  } else {
    const std::u16string espera = servidores.Falhou() ? u"Sem conexão com o site." : u"Conferindo...";
    Caber(Textos::T(espera), 698, 474, 14, 264, Paleta::AzulCinza, "lm", 0, false);
  }
  const std::string discord = servidores.Discord();
  const std::u16string rotulo = discord.empty() ? u"Abrir o site" : u"Comunidade no Discord";
  if (Botao(696, 558, 268, 36, Textos::T(rotulo), "azul", 14, false)) {
    AbrirLink(discord.empty() ? ::Servidores::Site() + "/#comunidade" : discord);
  }
}

std::optional<std::string> Tela::Pe() {
  Faixa(14, 636, 1252, 70);
  if (!Trabalho) return std::nullopt;
  const ::Trabalho::Leitura leitura = Trabalho->Ler();
  const bool ocupado = Trabalho->Ocupado();
  const int64_t bytes = Trabalho->BytesParaBaixar();
  const ::Progresso& progresso = leitura.Progresso;
  Velocidade(*Trabalho, leitura.Estado, progresso);

  const bool thai = Textos::Idioma() == "th";
  const float y1 = thai ? 665 : 664, tamanho1 = thai ? 14 : 15;
  const float y2 = thai ? 685 : 684, tamanho2 = thai ? 12 : 13;

  if (leitura.Estado == EstadoDoLauncher::Pronto) {
    Imagem("selo_pronto", 104, 654, 36, 38);
    Caber(Textos::T(u"Jogo atualizado"), 158, y1, tamanho1, 540, Paleta::Creme, "lm", 0, false);
    const std::u16string segunda =
        leitura.Detalhe.empty() ? Textos::T(u"Pronto para jogar.") : Textos::DoTrabalho(U(leitura.Detalhe), bytes);
    Caber(segunda, 158, y2 - 1, tamanho2, 540, Paleta::AzulCinza, "lm", 0, false);
  } else {
    const bool barra = progresso.Total > 0 && (ocupado || progresso.Fase == ::Progresso::kBaixando);
    const float largura = barra ? 274 : 596;
    const Color cor = leitura.Estado == EstadoDoLauncher::Erro ? Paleta::Salmao : Paleta::Creme;
    Caber(Textos::DoTrabalho(U(leitura.Titulo), bytes), 104, y1, tamanho1, largura, cor, "lm", 0, false);
    const std::u16string segunda = ocupado && progresso.Total > 0 ? LinhaDoProgresso(progresso, leitura.Percentual)
                                                                 : Textos::DoTrabalho(U(leitura.Detalhe), bytes);
    Caber(segunda, 104, y2, tamanho2, largura, Paleta::AzulCinza, "lm", 0, false);
    if (barra) {
      Barra(392, 672, 300, 17, static_cast<float>(leitura.Percentual) / 100);
      if (leitura.Estado == EstadoDoLauncher::Baixando && progresso.Fase == ::Progresso::kBaixando &&
          !TextoRestante.empty()) {
        Caber(TextoRestante, 402, y1 + 1, tamanho2 - 1, 196, Paleta::AzulCinza, "lm", 0, false);
      }
    }
  }

  const BotaoDeEstado& botao = BotaoPara(leitura.Estado, ocupado);
  const bool estado = Botao(716, 650, 200, 42, Textos::T(botao.Rotulo), "azul", 15, botao.SoParado && ocupado);
  const bool jogar =
      Botao(kXDoJogar, 643, kLarguraDoJogar, 56, Textos::T(u"JOGAR"), "ouro", 24, !Trabalho->PodeJogar());
  if (BotaoImagem("btn_opcoes", 1136, 647, 48, 48)) AlternarMenu = true;
  if (jogar) return std::string(Acoes::Jogar);
  if (estado) return std::string(botao.Palavra);
  return std::nullopt;
}

std::u16string Tela::LinhaDoProgresso(const ::Progresso& progresso, int32_t percentual) {
  const std::u16string porCento = Numero(percentual);
  if (progresso.Fase == ::Progresso::kBaixando) {
    return Textos::Preencher(Textos::T(u"{0}% · {1} de {2} · {3}/s"),
                     {porCento, Textos::Tamanho(progresso.Feito), Textos::Tamanho(progresso.Total),
                      Textos::Tamanho(static_cast<int64_t>(VelocidadeSuave))});
  }
  if (progresso.Fase == ::Progresso::kConferindo) return Textos::Preencher(Textos::T(u"Conferindo {0}%"), {porCento});
  if (progresso.Fase == ::Progresso::kMontando) return Textos::Preencher(Textos::T(u"Instalando {0}%"), {porCento});
  if (progresso.Fase == ::Progresso::kTrocando) return Textos::Preencher(Textos::T(u"Instalando {0}%"), {u"100"});
  return u"";
}

void Tela::Velocidade(const ::Trabalho& trabalho, EstadoDoLauncher estado, const ::Progresso& progresso) {
  const double agora = R().GetTime();
  if (estado != EstadoDoLauncher::Baixando || progresso.Fase != ::Progresso::kBaixando || progresso.Total <= 0) {
    InicioDaMedida = -1;
    TextoRestante.clear();
    VelocidadeSuave = 0;
    return;
  }
  const double taxa = trabalho.BytesPorSegundo();
  if (InicioDaMedida < 0) InicioDaMedida = agora;
  if (VelocidadeSuave <= 0) {
    // The workflow's first rate comes a second into the download: smoothed
    // from 0, the speed would be shown far too low for seconds after it.
    VelocidadeSuave = taxa;
  } else {
    // Exponential smoothing with a time constant of 1.2 s, whatever the frame rate.
    const double a = std::exp(-static_cast<double>(R().GetFrameTime()) / 1.2);
    VelocidadeSuave += (1 - a) * (taxa - VelocidadeSuave);
  }
  if (VelocidadeSuave <= 1) return;
  if (!FotoAvulsa && agora - InicioDaMedida < 1.5) return;
  if (agora - UltimoRestante < 1 && !TextoRestante.empty()) return;
  UltimoRestante = agora;
  TextoRestante = Textos::Restante(static_cast<double>(progresso.Total - progresso.Feito) / VelocidadeSuave);
}

void Tela::MenuIdioma() {
  Bloqueado = false;
  Janela(kMenu.x, kMenu.y, kMenu.width, kMenu.height, Textos::T(u"Idioma"), 0.3f, 16);
  const Vector2 mouse = Mouse();
  float y = 436;
  for (const Textos::Lingua& lingua : Textos::Idiomas()) {
    const bool emCima = Dentro(mouse, LinhaDoMenu(y));
    const bool atual = lingua.Codigo == Textos::Idioma();
    Imagem(atual ? "caixa_marcada" : "caixa", 962, y + 7, 22, 22);
    // Each language's own name in its own letters.
    const Font fonte = Letras::Avulsa(lingua.Fonte, lingua.Nome, 17 * Escala);
    const Color cor = emCima ? Paleta::Ciano : atual ? Paleta::Ouro : Paleta::Creme;
    Texto(lingua.Nome, 994, y + 18, 17, cor, "lm", 0, false, std::nullopt, &fonte);
    if (emCima) {
      ApontandoClicavel = true;
      if (Clicou()) {
        Textos::Usar(lingua.Codigo);
        Textos::Gravar();
        MenuAberto = false;
      }
    }
    y += 42;
  }
  if (Clicou() && !Dentro(mouse, kMenu)) MenuAberto = false;
  Bloqueado = true;
}

void Tela::DepoisDoQuadro() {
  if (!AlternarMenu) return;
  MenuAberto = !MenuAberto;
  AlternarMenu = false;
}

void Tela::Arrastar() {
  if (ModoFoto) return;
  // By the pointer's way on the screen: the mouse relative to the window is
  // only renewed when the pointer moves, so after the window has moved under
  // a still pointer it would ask for the same step again at every frame.
  auto ponteiro = []() -> std::optional<Vector2> {
    if (!PonteiroDoSistema) return std::nullopt;
    const std::optional<::Ponteiro::Ponto> ponto = PonteiroDoSistema->NaTela();
    if (!ponto) return std::nullopt;
    return Vector2{static_cast<float>(ponto->X), static_cast<float>(ponto->Y)};
  };
  if (!Arrastando) {
    if (R().IsMouseButtonPressed(MOUSE_BUTTON_LEFT) && !ApontandoClicavel && !MenuAberto && Mouse().y < 72) {
      if (const std::optional<Vector2> inicio = ponteiro()) {
        Arrastando = true;
        PontoDoArraste = *inicio;
        JanelaNoArraste = R().GetWindowPosition();
      }
    }
    return;
  }
  if (R().IsMouseButtonDown(MOUSE_BUTTON_LEFT)) {
    if (const std::optional<Vector2> agora = ponteiro()) {
      R().SetWindowPosition(static_cast<int>(JanelaNoArraste.x + agora->x - PontoDoArraste.x),
                            static_cast<int>(JanelaNoArraste.y + agora->y - PontoDoArraste.y));
    }
  } else {
    Arrastando = false;
    PontoDoArraste = JanelaNoArraste = {0, 0};
  }
}

void Tela::AbrirLink(const std::string& endereco) {
  // The address may come from the server poller and not only from this code. One that begins with
  // none of these prefixes is dropped without a log line; the comparison is case-sensitive.
  const bool permitido = endereco.starts_with("https://") || endereco.starts_with("http://127.0.0.1") ||
                         endereco.starts_with("http://localhost");
  if (!permitido) return;
  try {
    Processos::AbrirEndereco(endereco);
  } catch (const Falha& falha) {
    // A link that cannot be opened is only logged and the launcher goes on; other kinds of failure
    // are passed up.
    if (!falha.EhDeArquivoOuAcesso()) throw;
    Registro::Escrever("link: " + falha.Mensagem());
  }
}
