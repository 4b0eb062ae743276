#include "Plataforma/Exibicao.hpp"

#include "Plataforma/Ambiente.hpp"
#include "Plataforma/Biblioteca.hpp"
#include "Plataforma/Falha.hpp"

namespace Exibicao {
namespace {

using Abrir = void* (*)(const char*);
using Fechar = int (*)(void*);

class ConexaoX final : public Conexao {
 public:
  ConexaoX(std::unique_ptr<Biblioteca> x11, Fechar fechar, void* conexao)
      : x11_(std::move(x11)), fechar_(fechar), conexao_(conexao) {}
  ~ConexaoX() override { fechar_(conexao_); }

 private:
  std::unique_ptr<Biblioteca> x11_;
  Fechar fechar_;
  void* conexao_;
};

}  // namespace

std::unique_ptr<Conexao> Conectar() {
  // The graphics library cannot tell a missing display from a working one
  // before it is too late: ask the X client library ourselves.
  if (!Ambiente::Valor("DISPLAY")) return nullptr;
  std::unique_ptr<Biblioteca> x11;
  try {
    x11 = Biblioteca::Abrir("libX11.so.6");
  } catch (const Falha&) {
    return nullptr;
  }
  auto abrir = reinterpret_cast<Abrir>(x11->Simbolo("XOpenDisplay"));
  auto fechar = reinterpret_cast<Fechar>(x11->Simbolo("XCloseDisplay"));
  if (!abrir || !fechar) return nullptr;
  void* conexao = abrir(nullptr);
  if (!conexao) return nullptr;
  return std::make_unique<ConexaoX>(std::move(x11), fechar, conexao);
}

// The window library reads the pointer relative to the window as it stands.
std::optional<PontoNaTela> Cursor() { return std::nullopt; }

}  // namespace Exibicao
