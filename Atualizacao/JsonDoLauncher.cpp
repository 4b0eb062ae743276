#include "Atualizacao/JsonDoLauncher.hpp"

#include <simdjson.h>

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "Plataforma/Texto.hpp"

namespace {

// ---- The records' members ----

template <class R, class T>
concept Registro = std::same_as<std::remove_const_t<R>, T>;

// Each record's members with their names, in the order they are written: the
// one description that both the writer and the reader follow. `membro(nome,
// valor)` is called once for each member.
template <Registro<Pedaco> R, class F>
void Membros(R& pedaco, F&& membro) {
  membro("sha", pedaco.Sha);
  membro("tamanho", pedaco.Tamanho);
  membro("comprimido", pedaco.Comprimido);
}

template <Registro<ArquivoDaVersao> R, class F>
void Membros(R& arquivo, F&& membro) {
  membro("caminho", arquivo.Caminho);
  membro("tamanho", arquivo.Tamanho);
  membro("sha", arquivo.Sha);
  membro("pedacos", arquivo.Pedacos);
}

template <Registro<Carimbo> R, class F>
void Membros(R& carimbo, F&& membro) {
  membro("tamanho", carimbo.Tamanho);
  membro("data", carimbo.Ticks);
  membro("sha", carimbo.Sha);
}

template <Registro<Manifesto> R, class F>
void Membros(R& manifesto, F&& membro) {
  membro("formato", manifesto.Formato);
  membro("jogo", manifesto.DoJogo);
  membro("numero", manifesto.Numero);
  membro("versao", manifesto.Versao);
  membro("data", manifesto.Data);
  membro("arquivos", manifesto.Arquivos);
}

template <Registro<EstadoDaPasta> R, class F>
void Membros(R& estado, F&& membro) {
  membro("versao", estado.Versao);
  membro("arquivos", estado.Arquivos);
}

template <Registro<VersaoPublicada> R, class F>
void Membros(R& versao, F&& membro) {
  membro("jogo", versao.DoJogo);
  membro("versao", versao.Versao);
  membro("data", versao.Data);
  membro("manifesto", versao.ShaDoManifesto);
}

// ---- Writing ----

void Recuar(std::string& saida, int nivel) { saida.append(2 * static_cast<size_t>(nivel), ' '); }

// Escapes per UTF-16 code unit. The set of escaped characters is part of the
// signed bytes of a manifest: it must never change.
void EscreverTexto(std::string& saida, std::string_view texto) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  saida += '"';
  for (char16_t c : Texto::Utf16(texto)) {
    switch (c) {
      case u'\\': saida += "\\\\"; continue;
      case u'\b': saida += "\\b"; continue;
      case u'\t': saida += "\\t"; continue;
      case u'\n': saida += "\\n"; continue;
      case u'\f': saida += "\\f"; continue;
      case u'\r': saida += "\\r"; continue;
      case u'"':
      case u'&':
      case u'\'':
      case u'+':
      case u'<':
      case u'>':
      case u'`':
        break;
      default:
        if (c >= 0x20 && c <= 0x7E) {
          saida += static_cast<char>(c);
          continue;
        }
    }
    saida += "\\u";
    for (int deslocamento = 12; deslocamento >= 0; deslocamento -= 4) saida += kHex[(c >> deslocamento) & 0xF];
  }
  saida += '"';
}

// One JSON object being written at nesting level `nivel`: members go on their
// own lines one level deeper; an object without members is "{}".
class Objeto {
 public:
  Objeto(std::string& saida, int nivel) : saida_(saida), nivel_(nivel) { saida_ += '{'; }

  void Inteiro(std::string_view nome, int64_t valor) {
    if (valor == 0) return;
    Membro(nome);
    saida_ += std::to_string(valor);
  }

  void Texto(std::string_view nome, const std::optional<std::string>& texto) {
    if (!texto) return;
    Membro(nome);
    EscreverTexto(saida_, *texto);
  }

  // `escrever(saida, nivel, elemento)` writes one present element.
  template <class T, class Escrita>
  void Lista(std::string_view nome, const ::Lista<T>& lista, Escrita escrever) {
    if (lista.Ausente()) return;
    Membro(nome);
    Abrir('[', lista.empty());
    for (size_t i = 0; i < lista.size(); ++i) {
      Elemento(i == 0);
      if (lista.ElementoAusente(i))
        saida_ += "null";
      else
        escrever(saida_, nivel_ + 2, lista[i]);
    }
    Fechar(']', lista.empty());
  }

