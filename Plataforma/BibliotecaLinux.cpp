#include "Plataforma/Biblioteca.hpp"

#include <dlfcn.h>

#include "Plataforma/Falha.hpp"

namespace {

std::string UltimoErro(const std::string& caminho) {
  const char* texto = dlerror();
  return texto ? texto : caminho + ": erro desconhecido do carregador";
}

}  // namespace

std::unique_ptr<Biblioteca> Biblioteca::Abrir(const std::string& caminho) {
  void* alca = dlopen(caminho.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!alca) throw Falha(TipoDeFalha::FalhaDeArquivo, UltimoErro(caminho));
  return std::unique_ptr<Biblioteca>(new Biblioteca(caminho, alca));
}

Biblioteca::~Biblioteca() {
  if (alca_) dlclose(alca_);
}

void* Biblioteca::Simbolo(const char* nome) const {
  if (!alca_) return nullptr;
  return dlsym(alca_, nome);
}

void Biblioteca::Fechar() {
  if (!alca_) return;
  if (dlclose(alca_) != 0) throw Falha(TipoDeFalha::FalhaDeArquivo, UltimoErro(caminho_));
  alca_ = nullptr;
}
