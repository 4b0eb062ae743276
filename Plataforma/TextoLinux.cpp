#include <unicode/uchar.h>
#include <unicode/ucnv.h>

#include <cstring>
#include <limits>
#include <memory>

#include "Plataforma/Falha.hpp"
#include "Plataforma/Texto.hpp"
#include "Plataforma/TextoDoSistema.hpp"

namespace Texto {

char32_t Sistema::Maiuscula(char32_t c) { return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))); }
char32_t Sistema::Minuscula(char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }

std::optional<std::string> DoConjunto(std::string_view bytes, const std::string& conjunto) {
  UErrorCode estado = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> conversor(ucnv_open(conjunto.c_str(), &estado), &ucnv_close);
  if (U_FAILURE(estado) || !conversor) return std::nullopt;
  const char* nome = ucnv_getName(conversor.get(), &estado);
  if (U_SUCCESS(estado) && std::strcmp(nome, "UTF-8") == 0) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return Utf8Corrigido(bytes);
  }
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2))
    throw Falha(TipoDeFalha::DadosRecusados, "texto grande demais para decodificar");
  const auto tamanho = static_cast<int32_t>(bytes.size());
  // Every byte gives at most two UTF-16 units; invalid bytes become U+FFFD.
  std::u16string texto(static_cast<size_t>(tamanho) * 2 + 2, u'\0');
  estado = U_ZERO_ERROR;
  int32_t unidades = ucnv_toUChars(conversor.get(), texto.data(), static_cast<int32_t>(texto.size()),
                                   bytes.data(), tamanho, &estado);
  if (U_FAILURE(estado)) throw Falha(TipoDeFalha::DadosRecusados, std::string("decodificação: ") + u_errorName(estado));
  texto.resize(static_cast<size_t>(unidades));
  return Utf8(texto);
}

}  // namespace Texto
