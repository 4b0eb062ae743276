// The file services that are the same on every system, built on the ones that
// are not.
#include "Plataforma/Arquivos.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "Plataforma/Descritores.hpp"
#include "Plataforma/Falha.hpp"

namespace Descritores {

std::string LerAteOLimite(Descritor fd, int64_t tamanho, int64_t limite, const std::string& caminho) {
  auto recusar = [&] {
    throw Falha(TipoDeFalha::DadosRecusados,
                caminho + " tem mais de " + std::to_string(limite) + " bytes; o launcher não lê mais que isso");
  };
  if (tamanho > limite) recusar();
  const size_t maximo = static_cast<size_t>(std::min<int64_t>(limite, INT64_MAX - 1)) + 1;
  std::string tudo;
  size_t lidos = 0;
  tudo.resize(std::min(maximo, tamanho > 0 ? static_cast<size_t>(tamanho) + 1 : 4096));
  for (;;) {
    if (lidos == tudo.size()) {
      if (lidos == maximo) recusar();
      tudo.resize(std::min(maximo, tudo.size() * 2));
    }
    size_t n = LerAlgo(fd, tudo.data() + lidos, tudo.size() - lidos, caminho);
    if (n == 0) break;
    lidos += n;
  }
  if (lidos > static_cast<size_t>(limite)) recusar();
  tudo.resize(lidos);
  return tudo;
}

void GravarEFechar(Descritor fd, std::string_view conteudo, const std::string& caminho) {
  try {
    GravarInteiro(fd, conteudo.data(), conteudo.size(), caminho);
  } catch (...) {
    FecharEmSilencio(fd);
    throw;
  }
  FecharComErro(fd, caminho);
}

void CopiarConteudo(Descritor origem, const std::string& de, Descritor destino, const std::string& para) {
  constexpr size_t kBloco = 1 << 20;
  auto bloco = std::make_unique_for_overwrite<char[]>(kBloco);
  for (;;) {
    size_t n = LerAlgo(origem, bloco.get(), kBloco, de);
    if (n == 0) break;
    GravarInteiro(destino, bloco.get(), n, para);
  }
}

}  // namespace Descritores

namespace Arquivos {

std::string LerTudo(const std::string& caminho) { return LerTudo(caminho, INT64_MAX); }

void GravarPorCima(const std::string& caminho, const std::string& temporario, std::string_view conteudo) {
  try {
    GravarTudo(temporario, conteudo);
    Mover(temporario, caminho, /*substituir=*/true);
  } catch (...) {
    try {
      // A folder at the name was never written; a file there is this write's.
      if (ExisteArquivo(temporario)) Apagar(temporario);
    } catch (const Falha&) {
      // Left for the next write, which empties it first.
    }
    throw;
  }
}

}  // namespace Arquivos