  template <class T, class Escrita>
  void Mapa(std::string_view nome, const ::Mapa<T>& mapa, Escrita escrever) {
    if (mapa.Ausente()) return;
    Membro(nome);
    Abrir('{', mapa.empty());
    bool primeiro = true;
    for (const auto& [chave, valor] : mapa) {
      Elemento(primeiro);
      primeiro = false;
      EscreverTexto(saida_, chave);
      saida_ += ": ";
      escrever(saida_, nivel_ + 2, valor);
    }
    Fechar('}', mapa.empty());
  }

  void Fim() {
    if (membros_ > 0) {
      saida_ += "\r\n";
      Recuar(saida_, nivel_);
    }
    saida_ += '}';
  }

 private:
  void Membro(std::string_view nome) {
    saida_ += membros_++ > 0 ? ",\r\n" : "\r\n";
    Recuar(saida_, nivel_ + 1);
    EscreverTexto(saida_, nome);
    saida_ += ": ";
  }
  void Abrir(char abre, bool vazio) {
    saida_ += abre;
    if (vazio) saida_ += abre == '[' ? ']' : '}';
  }
  void Elemento(bool primeiro) {
    saida_ += primeiro ? "\r\n" : ",\r\n";
    Recuar(saida_, nivel_ + 2);
  }
  void Fechar(char fecha, bool vazio) {
    if (vazio) return;
    saida_ += "\r\n";
    Recuar(saida_, nivel_ + 1);
    saida_ += fecha;
  }

  std::string& saida_;
  int nivel_;
  int membros_ = 0;
};

template <class R>
void EscreverRegistro(std::string& saida, int nivel, const R& registro);

// Writes each member by its kind; members holding their default are left out.
struct Escrita {
  Objeto& objeto;
  void operator()(std::string_view nome, int64_t valor) const { objeto.Inteiro(nome, valor); }
  void operator()(std::string_view nome, const std::optional<std::string>& texto) const { objeto.Texto(nome, texto); }
  template <class T>
  void operator()(std::string_view nome, const ::Lista<T>& lista) const {
    objeto.Lista(nome, lista, EscreverRegistro<T>);
  }
  template <class T>
  void operator()(std::string_view nome, const ::Mapa<T>& mapa) const {
    objeto.Mapa(nome, mapa, EscreverRegistro<T>);
  }
};

template <class R>
void EscreverRegistro(std::string& saida, int nivel, const R& registro) {
  Objeto objeto(saida, nivel);
  Membros(registro, Escrita{objeto});
  objeto.Fim();
}

// ---- Reading ----

using simdjson::dom::element;
using simdjson::dom::element_type;

constexpr size_t kProfundidadeMaxima = 64;

[[noreturn]] void Recusar(std::string motivo) { throw JsonDoLauncher::ErroDeLeitura(std::move(motivo)); }

std::string Citado(std::string_view nome) { return "\"" + std::string(nome) + "\""; }

// simdjson reports an integer without fraction or exponent as INT64 (UINT64
// above INT64_MAX, which no member accepts); fractions and exponents, even
// 5.0 or 1e3, come as DOUBLE and are refused.
int64_t LerInteiro(element valor, std::string_view nome) {
  int64_t numero = 0;
  if (valor.type() != element_type::INT64 || valor.get_int64().get(numero))
    Recusar(Citado(nome) + " deve ser um número inteiro de 64 bits");
  return numero;
}

int32_t LerInteiro32(element valor, std::string_view nome) {
  int64_t numero = LerInteiro(valor, nome);
  if (numero < std::numeric_limits<int32_t>::min() || numero > std::numeric_limits<int32_t>::max())
    Recusar(Citado(nome) + " deve ser um número inteiro de 32 bits");
  return static_cast<int32_t>(numero);
}

std::optional<std::string> LerTexto(element valor, std::string_view nome) {
  if (valor.is_null()) return std::nullopt;
  std::string_view texto;
  if (valor.get_string().get(texto)) Recusar(Citado(nome) + " deve ser um texto");
  return std::string(texto);
}

simdjson::dom::object LerObjeto(element valor, std::string_view nome) {
  simdjson::dom::object objeto;
  if (valor.get_object().get(objeto)) Recusar(Citado(nome) + " deve ser um objeto");
  return objeto;
}

