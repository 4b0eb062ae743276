#include "Nucleo/NativeRaylib.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Biblioteca.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Escritor.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/PastaDeProcesso.hpp"
#include "Plataforma/Pastas.hpp"
#include "Plataforma/Processo.hpp"
#include "Plataforma/Recursos.hpp"

namespace {

constexpr const char* kRecurso = "raylib.dll";

struct Estado {
  std::unique_ptr<Biblioteca> biblioteca;  // absent until loaded, and after release
  std::optional<std::string> pasta;        // the per-process folder, once made
  std::unique_ptr<PastaDeProcesso> posse;  // keeps other launchers' cleanup off it
  Raylib funcoes;
};

// Never destroyed: a launcher that ends without Soltar keeps its library to
// the end instead of unloading it under code that may still draw.
Estado& Global() {
  static Estado& estado = *new Estado;
  return estado;
}

// Deletes what ended launchers left under `base`, each folder on its own.
void LimparSobras(const std::string& base) {
  std::vector<std::string> nomes;
  try {
    nomes = Arquivos::Subpastas(base);
  } catch (const Falha& falha) {
    if (!falha.EhDeArquivoOuAcesso()) throw;
  }
  for (const auto& nome : nomes) {
    try {
      PastaDeProcesso::ApagarSeLivre(Caminhos::Juntar(base, nome));
    } catch (const Falha& falha) {
      if (!falha.EhDeArquivoOuAcesso()) throw;
    }
  }
}

// A new file in place of any old one: whoever may still map the old file
// keeps its bytes, and nobody else writes into this one meanwhile.
void Gravar(const std::string& arquivo, std::string_view bytes) {
  Arquivos::Apagar(arquivo);
  Escritor escritor(arquivo, Escritor::Modo::CriarNovo, true, 0);
  escritor.Escrever(bytes);
  escritor.Fechar();
}

Raylib Ligar(const Biblioteca& biblioteca, const std::string& arquivo) {
  Raylib funcoes;
  auto exigir = [&](const char* nome) {
    void* endereco = biblioteca.Simbolo(nome);
    if (!endereco) {
      throw Falha(TipoDeFalha::FalhaDeArquivo,
                  "carregar " + arquivo + ": falta a função " + std::string(nome));
    }
    return endereco;
  };
#define LIGAR_DO_RAYLIB(nome) funcoes.nome = reinterpret_cast<decltype(funcoes.nome)>(exigir(#nome));
  FUNCOES_DO_RAYLIB(LIGAR_DO_RAYLIB)
#undef LIGAR_DO_RAYLIB
  return funcoes;
}

}  // namespace

void NativeRaylib::Carregar() {
  Estado& estado = Global();
  if (estado.biblioteca) return;

  const std::string base = Caminhos::Juntar(Pastas::Temporaria(), "Ember Loom Launcher");
  // The temporary folder may be shared with other users: one who could
  // change the base folder could swap the library between its writing and
  // its loading, so nothing is written, cleaned or loaded in such a folder.
  PastaDeProcesso::Privada(base);
  // A hold left from a failed load would keep our own folder from being renewed.
  estado.posse.reset();
  LimparSobras(base);

  const std::string pasta = Caminhos::Juntar(base, std::to_string(Processos::IdDoProcesso()));
  estado.pasta = pasta;
  estado.posse = std::make_unique<PastaDeProcesso>(pasta);

  auto bytes = Recursos::Achar(kRecurso);
  if (!bytes) throw Falha(TipoDeFalha::Outra, "o raylib.dll não está dentro do launcher");
  const std::string arquivo = Caminhos::Juntar(pasta, kRecurso);
  Gravar(arquivo, *bytes);

  auto biblioteca = Biblioteca::Abrir(arquivo);
  estado.funcoes = Ligar(*biblioteca, arquivo);
  estado.biblioteca = std::move(biblioteca);
}

void NativeRaylib::Soltar() {
  Estado& estado = Global();
  if (estado.biblioteca) {
    estado.biblioteca->Fechar();
    estado.biblioteca.reset();
    estado.funcoes = Raylib{};
  }
  if (!estado.pasta) return;
  try {
    if (estado.posse) {
      estado.posse->Apagar();
    } else {
      PastaDeProcesso::ApagarSeLivre(*estado.pasta);
    }
  } catch (const std::exception&) {
    // Left for the next launcher's cleanup.
  }
  estado.posse.reset();
  try {
    Arquivos::ApagarPastaVazia(Caminhos::Pai(*estado.pasta));
  } catch (const std::exception&) {
    // Another launcher's folder is still in it.
  }
}

const Raylib& NativeRaylib::Funcoes() { return Global().funcoes; }

Raylib& NativeRaylib::FuncoesParaTrocar() { return Global().funcoes; }
