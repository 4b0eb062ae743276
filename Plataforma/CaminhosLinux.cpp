#include "Plataforma/Caminhos.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "Plataforma/FalhaDoSistema.hpp"

namespace Caminhos {
namespace {

std::string PastaAtual() {
  for (size_t tamanho = 4096;; tamanho *= 2) {
    auto espaco = std::make_unique<char[]>(tamanho);
    if (getcwd(espaco.get(), tamanho)) return espaco.get();
    if (errno != ERANGE) FalhaDoSistema("ler a pasta atual");
  }
}

}  // namespace

std::string Juntar(std::string_view base, std::string_view relativo) {
  if (base.empty()) return std::string(relativo);
  if (relativo.empty()) return std::string(base);
  while (!relativo.empty() && relativo.front() == kSeparador) relativo.remove_prefix(1);
  std::string junto(base);
  while (junto.size() > 1 && junto.back() == kSeparador) junto.pop_back();
  if (junto.back() != kSeparador) junto += kSeparador;
  junto += relativo;
  return junto;
}

std::string Completo(std::string_view caminho) {
  if (caminho.empty()) throw Falha(TipoDeFalha::Outra, "caminho vazio");
  std::string inteiro;
  if (caminho.front() != kSeparador) {
    inteiro = PastaAtual();
    inteiro += kSeparador;
  }
  inteiro += caminho;

  // Lexical only: ".." drops the segment before it even when that is a link,
  // as the full path of a folder given on the command line is meant to be.
  std::vector<std::string_view> segmentos;
  std::string_view resto(inteiro);
  while (!resto.empty()) {
    size_t corte = resto.find(kSeparador);
    std::string_view segmento = resto.substr(0, corte);
    resto = corte == std::string_view::npos ? std::string_view() : resto.substr(corte + 1);
    if (segmento.empty() || segmento == ".") continue;
    if (segmento == "..") {
      if (!segmentos.empty()) segmentos.pop_back();
      continue;
    }
    segmentos.push_back(segmento);
  }
  std::string completo;
  for (auto segmento : segmentos) {
    completo += kSeparador;
    completo += segmento;
  }
  if (completo.empty() || caminho.back() == kSeparador) completo += kSeparador;
  return completo;
}

std::string Real(std::string_view caminho) {
  const std::string texto(caminho);
  std::unique_ptr<char, decltype(&free)> real(realpath(texto.c_str(), nullptr), &free);
  return real ? std::string(real.get()) : texto;
}

std::string Pai(std::string_view caminho) {
  size_t corte = caminho.rfind(kSeparador);
  if (corte == std::string_view::npos) return {};
  std::string_view pai = caminho.substr(0, corte);
  while (!pai.empty() && pai.back() == kSeparador) pai.remove_suffix(1);
  if (pai.empty()) {
    // Only the root holds "/x"; the root itself has no parent.
    return caminho.find_first_not_of(kSeparador) == std::string_view::npos ? std::string()
                                                                         : std::string(1, kSeparador);
  }
  return std::string(pai);
}

std::string Nome(std::string_view caminho) {
  size_t corte = caminho.rfind(kSeparador);
  return std::string(corte == std::string_view::npos ? caminho : caminho.substr(corte + 1));
}

std::string SemSeparadorNoFim(std::string_view caminho) {
  while (caminho.size() > 1 && caminho.back() == kSeparador) caminho.remove_suffix(1);
  return std::string(caminho);
}

std::string SemBarrasNoFim(std::string_view caminho) {
  while (!caminho.empty() && (caminho.back() == '/' || caminho.back() == '\\')) caminho.remove_suffix(1);
  return std::string(caminho);
}

}  // namespace Caminhos
