// The file services that are the same on every system, built on the ones that
// are not.
#include "Plataforma/Arquivos.hpp"

#include "Plataforma/Falha.hpp"

namespace Arquivos {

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
