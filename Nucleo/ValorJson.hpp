// ValorJson: a small JSON document read whole, for the few members that the
// launcher takes from files and answers without record types of their own.
//
// Reading is strict standard JSON (no comments, no trailing commas, valid
// UTF-8, no unpaired surrogate escapes, nothing but whitespace after the
// value, objects and arrays nested at most 64 deep), but a number is never converted while reading: it keeps the text
// it was written as, so a number beyond every machine range, in a member that
// nobody reads, does not throw the document away. Whoever reads a number
// decides what its digits mean.
//
// A value is immutable once read; any thread may read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class ValorJson {
 public:
  enum class Tipo { Nulo, Booleano, Numero, Texto, Lista, Objeto };

  // The document in `texto` (UTF-8, no byte-order mark). A text that is not
  // one valid JSON value raises `DadosRecusados` with the reader's message.
  static ValorJson Ler(std::string_view texto);

  Tipo Qual() const { return tipo_; }
  bool EhObjeto() const { return tipo_ == Tipo::Objeto; }
  // True only for the literal true.
  bool Verdadeiro() const { return tipo_ == Tipo::Booleano && booleano_; }
  // A string's text; absent for any other kind of value.
  std::optional<std::string> Texto() const;
  // A number written as an integer (no fraction, no exponent) that fits a
  // signed 64-bit integer; absent for any other number or value.
  std::optional<int64_t> Inteiro() const;
  // The elements of an array (empty for any other kind of value).
  const std::vector<ValorJson>& Itens() const { return itens_; }
  // The first member of an object named exactly `nome`; null when there is
  // none or this is no object.
  const ValorJson* Membro(std::string_view nome) const;

 private:
  class Leitor;

  Tipo tipo_ = Tipo::Nulo;
  bool booleano_ = false;
  std::string texto_;  // a string's text, or a number as written
  std::vector<ValorJson> itens_;
  std::vector<std::pair<std::string, ValorJson>> membros_;
};
