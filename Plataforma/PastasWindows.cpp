#include "Plataforma/Pastas.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>

#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/Largo.hpp"

namespace Pastas {
namespace {

// The path the shell knows for the folder (made when the user has none yet,
// as it is for a new profile).
std::string Conhecida(REFKNOWNFOLDERID pasta, const char* nome) {
  PWSTR caminho = nullptr;
  const HRESULT resultado = SHGetKnownFolderPath(pasta, KF_FLAG_CREATE, nullptr, &caminho);
  std::string texto;
  if (SUCCEEDED(resultado) && caminho) texto = Largo::ParaUtf8(caminho);
  CoTaskMemFree(caminho);
  if (texto.empty()) {
    char codigo[16];
    std::snprintf(codigo, sizeof codigo, "0x%08lX", static_cast<unsigned long>(resultado));
    throw Falha(TipoDeFalha::FalhaDeArquivo, std::string("o sistema não deu a pasta ") + nome + " (" + codigo + ")");
  }
  return Caminhos::SemSeparadorNoFim(texto);
}

}  // namespace

std::string DadosLocais() { return Conhecida(FOLDERID_LocalAppData, "dos dados locais"); }
std::string DadosDoUsuario() { return Conhecida(FOLDERID_RoamingAppData, "dos dados do usuário"); }
std::string AreaDeTrabalho() { return Conhecida(FOLDERID_Desktop, "da área de trabalho"); }
std::string ProgramasDoMenu() { return Conhecida(FOLDERID_Programs, "dos programas do menu"); }

std::string Temporaria() {
  // TMP, else TEMP, else USERPROFILE, else the Windows folder; the answer
  // ends in a backslash.
  std::wstring caminho(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD n = GetTempPathW(static_cast<DWORD>(caminho.size()), caminho.data());
    if (n == 0) throw Falha(TipoDeFalha::FalhaDeArquivo, "o sistema não deu a pasta temporária");
    if (n < caminho.size()) {
      caminho.resize(n);
      break;
    }
    caminho.resize(n + 1);
  }
  return Caminhos::SemSeparadorNoFim(Largo::ParaUtf8(caminho));
}

std::vector<std::string> Fontes() { return {Conhecida(FOLDERID_Fonts, "das fontes")}; }

std::string FonteDaInterface() { return Caminhos::Juntar(Fontes().front(), "segoeuib.ttf"); }

// The user's temporary folder is in the user's own profile, which nobody else
// may enter.
std::string DeExecucao() { return Temporaria(); }

}  // namespace Pastas
