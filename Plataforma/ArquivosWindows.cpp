#include "Plataforma/Arquivos.hpp"

#include <algorithm>
#include <utility>

#include "Plataforma/Caminhos.hpp"
#include "Plataforma/DescritoresWindows.hpp"
#include "Plataforma/FalhaDoSistema.hpp"
#include "Plataforma/Largo.hpp"

using namespace Descritores;

namespace {

// File times count from 1601-01-01; ticks from 0001-01-01.
constexpr int64_t kTicksAte1601 = 504'911'232'000'000'000;

InfoDeArquivo InfoDe(const Dados& dados) {
  InfoDeArquivo info;
  info.Tamanho = dados.Tamanho;
  info.Ticks = static_cast<int64_t>((uint64_t{dados.Escrita.dwHighDateTime} << 32) | dados.Escrita.dwLowDateTime) +
               kTicksAte1601;
  return info;
}

// The same as Olhar, false also for any failure: for the questions that
// only ask whether something is there.
bool OlharSemFalha(const std::string& caminho, Dados& dados, bool seguir) {
  try {
    return Olhar(caminho, dados, seguir);
  } catch (const Falha&) {
    return false;
  }
}

// The files below `pasta` under `prefixo`, links neither listed nor entered.
void ListarSemSeguir(const std::wstring& pasta, const std::string& caminho, const std::string& prefixo,
                     std::vector<std::string>& arquivos) {
  for (const Entrada& entrada : Entradas(pasta, caminho)) {
    if (entrada.Ligacao()) continue;
    const std::string nome = Largo::ParaUtf8(entrada.Nome);
    if (entrada.Pasta()) {
      ListarSemSeguir(Dentro(pasta, entrada.Nome), Caminhos::Juntar(caminho, nome), prefixo + nome + '/', arquivos);
    } else {
      arquivos.push_back(prefixo + nome);
    }
  }
}

// A folder by volume and file index, whatever the path that reached it.
using Identidade = std::pair<DWORD, uint64_t>;

// What a link leads to; a link that leads nowhere or round a circle of links
// fails with its path.
Dados Alvo(const std::wstring& largo, const std::string& dele) {
  Dados alvo;
  const DWORD codigo = Olhar(largo, alvo, true, dele);
  if (codigo == ERROR_SUCCESS) return alvo;
  if (Ausente(codigo)) throw Falha(TipoDeFalha::FalhaDeArquivo, "seguir a ligação " + dele + ": não leva a nada");
  FalhaDoWindows(codigo, "seguir a ligação " + dele);
}

// `acima` holds the folders from the enumerated one down to `pasta`: a link
// to any of them would make the walk endless.
void Listar(const std::wstring& pasta, const std::string& caminho, const std::string& prefixo,
            std::vector<Identidade>& acima, std::vector<std::string>& arquivos) {
  for (const Entrada& entrada : Entradas(pasta, caminho)) {
    const std::wstring largo = Dentro(pasta, entrada.Nome);
    const std::string nome = Largo::ParaUtf8(entrada.Nome);
    const std::string dele = Caminhos::Juntar(caminho, nome);
    bool ehPasta = entrada.Pasta();
    if (entrada.Ligacao()) ehPasta = Alvo(largo, dele).Pasta();
    if (!ehPasta) {
      arquivos.push_back(prefixo + nome);
      continue;
    }
    Dados dados;
    const DWORD codigo = Olhar(largo, dados, true, dele);
    if (codigo != ERROR_SUCCESS) {
      if (Ausente(codigo)) continue;  // gone meanwhile
      FalhaDoWindows(codigo, "abrir a pasta " + dele);
    }
    const Identidade identidade{dados.Volume, dados.Indice};
    if (std::find(acima.begin(), acima.end(), identidade) != acima.end()) {
      throw Falha(TipoDeFalha::FalhaDeArquivo, "seguir a ligação " + dele + ": leva de volta a uma pasta que a contém");
    }
    acima.push_back(identidade);
    Listar(largo, dele, prefixo + nome + '/', acima, arquivos);
    acima.pop_back();
  }
}


void CriarPastaLarga(std::wstring largo, const std::string& caminho) {
  while (largo.size() > 7 && largo.back() == L'\\') largo.pop_back();
  if (CreateDirectoryW(largo.c_str(), nullptr)) return;
  DWORD codigo = GetLastError();
  if (codigo == ERROR_PATH_NOT_FOUND) {
    const size_t corte = largo.rfind(L'\\');
    // Not above a drive ("\\?\C:") or a share.
    if (corte != std::wstring::npos && corte > 6) CriarPastaLarga(largo.substr(0, corte), caminho);
    if (CreateDirectoryW(largo.c_str(), nullptr)) return;
    codigo = GetLastError();
  }
  if (codigo == ERROR_ALREADY_EXISTS || codigo == ERROR_ACCESS_DENIED) {
    const DWORD atributos = GetFileAttributesW(largo.c_str());
    if (atributos != INVALID_FILE_ATTRIBUTES && (atributos & FILE_ATTRIBUTE_DIRECTORY) != 0) return;
    if (codigo == ERROR_ALREADY_EXISTS) {
      throw Falha(TipoDeFalha::FalhaDeArquivo, "criar a pasta " + caminho + ": há um arquivo no caminho");
    }
  }
  FalhaDoWindows(codigo, "criar a pasta " + caminho);
}

}  // namespace

