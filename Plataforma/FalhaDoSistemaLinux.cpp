#include "Plataforma/FalhaDoSistema.hpp"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// strerror is not safe across threads; the GNU strerror_r is.
std::string TextoDoErro(int erro) {
  char espaco[256];
  return strerror_r(erro, espaco, sizeof espaco);
}

}  // namespace

void FalhaDoSistema(int erro, std::string_view contexto, std::source_location onde) {
  auto tipo = (erro == EACCES || erro == EPERM) ? TipoDeFalha::AcessoNegado
                                                : TipoDeFalha::FalhaDeArquivo;
  std::string mensagem(contexto);
  mensagem += ": ";
  mensagem += TextoDoErro(erro);
  if (erro == ENOSPC || erro == EDQUOT) throw Falha(tipo, std::move(mensagem), Falha::SemEspaco{}, onde);
  throw Falha(tipo, std::move(mensagem), onde);
}

void FalhaDoSistema(std::string_view contexto, std::source_location onde) {
  FalhaDoSistema(errno, contexto, onde);
}
