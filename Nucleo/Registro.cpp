#include "Nucleo/Registro.hpp"

#include <chrono>
#include <mutex>
#include <thread>

#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Calendario.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Escritor.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/Pastas.hpp"
#include "Plataforma/Texto.hpp"

namespace {

std::mutex& Trava() {
  static std::mutex trava;
  return trava;
}

// Another launcher may be appending at this moment: give it a moment before
// the line is given up.
constexpr int kTentativas = 10;
constexpr auto kPausa = std::chrono::milliseconds(20);

}  // namespace

std::string Registro::Caminho() { return Caminhos::Juntar(Pastas::Temporaria(), "Ember Loom Launcher.log"); }

void Registro::Escrever(std::string_view texto) {
  std::lock_guard trava(Trava());
  try {
    std::string linha = Calendario::DataEHora(Calendario::AgoraLocal());
    linha += ' ';
    // A file name from the system may hold bytes that are not UTF-8; the log
    // stays valid UTF-8 with those bytes shown as U+FFFD.
    linha += Texto::Utf8Corrigido(texto);
    linha += "\r\n";
    std::string caminho = Caminho();
    for (int tentativa = 1;; ++tentativa) {
      try {
        // The temporary folder is shared: what another user put at the log's
        // name (a link to a file of ours, a file of theirs) is never written.
        Escritor arquivo(caminho, Escritor::Modo::AcrescentarAoProprio, /*exclusivo=*/true, linha.size());
        arquivo.Escrever(linha);
        arquivo.Fechar();
        return;
      } catch (const Falha& falha) {
        // Only a held lock is worth waiting for; a missing folder will not
        // appear, nor a refused file become the user's own.
        if (!falha.EhDe(TipoDeFalha::FalhaDeArquivo) || tentativa == kTentativas ||
            !Arquivos::EhDoUsuario(caminho))
          throw;
      }
      std::this_thread::sleep_for(kPausa);
    }
  } catch (const Falha& falha) {
    if (!falha.EhDe(TipoDeFalha::FalhaDeArquivo)) throw;
  }
}
