// Program: the launcher's entry point. Reads the command line, runs a
// publisher command or the launcher itself, and returns the exit code:
//   0 done; 1 not ready, a check failed, the game did not start;
//   2 the window run failed, or a publisher command lacked an input or was
//     given a key the launcher does not accept;
//   3 another launcher holds the game folder;
//   4 any other failure (its text goes to standard error).
//
// The launcher guards each game folder with a named lock, so that one
// launcher at a time works on it; the lock is held from after the
// installation step until the window or the headless run has returned, and
// released on every way out.
//
// Everything here runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Trabalho;

namespace Program {

// What one command line asks for. Options are whole arguments compared
// exactly; a value option takes the next argument, whatever it is; the last
// value given wins; a value option with nothing after it is ignored.
struct Opcoes {
  std::optional<std::string> Pasta;   // --pasta
  std::optional<std::string> Origem;  // --origem
  std::optional<std::string> Foto;    // --foto
  std::optional<std::string> Estado;  // --estado
  bool Atualizar = false;             // --atualizar
  bool Verificar = false;             // --verificar
  bool Jogar = false;                 // --jogar
  bool Reiniciar = false;             // --reiniciar
  int32_t JogarLimite = 0;            // --jogar-limite

  // A publisher command met with its values ends the scan.
  enum class Comando { Nenhum, ChavePublica, Assinar, GerarVersao, ConferirVersao };
  Comando Editor = Comando::Nenhum;
  std::vector<std::string> Valores;    // the command's values (one, or two for --gerar-versao)
  std::vector<std::string> Restantes;  // every argument after them
  bool Producao = false;               // "--producao" anywhere on the command line
};

// Scans the command line (without the program's own path). Raises a Falha
// when the value of --jogar-limite is not a signed 32-bit whole number.
Opcoes Ler(const std::vector<std::string>& argumentos);

// The whole number that `texto` writes in decimal digits, with an optional
// leading sign and white space around it, when it lies in [minimo, maximo].
std::optional<int64_t> Inteiro(std::string_view texto, int64_t minimo, int64_t maximo);

// The name of the game folder's lock: "Local\VendraleOnlineLauncher-" and the
// first 16 hexadecimal digits of the SHA-256 of the folder's full path,
// trailing separators dropped and lower-cased, so that spellings that differ
// only in those name the same lock.
std::string NomeDaTrava(const std::string& pastaCompleta);

// The window's run on the workflow, returning the exit code: the screen's,
// or what a test puts in its place.
using Janela = std::function<int(Trabalho&)>;
// The still picture of `--foto`: the picture's path and the state word;
// returns the exit code.
using Foto = std::function<int(const std::string& caminho, const std::string& estado)>;

// `argumentos` excludes the program's own path. The core knows no screen: the
// executable's entry point hands it the window run and the still picture.
int Principal(const std::vector<std::string>& argumentos, const Janela& janela, const Foto& foto);

// Runs `janela` on the workflow and returns its exit code. Any failure that
// leaves it is logged ("erro: " and its full text), announced on standard
// error with the log's path, and gives exit code 2.
int RodarJanela(Trabalho& trabalho, const Janela& janela);

}  // namespace Program
