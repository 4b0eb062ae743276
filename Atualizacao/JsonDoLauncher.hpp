// JsonDoLauncher: the one JSON form of the update engine's record files
// ("manifesto.json", "instalado.json", "estado.json", "versao.json").
//
// Writing is byte-exact, because a manifest is signed over these bytes: UTF-8
// without byte-order mark, two spaces of indentation per level, CR LF line
// ends, no line break after the final "}", members in declaration order,
// members holding their default left out (0 for integers, absent for texts,
// lists and maps), absent list elements written as null. Every UTF-16 code unit
// outside U+0020..U+007E, and the characters " & ' + < > `, is written as
// \uXXXX in upper-case hexadecimal (the backslash as \\, and \b \t \n \f \r as
// such). A text that is not valid UTF-8 is written with U+FFFD in place of
// each invalid sequence.
//
// Reading is strict: exactly one JSON value with only space, tab, CR and LF
// around it (a byte-order mark fails); an object or the literal null at the
// top, null giving no record; names matched case-sensitively; unknown members
// skipped; a member given twice takes the later value; integers only without
// fraction or exponent and within the member's range. The JSON library reads
// every number of the document, skipped ones too, and refuses the whole
// document for an integer outside both 64-bit ranges (below -2^63 or above
// 2^64 - 1) or a number beyond the range of a double (1e400): such a number
// fails the read even inside an unknown member, so a manifest holding one
// gives `Manifesto::DeJson`'s absent result. Null for an integer
// fails, for a text, list or list element leaves it absent; wrong kinds,
// comments, trailing commas, invalid UTF-8 or unpaired surrogate escapes, and
// nesting deeper than 64 levels fail. In "estado.json" an entry whose value is
// null is dropped (replacing any earlier entry of that key), since a cache
// entry that says nothing cannot be trusted; "arquivos": null leaves the map
// absent. A failed read throws `ErroDeLeitura` and returns no partial record.
//
// Stateless: any thread may read and write at the same time.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Atualizacao/EstadoDaPasta.hpp"
#include "Atualizacao/Manifesto.hpp"
#include "Atualizacao/VersaoPublicada.hpp"

class JsonDoLauncher final {
 public:
  JsonDoLauncher() = delete;

  // The document broke a reading rule.
  class ErroDeLeitura : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  static std::string Escrever(const Manifesto& manifesto);
  static std::string Escrever(const EstadoDaPasta& estado);
  static std::string Escrever(const VersaoPublicada& versao);

  // The record in `texto` (UTF-8), or nothing for the literal null. Throws
  // `ErroDeLeitura`. The manifest is not validated here (see Manifesto::DeJson).
  static std::optional<Manifesto> LerManifesto(std::string_view texto);
  static std::optional<EstadoDaPasta> LerEstado(std::string_view texto);
};
