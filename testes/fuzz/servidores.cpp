// One poll of the server status on answers made up from the input: the
// server list, each listed server's health answer, then the site data file,
// in the order the poll asks for them. Answers are separated by a line "--";
// each begins with a line holding its status and, after a space, its
// Content-Type (a line without a status gives 200). A request past the last
// answer gets no answer at all.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Nucleo/Servidores.hpp"
#include "Plataforma/Falha.hpp"
#include "fuzz/Exigir.hpp"

namespace {

std::vector<Servidores::Resposta> Respostas(std::string_view texto) {
  std::vector<Servidores::Resposta> respostas;
  for (;;) {
    size_t fim = texto.find("\n--\n");
    std::string_view parte = texto.substr(0, fim);
    Servidores::Resposta resposta;
    std::string_view primeira = parte.substr(0, parte.find('\n'));
    size_t digitos = 0;
    while (digitos < primeira.size() && digitos < 3 && primeira[digitos] >= '0' && primeira[digitos] <= '9')
      ++digitos;
    resposta.Status = digitos ? std::stol(std::string(primeira.substr(0, digitos))) : 200;
    if (digitos < primeira.size()) resposta.Tipo = primeira.substr(digitos + 1);
    if (primeira.size() < parte.size()) resposta.Corpo = parte.substr(primeira.size() + 1);
    respostas.push_back(std::move(resposta));
    if (fim == std::string_view::npos) return respostas;
    texto.remove_prefix(fim + 4);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The log of a failed poll goes nowhere: a temporary folder that is not there.
  setenv("TMPDIR", "/nonexistent/ember-loom-fuzz", 1);
  unsetenv("TESS_SITE");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  const std::vector<Servidores::Resposta> respostas =
      Respostas(std::string_view(reinterpret_cast<const char*>(dados), tamanho));
  size_t pedidos = 0;
  Servidores servidores([&](const std::string&) {
    if (pedidos == respostas.size()) throw Falha(TipoDeFalha::FalhaDeRede, "sem resposta");
    return respostas[pedidos++];
  });
  servidores.Conferir();

  const std::string discord = servidores.Discord();
  Exigir(discord.empty() || discord.starts_with("https://"), "só um link https vira o link da comunidade");
  auto linhas = servidores.Lista();
  Exigir((linhas == nullptr) == servidores.Falhou(), "a primeira conferência tem linhas ou falhou");
  if (linhas) {
    Exigir(pedidos <= linhas->size() + 2, "no máximo um pedido por servidor além da lista e dos dados");
    for (const Servidores::Linha& linha : *linhas) {
      Exigir(linha.NoAr.has_value(), "toda linha conferida diz se está no ar");
      Exigir(linha.Ms >= 0, "o tempo de um pedido não é negativo");
    }
  }
  return 0;
}
