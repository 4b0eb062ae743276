#include "apoio/TelaVirtual.hpp"

#include <cstdlib>
#include <stdexcept>

#include "Plataforma/Falha.hpp"
#include "Plataforma/Processo.hpp"
#include "apoio/VariavelDeAmbiente.hpp"

TelaVirtual::TelaVirtual(int largura, int altura) {
  antes_ = LerVariavel("DISPLAY");
  OpcoesDeProcesso opcoes;
  opcoes.Programa = "/usr/bin/Xvfb";
  // -displayfd: the server picks a free display itself and writes its number
  // on standard output once it accepts clients.
  // The server resets whenever its last client leaves, as a bare X server
  // does: a launcher must cope with that between its own connections.
  opcoes.Argumentos = {"-displayfd", "1", "-screen", "0", std::to_string(largura) + "x" + std::to_string(altura) + "x24",
                       "-nolisten", "tcp"};
  opcoes.Tubos = true;
  opcoes.GrupoProprio = true;
  servidor_ = Processo::Iniciar(opcoes);
  servidor_->FecharEntrada();
  std::string numero;
  char c;
  try {
    while (servidor_->Saida().Ler(&c, 1) == 1 && c != '\n') numero += c;
  } catch (const Falha&) {
  }
  if (numero.empty()) {
    servidor_->MatarArvore();
    servidor_->Esperar();
    throw std::runtime_error("o Xvfb não abriu uma tela");
  }
  display_ = ":" + numero;
  DefinirVariavel("DISPLAY", display_);
  // Whatever the server still says must not fill its pipes and stop it.
  escoamento_ = std::thread([this] {
    char bloco[4096];
    try {
      while (servidor_->Erros().Ler(bloco, sizeof bloco) > 0) {
      }
    } catch (const Falha&) {
    }
  });
}

TelaVirtual::~TelaVirtual() {
  try {
    servidor_->MatarArvore();
    servidor_->Esperar();
  } catch (const Falha&) {
  }
  if (escoamento_.joinable()) escoamento_.join();
  DefinirVariavel("DISPLAY", antes_);
}
