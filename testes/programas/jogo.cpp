// A stand-in for the game, copied into test game folders as "Tessarine.exe".
// The launcher starts the game without arguments, so its behaviour comes from
// the file "jogo.txt" in its working folder (the game folder), one
// "chave=valor" per line, carried out in order:
//   saida=TEXT     print TEXT as one line on standard output
//   erros=TEXT     print TEXT as one line on standard error
//   cru=TEXT       print TEXT on standard output without a line end
//   pid=FILE       write this process's id to FILE
//   argumentos=FILE  write each argument given (the program itself left
//                  out) to FILE, each followed by a zero byte
//   filho=FILE     start a copy of itself that sleeps for a minute and write
//                  that copy's id to FILE
//   dormir=MS      sleep MS milliseconds
//   codigo=N       exit code at the end (default 0)
// Without "jogo.txt" it exits at once with 0. With the arguments
// "--dormir MS" it only sleeps (the child of "filho").
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "Plataforma/Processo.hpp"
#include "Plataforma/Saida.hpp"

namespace {

void Dormir(const std::string& ms) { std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(ms))); }

void Gravar(const std::string& arquivo, int numero) {
  std::ofstream saida(arquivo + ".tmp");
  saida << numero;
  saida.close();
  std::rename((arquivo + ".tmp").c_str(), arquivo.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Lines as the launcher writes them (no CR on Windows).
  Saida::Preparar();
  if (argc == 3 && std::string(argv[1]) == "--dormir") {
    Dormir(argv[2]);
    return 0;
  }
  std::ifstream roteiro("jogo.txt");
  int codigo = 0;
  std::string linha;
  while (std::getline(roteiro, linha)) {
    size_t igual = linha.find('=');
    if (igual == std::string::npos) continue;
    std::string chave = linha.substr(0, igual), valor = linha.substr(igual + 1);
    if (chave == "saida") {
      std::cout << valor << '\n' << std::flush;
    } else if (chave == "erros") {
      std::cerr << valor << '\n' << std::flush;
    } else if (chave == "cru") {
      std::cout << valor << std::flush;
    } else if (chave == "pid") {
      Gravar(valor, Processos::IdDoProcesso());
    } else if (chave == "argumentos") {
      std::ofstream saida(valor + ".tmp", std::ios::binary);
      for (const auto& argumento : Processos::Argumentos()) saida << argumento << '\0';
      saida.close();
      std::rename((valor + ".tmp").c_str(), valor.c_str());
    } else if (chave == "filho") {
      OpcoesDeProcesso opcoes;
      opcoes.Programa = Processos::CaminhoDoExecutavel();
      opcoes.Argumentos = {"--dormir", "60000"};
      auto filho = Processo::Iniciar(opcoes);
      Gravar(valor, filho->Id());
    } else if (chave == "dormir") {
      Dormir(valor);
    } else if (chave == "codigo") {
      codigo = std::stoi(valor);
    }
  }
  return codigo;
}
