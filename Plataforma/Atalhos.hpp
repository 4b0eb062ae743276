// Atalhos: the shortcuts that start a program from the desktop and the start
// menu, made under a current name and taking over those of a former name.
//
// On Windows a shortcut is a ".lnk" file made and read by one PowerShell
// child driving the WScript.Shell object (`Script` builds that child's
// script); it shows the program's own first icon. On Linux it is a desktop
// entry ("<name>.desktop", `Entrada` and `Alvo`), and the same steps run
// in-process; a desktop entry shows an image file, not the icon inside a
// program, so the request's icon resource is written beside the program the
// first time a shortcut needs it.
//
// No state of its own; safe from any thread. `Aplicar` may leave PowerShell
// running when it has not ended in 30 s.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct PedidoDeAtalhos {
  std::vector<std::string> Pastas;  // the shortcut folders, in order
  std::string Nome;                 // the current name, without the system's extension
  std::string NomeAntigo;           // the former name
  std::string Programa;             // what a current-name shortcut starts
  // The working folder of a current-name shortcut: a full path without
  // trailing separators. A former-name shortcut is replaced only when its
  // program lies directly in it (letter case aside).
  std::string Pasta;
  // A current-name shortcut goes into every folder that exists, not only
  // where it replaces a former-name one.
  bool Criar = false;
  // Linux: the embedded image of the shortcuts, and the file name it gets
  // beside `Programa`.
  std::string RecursoDoIcone;
  std::string ArquivoDoIcone;
};

struct ResultadoDosAtalhos {
  std::string Erros;  // what went wrong in the steps, one failure a line (PowerShell's error text)
  std::string Aviso;  // set when the steps may not have ended yet
};

namespace Atalhos {

// The file name of the shortcut called `nome` on this system.
std::string Arquivo(std::string_view nome);

// In each folder of the request: makes the current-name shortcut when
// `Criar` or when a former-name shortcut there points into `Pasta`, and then
// removes that former-name one once its replacement exists. What goes wrong
// for one shortcut is collected in `Erros`; raises `Falha` only when the
// steps could not be run at all (PowerShell missing or not started).
ResultadoDosAtalhos Aplicar(const PedidoDeAtalhos& pedido);

// `texto` as a PowerShell single-quoted literal: every character PowerShell
// reads as a single quote (' ‘ ’ ‚ ‛) doubled.
std::string Q(std::string_view texto);

// The PowerShell script that does `Aplicar` on Windows.
std::string Script(const PedidoDeAtalhos& pedido);

// The desktop entry of the shortcut `nome` to `programa`, working in `pasta`;
// `icone` is the path of its image (no Icon line when empty).
std::string Entrada(std::string_view nome, const std::string& programa, const std::string& pasta,
                    const std::string& icone);
// The program that a desktop entry's Exec line starts (empty when none).
std::string Alvo(std::string_view entrada);

}  // namespace Atalhos
