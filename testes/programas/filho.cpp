// A child for the process and lock tests, the same on every system (no shell,
// no system tool). The first argument says what it does:
//   argumentos ARG...  prints each further argument as "[ARG]" on standard output
//   sair N             exits with N
//   pasta              prints its working folder and a line end
//   ecoar              prints "saída" on standard output and "erro" on standard
//                      error, copies standard input to standard output up to
//                      its end, then prints "fim"
//   neto               starts a copy of itself that sleeps, prints that copy's
//                      id and a line end, and sleeps
//   dormir             sleeps for 100 s
//   travar NOME        takes the named lock (one bare try), prints "pronto" or
//                      "recusada" and a line end, and sleeps while holding it
//   tentar NOME        one bare try of the named lock: exit 0 taken, 1 refused
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Plataforma/Processo.hpp"
#include "Plataforma/TravaNomeada.hpp"

namespace {

void Escrever(FILE* destino, const std::string& texto) {
  std::fwrite(texto.data(), 1, texto.size(), destino);
  std::fflush(destino);
}

[[noreturn]] void Dormir() {
  std::this_thread::sleep_for(std::chrono::seconds(100));
  std::exit(0);
}

}  // namespace

int main() {
  // Read as the system hands them over, in UTF-8 on every system.
  const std::vector<std::string> argumentos = Processos::Argumentos();
  if (argumentos.empty()) return 2;
  const std::string& modo = argumentos[0];
  if (modo == "argumentos") {
    std::string tudo;
    for (size_t i = 1; i < argumentos.size(); ++i) tudo += "[" + argumentos[i] + "]";
    Escrever(stdout, tudo);
    return 0;
  }
  if (modo == "sair" && argumentos.size() == 2) return std::stoi(argumentos[1]);
  if (modo == "pasta") {
    const auto pasta = std::filesystem::current_path().u8string();
    Escrever(stdout, std::string(pasta.begin(), pasta.end()) + "\n");
    return 0;
  }
  if (modo == "ecoar") {
    Escrever(stdout, "saída\n");
    Escrever(stderr, "erro\n");
    char bloco[256];
    while (size_t n = std::fread(bloco, 1, sizeof bloco, stdin)) Escrever(stdout, std::string(bloco, n));
    Escrever(stdout, "fim\n");
    return 0;
  }
  if (modo == "neto") {
    OpcoesDeProcesso opcoes;
    opcoes.Programa = Processos::CaminhoDoExecutavel();
    opcoes.Argumentos = {"dormir"};
    auto neto = Processo::Iniciar(opcoes);
    Escrever(stdout, std::to_string(neto->Id()) + "\n");
    Dormir();
  }
  if (modo == "dormir") Dormir();
  if ((modo == "travar" || modo == "tentar") && argumentos.size() == 2) {
    TravaNomeada trava(argumentos[1]);
    const bool tenho = trava.Tentar(std::chrono::milliseconds(0));
    if (modo == "tentar") return tenho ? 0 : 1;
    Escrever(stdout, tenho ? "pronto\n" : "recusada\n");
    Dormir();
  }
  return 2;
}
