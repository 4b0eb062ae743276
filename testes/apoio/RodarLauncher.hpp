// Running the built launcher as a child process for the core's tests.
//
// `AmbienteDoLauncher` points everything a launcher touches outside its game
// folder at one fresh test folder, for the test and every child it starts:
// the temporary folder (the log), the runtime folder (the folder locks), the
// user's data and desktop folders, the installation target and the shortcut
// root; and it keeps the installation from starting the installed copy. It
// puts the environment back when it goes away. One at a time per process.
// And the marks by which a case's texts name the paths of its run.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Plataforma/Falha.hpp"
#include "Plataforma/Processo.hpp"
#include "apoio/PastaTemporaria.hpp"
#include "apoio/VariavelDeAmbiente.hpp"

struct Rodada {
  int Codigo = -1;
  std::string Saida;
  std::string Erros;
};

// All of a child's standard output or error, read on a thread of its own.
class LeituraDeTubo {
 public:
  explicit LeituraDeTubo(FluxoDeLeitura& fluxo)
      : leitor_([this, &fluxo] {
          char bloco[4096];
          try {
            while (size_t n = fluxo.Ler(bloco, sizeof bloco)) texto_.append(bloco, n);
          } catch (const Falha&) {
          }
        }) {}
  std::string Fim() {
    if (leitor_.joinable()) leitor_.join();
    return texto_;
  }
  ~LeituraDeTubo() { Fim(); }

 private:
  std::string texto_;
  std::thread leitor_;
};

// A case's texts name the paths of its run by marks ("{A}", "{log}"): the
// text with every mark replaced by its path wherever it stands.
inline std::string Trocar(std::string texto, const std::vector<std::pair<std::string, std::string>>& nomes) {
  for (const auto& [de, para] : nomes) {
    for (size_t i = 0; (i = texto.find(de, i)) != std::string::npos; i += para.size()) {
      texto.replace(i, de.size(), para);
    }
  }
  return texto;
}

// A child started in the background, with its output collected.
class Filho {
 public:
  Filho(const std::string& programa, const std::vector<std::string>& argumentos,
        const std::string& pastaDeTrabalho = {}) {
    OpcoesDeProcesso opcoes;
    opcoes.Programa = programa;
    opcoes.Argumentos = argumentos;
    opcoes.PastaDeTrabalho = pastaDeTrabalho;
    opcoes.Tubos = true;
    opcoes.GrupoProprio = true;
    processo_ = Processo::Iniciar(opcoes);
    processo_->FecharEntrada();
    saida_ = std::make_unique<LeituraDeTubo>(processo_->Saida());
    erros_ = std::make_unique<LeituraDeTubo>(processo_->Erros());
  }
  ~Filho() {
    if (!processo_->Terminou()) processo_->MatarArvore();
  }
  Processo& Proc() { return *processo_; }

  // Waits for the end (killing the child after `limite`) and collects it.
  Rodada Fim(std::chrono::milliseconds limite = std::chrono::seconds(60)) {
    if (!processo_->Esperar(limite)) {
      ADD_FAILURE() << "o processo não terminou a tempo";
      processo_->MatarArvore();
      processo_->Esperar();
    }
    Rodada rodada;
    rodada.Saida = saida_->Fim();
    rodada.Erros = erros_->Fim();
    rodada.Codigo = processo_->CodigoDeSaida();
    return rodada;
  }

 private:
  std::unique_ptr<Processo> processo_;
  std::unique_ptr<LeituraDeTubo> saida_, erros_;
};

inline Rodada Rodar(const std::string& programa, const std::vector<std::string>& argumentos,
                    const std::string& pastaDeTrabalho = {}) {
  return Filho(programa, argumentos, pastaDeTrabalho).Fim();
}

class AmbienteDoLauncher {
 public:
  AmbienteDoLauncher() {
    namespace fs = std::filesystem;
    for (const char* pasta : {"tmp", "run", "home", "dados", "instalar", "atalhos/Desktop", "atalhos/Programs", "bin"})
      fs::create_directories(raiz_ / pasta);
    fs::permissions(raiz_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    Por(kVariavelDaPastaTemporaria, (raiz_ / "tmp").string());
    Por("XDG_RUNTIME_DIR", (raiz_ / "run").string());
    Por("HOME", (raiz_ / "home").string());
    Por("XDG_DATA_HOME", (raiz_ / "dados").string());
    Por("XDG_CONFIG_HOME", (raiz_ / "home/.config").string());
    Por("TESS_INSTALAR_EM", Instalar());
    Por("TESS_ATALHOS_EM", (raiz_ / "atalhos").string());
    Por("TESS_NAO_ABRIR", "1");
    Por("TESS_SEM_ATALHOS", std::nullopt);
    Por("TESS_SITE", std::nullopt);
    // No window of these launchers may reach a display: they fail instead.
    Por("DISPLAY", std::nullopt);
    Por("WAYLAND_DISPLAY", std::nullopt);
  }
  ~AmbienteDoLauncher() {
    for (auto it = antes_.rbegin(); it != antes_.rend(); ++it) Definir(it->first, it->second);
  }
  AmbienteDoLauncher(const AmbienteDoLauncher&) = delete;
  AmbienteDoLauncher& operator=(const AmbienteDoLauncher&) = delete;

  // Sets (or clears) a variable until the environment goes away.
  void Por(const std::string& nome, const std::optional<std::string>& valor) {
    antes_.emplace_back(nome, LerVariavel(nome));
    Definir(nome, valor);
  }

  const PastaTemporaria& Raiz() const { return raiz_; }
  std::string Instalar() const { return (raiz_ / "instalar").string(); }
  std::string Atalhos(const char* qual) const { return (raiz_ / "atalhos" / qual).string(); }
  // The launcher's log (empty while it does not exist).
  std::string Registro() const {
    auto caminho = raiz_ / "tmp" / "Ember Loom Launcher.log";
    return std::filesystem::exists(caminho) ? LerArquivo(caminho) : std::string();
  }
  // A copy of the built launcher in a folder that is no game folder, so that
  // where it runs from is the test's choice.
  std::string Copia() const {
    auto copia = raiz_ / "bin" / std::filesystem::path(LAUNCHER).filename();
    if (!std::filesystem::exists(copia)) std::filesystem::copy_file(LAUNCHER, copia);
    return copia.string();
  }

 private:
  static void Definir(const std::string& nome, const std::optional<std::string>& valor) {
    DefinirVariavel(nome, valor);
  }
  PastaTemporaria raiz_;
  std::vector<std::pair<std::string, std::optional<std::string>>> antes_;
};
