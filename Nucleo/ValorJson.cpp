#include "Nucleo/ValorJson.hpp"

#include <simdjson.h>

#include <charconv>

#include "Plataforma/Falha.hpp"

namespace {

namespace od = simdjson::ondemand;

[[noreturn]] void Recusar(simdjson::error_code erro) {
  throw Falha(TipoDeFalha::DadosRecusados, simdjson::error_message(erro));
}

void Conferir(simdjson::error_code erro) {
  if (erro) Recusar(erro);
}

std::string_view Token(od::value& valor) { return valor.raw_json_token(); }
std::string_view Token(od::document& documento) {
  std::string_view token;
  Conferir(documento.raw_json_token().get(token));
  return token;
}

// As deep as the record files may nest. Reading recurses once per level, so
// without a bound a small document of nested brackets would exhaust the stack.
constexpr int kProfundidadeMaxima = 64;

bool Digito(char c) { return c >= '0' && c <= '9'; }

// A number as JSON writes it: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
// The reader leaves the grammar of a number it does not convert unchecked.
bool NumeroValido(std::string_view texto) {
  size_t i = 0;
  auto digitos = [&] {
    size_t inicio = i;
    while (i < texto.size() && Digito(texto[i])) ++i;
    return i > inicio;
  };
  if (i < texto.size() && texto[i] == '-') ++i;
  if (i < texto.size() && texto[i] == '0') {
    ++i;
  } else if (!digitos()) {
    return false;
  }
  if (i < texto.size() && texto[i] == '.') {
    ++i;
    if (!digitos()) return false;
  }
  if (i < texto.size() && (texto[i] == 'e' || texto[i] == 'E')) {
    ++i;
    if (i < texto.size() && (texto[i] == '+' || texto[i] == '-')) ++i;
    if (!digitos()) return false;
  }
  return i == texto.size();
}

// The token of a number without the whitespace that follows it.
std::string_view SemEspacoNoFim(std::string_view token) {
  while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' ||
                            token.back() == '\r'))
    token.remove_suffix(1);
  return token;
}

}  // namespace

// Walks the whole document once, so that a fault anywhere in it is found,
// converting strings and literals but no number.
class ValorJson::Leitor {
 public:
  // `V` is the document itself (its root) or a value inside it, nested in
  // `acima` objects and arrays.
  template <class V>
  static ValorJson De(V& valor, int acima = 0) {
    ValorJson lido;
    od::json_type tipo;
    Conferir(valor.type().get(tipo));
    if ((tipo == od::json_type::object || tipo == od::json_type::array) && acima >= kProfundidadeMaxima)
      Recusar(simdjson::DEPTH_ERROR);
    switch (tipo) {
      case od::json_type::object: {
        lido.tipo_ = Tipo::Objeto;
        od::object objeto;
        Conferir(valor.get_object().get(objeto));
        for (auto campo : objeto) {
          std::string_view nome;
          Conferir(campo.unescaped_key().get(nome));
          std::string chave(nome);
          od::value filho;
          Conferir(campo.value().get(filho));
          lido.membros_.emplace_back(std::move(chave), De(filho, acima + 1));
        }
        break;
      }
      case od::json_type::array: {
        lido.tipo_ = Tipo::Lista;
        od::array lista;
        Conferir(valor.get_array().get(lista));
        for (auto item : lista) {
          od::value filho;
          Conferir(item.get(filho));
          lido.itens_.push_back(De(filho, acima + 1));
        }
        break;
      }
      case od::json_type::string: {
        lido.tipo_ = Tipo::Texto;
        std::string_view texto;
        Conferir(valor.get_string().get(texto));
        lido.texto_ = texto;
        break;
      }
      case od::json_type::boolean:
        lido.tipo_ = Tipo::Booleano;
        Conferir(valor.get_bool().get(lido.booleano_));
        break;
      case od::json_type::null: {
        bool nulo = false;
        Conferir(valor.is_null().get(nulo));
        if (!nulo) Recusar(simdjson::N_ATOM_ERROR);
        break;
      }
      case od::json_type::number:
        lido.tipo_ = Tipo::Numero;
        lido.texto_ = SemEspacoNoFim(Token(valor));
        if (!NumeroValido(lido.texto_)) Recusar(simdjson::NUMBER_ERROR);
        break;
    }
    return lido;
  }
};

ValorJson ValorJson::Ler(std::string_view texto) {
  od::parser leitor;
  simdjson::padded_string copia(texto);
  od::document documento;
  Conferir(leitor.iterate(copia).get(documento));
  ValorJson raiz = Leitor::De(documento);
  // Past the root there is nothing left but whitespace. A number at the root
  // stays where it is, unread, so what follows its text is looked at here.
  if (raiz.tipo_ == Tipo::Numero) {
    const char* numero = nullptr;
    Conferir(documento.current_location().get(numero));
    const size_t depois = static_cast<size_t>(numero - copia.data()) + raiz.texto_.size();
    if (texto.find_first_not_of(" \t\r\n", depois) != std::string_view::npos) Recusar(simdjson::TRAILING_CONTENT);
  } else if (documento.current_location().error() != simdjson::OUT_OF_BOUNDS) {
    Recusar(simdjson::TRAILING_CONTENT);
  }
  return raiz;
}

std::optional<std::string> ValorJson::Texto() const {
  if (tipo_ != Tipo::Texto) return std::nullopt;
  return texto_;
}

std::optional<int64_t> ValorJson::Inteiro() const {
  if (tipo_ != Tipo::Numero || texto_.find_first_of(".eE") != std::string::npos) return std::nullopt;
  int64_t numero = 0;
  auto [fim, erro] = std::from_chars(texto_.data(), texto_.data() + texto_.size(), numero);
  if (erro != std::errc() || fim != texto_.data() + texto_.size()) return std::nullopt;
  return numero;
}

const ValorJson* ValorJson::Membro(std::string_view nome) const {
  for (const auto& [chave, valor] : membros_) {
    if (chave == nome) return &valor;
  }
  return nullptr;
}