namespace Arquivos {

bool ExisteArquivo(const std::string& caminho) {
  Dados dados;
  return OlharSemFalha(caminho, dados, true) && !dados.Pasta();
}

bool ExistePasta(const std::string& caminho) {
  Dados dados;
  return OlharSemFalha(caminho, dados, true) && dados.Pasta();
}

bool ExisteAlgo(const std::string& caminho) {
  Dados dados;
  return OlharSemFalha(caminho, dados, false);
}

bool EhLigacao(const std::string& caminho) {
  Dados dados;
  return OlharSemFalha(caminho, dados, false) && dados.Ligacao();
}

bool EhDoUsuario(const std::string& caminho) {
  try {
    Manipulo manipulo(CreateFileW(Largo::Caminho(caminho).c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                                  kPartilhaTotal, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!manipulo.Valido()) return false;
    const Dados dados = DadosDe(manipulo.h, caminho);
    return !dados.Ligacao() && !dados.Pasta() && dados.Nomes == 1 && DoUsuario(manipulo.h);
  } catch (const Falha&) {
    return false;
  }
}

std::optional<InfoDeArquivo> Info(const std::string& caminho) {
  Dados dados;
  if (!Olhar(caminho, dados, true) || dados.Pasta()) return std::nullopt;
  return InfoDe(dados);
}

std::optional<InfoDeArquivo> InfoSemLigacao(const std::string& caminho) {
  Dados dados;
  if (!Olhar(caminho, dados, false)) return std::nullopt;
  if (dados.Ligacao() || dados.Pasta() || dados.Nomes != 1) return std::nullopt;
  return InfoDe(dados);
}

int64_t Tamanho(const std::string& caminho) {
  Dados dados;
  if (!Olhar(caminho, dados, true)) FalhaDoWindows(ERROR_FILE_NOT_FOUND, "ler os dados de " + caminho);
  if (dados.Pasta()) throw Falha(TipoDeFalha::FalhaDeArquivo, "ler os dados de " + caminho + ": é uma pasta");
  return dados.Tamanho;
}

std::string LerTudo(const std::string& caminho, int64_t limite) {
  Manipulo manipulo(Abrir(caminho, GENERIC_READ, kPartilhaTotal, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN));
  LARGE_INTEGER tamanho;
  if (!GetFileSizeEx(manipulo.h, &tamanho)) tamanho.QuadPart = 0;
  return LerAteOLimite(DescritorDe(manipulo.h), tamanho.QuadPart, limite, caminho);
}

void GravarTudo(const std::string& caminho, std::string_view conteudo) {
  HANDLE manipulo = AbrirParaGravar(caminho, false, kPartilhaTotal);
  try {
    EsvaziarArquivo(manipulo, caminho);
  } catch (...) {
    FecharEmSilencio(DescritorDe(manipulo));
    throw;
  }
  GravarEFechar(DescritorDe(manipulo), conteudo, caminho);
}

void CriarPrivado(const std::string& caminho, std::string_view conteudo) {
  // Made with its access list, so that nobody else can open it even for a
  // moment; CREATE_NEW refuses whatever stands at the name, links too, and
  // nobody shares the file while the secret is written.
  SoDoUsuario seguranca(caminho);
  HANDLE manipulo =
      Abrir(caminho, GENERIC_WRITE, 0, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT, seguranca.Atributos());
  try {
    GravarEFechar(DescritorDe(manipulo), conteudo, caminho);
  } catch (...) {
    // A half-written key must not stand in the way of the next attempt.
    DeleteFileW(Largo::Caminho(caminho).c_str());
    throw;
  }
}

void CriarPasta(const std::string& caminho) {
  if (caminho.empty()) FalhaDoWindows(ERROR_PATH_NOT_FOUND, "criar a pasta " + caminho);
  CriarPastaLarga(Largo::Caminho(caminho), caminho);
}

void Apagar(const std::string& caminho) {
  const std::wstring largo = Largo::Caminho(caminho);
  if (DeleteFileW(largo.c_str())) return;
  const DWORD codigo = GetLastError();
  if (Ausente(codigo)) return;
  // A link to a folder is deleted as a folder; a folder itself is not a file.
  Dados dados;
  if (codigo == ERROR_ACCESS_DENIED && Olhar(largo, dados, false, caminho) == ERROR_SUCCESS && dados.Pasta()) {
    if (!dados.Ligacao()) throw Falha(TipoDeFalha::FalhaDeArquivo, "apagar " + caminho + ": é uma pasta");
    return ApagarEntrada(largo, true, caminho);
  }
  FalhaDoWindows(codigo, "apagar " + caminho);
}

void ApagarPasta(const std::string& caminho) {
  Dados dados;
  if (!Olhar(caminho, dados, false)) return;
  const std::wstring largo = Largo::Caminho(caminho);
  // A link to a folder goes alone: what it points to is not ours to delete.
  if (dados.Ligacao()) {
    Dados alvo;
    if (Olhar(largo, alvo, true, caminho) == ERROR_SUCCESS && alvo.Pasta()) return ApagarEntrada(largo, dados.Pasta(), caminho);
  }
  if (!dados.Pasta() || dados.Ligacao()) {
    throw Falha(TipoDeFalha::FalhaDeArquivo, "apagar a pasta " + caminho + ": não é uma pasta");
  }
  ApagarConteudo(largo, caminho);
  ApagarPastaVazia(caminho);
}

void ApagarPastaSemArquivos(const std::string& caminho) {
  Dados dados;
  if (!Olhar(caminho, dados, false)) return;
  const std::wstring largo = Largo::Caminho(caminho);
  if (dados.Ligacao()) return ApagarEntrada(largo, dados.Pasta(), caminho);
  if (!dados.Pasta()) throw Falha(TipoDeFalha::FalhaDeArquivo, "apagar a pasta " + caminho + ": não é uma pasta");
  ApagarConteudo(largo, caminho, /*arquivos=*/false);
  ApagarPastaVazia(caminho);
}

void ApagarPastaVazia(const std::string& caminho) {
  if (RemoveDirectoryW(Largo::Caminho(caminho).c_str())) return;
  const DWORD codigo = GetLastError();
  if (Ausente(codigo)) return;
  FalhaDoWindows(codigo, "apagar a pasta " + caminho);
}

void Mover(const std::string& de, const std::string& para, bool substituir) {
  // Without MOVEFILE_COPY_ALLOWED a move never becomes a copy: it stays one
  // step, and a replacement atomic, or fails across volumes.
  const std::wstring destino = Largo::Caminho(para);
  if (MoveFileExW(Largo::Caminho(de).c_str(), destino.c_str(), substituir ? MOVEFILE_REPLACE_EXISTING : 0)) return;
  const DWORD codigo = GetLastError();
  // A folder in the way is refused as access denied, yet no rights are missing.
  Dados dados;
  if (codigo == ERROR_ACCESS_DENIED && Olhar(destino, dados, false, para) == ERROR_SUCCESS && dados.Pasta() &&
      !dados.Ligacao()) {
    throw Falha(TipoDeFalha::FalhaDeArquivo, "mover " + de + " para " + para + ": há uma pasta no destino");
  }
  FalhaDoWindows(codigo, "mover " + de + " para " + para);
}

bool Permutar(const std::string& a, const std::string& b) {
  // This system has no exchange of two names in one step.
  return false;
}

void Copiar(const std::string& de, const std::string& para) {
  const std::string contexto = "copiar " + de + " para " + para;
  Manipulo origem(Abrir(de, GENERIC_READ, kPartilhaTotal, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN));
  const Dados daOrigem = DadosDe(origem.h, de);
  // Never through a link at the target's name: the link itself is opened
  // and refused. Not emptied on opening: the target may be the source under
  // another name, and emptying it would destroy the very bytes to copy.
  Manipulo destino(Abrir(para, GENERIC_WRITE | FILE_READ_ATTRIBUTES, kPartilhaTotal, OPEN_ALWAYS,
                         FILE_FLAG_OPEN_REPARSE_POINT));
  const Dados doDestino = DadosDe(destino.h, para);
  if (doDestino.Ligacao()) throw Falha(TipoDeFalha::FalhaDeArquivo, contexto + ": o destino é uma ligação");
  if (doDestino.Volume == daOrigem.Volume && doDestino.Indice == daOrigem.Indice) {
    throw Falha(TipoDeFalha::FalhaDeArquivo, contexto + ": é o mesmo arquivo");
  }
  // Nor into a file that other names share: they would all change.
  if (doDestino.Nomes > 1) throw Falha(TipoDeFalha::FalhaDeArquivo, contexto + ": o destino tem outros nomes");
  EsvaziarArquivo(destino.h, para);
  CopiarConteudo(DescritorDe(origem.h), de, DescritorDe(destino.h), para);
  FecharComErro(DescritorDe(destino.Soltar()), para);
}

// Whether a file can be run is its name's business here, not a mode's.
void TornarExecutavel(const std::string& caminho) {
  Dados dados;
  if (!Olhar(caminho, dados, true)) FalhaDoWindows(ERROR_FILE_NOT_FOUND, "ler os dados de " + caminho);
}

std::vector<std::string> Enumerar(const std::string& pasta) {
  std::vector<std::string> arquivos;
  Dados dados;
  if (!Olhar(pasta, dados, true)) FalhaDoWindows(ERROR_PATH_NOT_FOUND, "abrir a pasta " + pasta);
  if (!dados.Pasta()) throw Falha(TipoDeFalha::FalhaDeArquivo, "abrir a pasta " + pasta + ": não é uma pasta");
  std::vector<Identidade> acima = {{dados.Volume, dados.Indice}};
  Listar(Largo::Caminho(pasta), pasta, "", acima, arquivos);
  return arquivos;
}

std::vector<std::string> ArquivosDentro(const std::string& pasta) {
  std::vector<std::string> arquivos;
  Dados dados;
  if (!Olhar(pasta, dados, false)) return arquivos;
  if (dados.Ligacao()) throw Falha(TipoDeFalha::FalhaDeArquivo, "abrir a pasta " + pasta + ": é uma ligação");
  if (!dados.Pasta()) throw Falha(TipoDeFalha::FalhaDeArquivo, "abrir a pasta " + pasta + ": não é uma pasta");
  ListarSemSeguir(Largo::Caminho(pasta), pasta, "", arquivos);
  return arquivos;
}

std::vector<std::string> Subpastas(const std::string& pasta) {
  std::vector<std::string> nomes;
  Dados dados;
  if (!Olhar(pasta, dados, true)) return nomes;
  if (!dados.Pasta()) throw Falha(TipoDeFalha::FalhaDeArquivo, "abrir a pasta " + pasta + ": não é uma pasta");
  const std::wstring largo = Largo::Caminho(pasta);
  for (const Entrada& entrada : Entradas(largo, pasta)) {
    bool ehPasta = entrada.Pasta();
    if (entrada.Ligacao()) {
      Dados alvo;
      ehPasta = Olhar(Dentro(largo, entrada.Nome), alvo, true, pasta) == ERROR_SUCCESS && alvo.Pasta();
    }
    if (ehPasta) nomes.push_back(Largo::ParaUtf8(entrada.Nome));
  }
  return nomes;
}

}  // namespace Arquivos
