// The command line: any arguments (the input split at NUL bytes). What is
// read holds the values each command takes; the lock's name has its form.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "Nucleo/Program.hpp"
#include "Plataforma/Falha.hpp"
#include "fuzz/Exigir.hpp"

// Splits the input into arguments and gives the whole list to Program::Ler, then the first
// argument alone to Program::Inteiro and Program::NomeDaTrava. A line refused with Falha does not
// end the run, so those two are checked either way.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  std::string_view texto(reinterpret_cast<const char*>(dados), tamanho);
  std::vector<std::string> argumentos;
  for (;;) {
    size_t fim = texto.find('\0');
    // Without a further NUL, fim is npos and substr takes the whole rest, so even empty input
    // gives one empty argument and front() below is valid.
    argumentos.emplace_back(texto.substr(0, fim));
    if (fim == std::string_view::npos) break;
    texto.remove_prefix(fim + 1);
  }

  try {
    Program::Opcoes opcoes = Program::Ler(argumentos);
    using Comando = Program::Opcoes::Comando;
    const size_t valores = opcoes.Editor == Comando::Nenhum ? 0 : opcoes.Editor == Comando::GerarVersao ? 2 : 1;
    Exigir(opcoes.Valores.size() == valores, "cada comando leva os seus valores");
    // The command word itself is in neither list, hence the strict comparison: GerarVersao with
    // two values and one remaining argument needs at least four arguments.
    Exigir(opcoes.Valores.size() + opcoes.Restantes.size() < argumentos.size() || opcoes.Editor == Comando::Nenhum,
           "o comando e os seus valores vêm da linha");
  } catch (const Falha& falha) {
    // An exception of another type is not caught here and ends the run as a crash.
    Exigir(falha.Tipo() == TipoDeFalha::Outra, "uma linha recusada é Outra");
  }

  const std::string& primeiro = argumentos.front();
  if (auto numero = Program::Inteiro(primeiro, std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max())) {
    Exigir(*numero >= std::numeric_limits<int32_t>::min() && *numero <= std::numeric_limits<int32_t>::max(),
           "o número fica no intervalo pedido");
  }
  const std::string trava = Program::NomeDaTrava(primeiro);
  // The prefix is 29 characters long, which leaves exactly 16 after the dash.
  Exigir(trava.size() == 45 && trava.starts_with("Local\\VendraleOnlineLauncher-"), "o nome da trava tem a sua forma");
  return 0;
}