// A list replaces the member's value whole; null leaves it absent.
template <class T, class Leitura>
Lista<T> LerLista(element valor, std::string_view nome, Leitura ler) {
  Lista<T> lista;
  if (valor.is_null()) {
    lista.TornarAusente();
    return lista;
  }
  simdjson::dom::array itens;
  if (valor.get_array().get(itens)) Recusar(Citado(nome) + " deve ser uma lista");
  for (element item : itens) {
    if (item.is_null())
      lista.AdicionarAusente();
    else
      lista.push_back(ler(item, nome));
  }
  return lista;
}

Mapa<Carimbo> LerCarimbos(element valor, std::string_view nome);

template <class R>
R LerRegistro(element valor, std::string_view nome);

// Reads the document's member `chave` into the record's member of that name,
// by its kind; a member of another name is left alone.
struct Leitura {
  std::string_view chave;
  element valor;
  void operator()(std::string_view nome, int64_t& numero) const {
    if (nome == chave) numero = LerInteiro(valor, chave);
  }
  void operator()(std::string_view nome, int32_t& numero) const {
    if (nome == chave) numero = LerInteiro32(valor, chave);
  }
  void operator()(std::string_view nome, std::optional<std::string>& texto) const {
    if (nome == chave) texto = LerTexto(valor, chave);
  }
  template <class T>
  void operator()(std::string_view nome, Lista<T>& lista) const {
    if (nome == chave) lista = LerLista<T>(valor, chave, LerRegistro<T>);
  }
  void operator()(std::string_view nome, Mapa<Carimbo>& mapa) const {
    if (nome == chave) mapa = LerCarimbos(valor, chave);
  }
};

// Every member of `objeto` in document order, so that a member given twice
// takes the later value; unknown members are skipped.
template <class R>
void LerMembros(simdjson::dom::object objeto, R& registro) {
  for (auto campo : objeto) Membros(registro, Leitura{campo.key, campo.value});
}

template <class R>
R LerRegistro(element valor, std::string_view nome) {
  R registro;
  LerMembros(LerObjeto(valor, nome), registro);
  return registro;
}

Mapa<Carimbo> LerCarimbos(element valor, std::string_view nome) {
  Mapa<Carimbo> mapa;
  if (valor.is_null()) {
    mapa.TornarAusente();
    return mapa;
  }
  for (auto entrada : LerObjeto(valor, nome)) {
    // A null entry says nothing about its file: drop it, also over an earlier
    // entry of the same key, so that the later one still wins.
    if (entrada.value.is_null())
      mapa.erase(entrada.key);
    else
      mapa.insert_or_assign(std::string(entrada.key), LerRegistro<Carimbo>(entrada.value, entrada.key));
  }
  return mapa;
}

// The document's top value, or nothing for the literal null. `parser` owns
// what the returned object refers to.
std::optional<simdjson::dom::object> Raiz(simdjson::dom::parser& parser, std::string_view texto) {
  // simdjson refuses it too; the rule is ours, so it is stated here.
  if (texto.starts_with("\xEF\xBB\xBF")) Recusar("o texto começa com uma marca de ordem de bytes");
  if (auto erro = parser.allocate(std::max<size_t>(texto.size(), 1), kProfundidadeMaxima))
    Recusar(simdjson::error_message(erro));
  element raiz;
  if (auto erro = parser.parse(texto.data(), texto.size()).get(raiz)) Recusar(simdjson::error_message(erro));
  if (raiz.is_null()) return std::nullopt;
  return LerObjeto(raiz, "documento");
}

}  // namespace

std::string JsonDoLauncher::Escrever(const Manifesto& manifesto) {
  std::string saida;
  EscreverRegistro(saida, 0, manifesto);
  return saida;
}

std::string JsonDoLauncher::Escrever(const EstadoDaPasta& estado) {
  std::string saida;
  EscreverRegistro(saida, 0, estado);
  return saida;
}

std::string JsonDoLauncher::Escrever(const VersaoPublicada& versao) {
  std::string saida;
  EscreverRegistro(saida, 0, versao);
  return saida;
}

std::optional<Manifesto> JsonDoLauncher::LerManifesto(std::string_view texto) {
  simdjson::dom::parser parser;
  std::optional<simdjson::dom::object> raiz = Raiz(parser, texto);
  if (!raiz) return std::nullopt;
  Manifesto manifesto;
  LerMembros(*raiz, manifesto);
  return manifesto;
}

std::optional<EstadoDaPasta> JsonDoLauncher::LerEstado(std::string_view texto) {
  simdjson::dom::parser parser;
  std::optional<simdjson::dom::object> raiz = Raiz(parser, texto);
  if (!raiz) return std::nullopt;
  EstadoDaPasta estado;
  LerMembros(*raiz, estado);
  return estado;
}
