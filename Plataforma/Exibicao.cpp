#include "Plataforma/Exibicao.hpp"

#include <memory>

#include "Plataforma/Ambiente.hpp"
#include "Plataforma/Biblioteca.hpp"
#include "Plataforma/Falha.hpp"

namespace Exibicao {

bool Disponivel() {
  // The graphics library cannot tell a missing display from a working one
  // before it is too late: ask the X client library ourselves.
  if (!Ambiente::Valor("DISPLAY")) return false;
  std::unique_ptr<Biblioteca> x11;
  try {
    x11 = Biblioteca::Abrir("libX11.so.6");
  } catch (const Falha&) {
    return false;
  }
  using Abrir = void* (*)(const char*);
  using Fechar = int (*)(void*);
  auto abrir = reinterpret_cast<Abrir>(x11->Simbolo("XOpenDisplay"));
  auto fechar = reinterpret_cast<Fechar>(x11->Simbolo("XCloseDisplay"));
  if (!abrir || !fechar) return false;
  void* conexao = abrir(nullptr);
  if (!conexao) return false;
  fechar(conexao);
  return true;
}

}  // namespace Exibicao
