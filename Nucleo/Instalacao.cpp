#include "Nucleo/Instalacao.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "Atualizacao/Jogo.hpp"
#include "Nucleo/Origem.hpp"
#include "Nucleo/Registro.hpp"
#include "Plataforma/Ambiente.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/Pastas.hpp"
#include "Plataforma/Processo.hpp"
#include "Plataforma/Recursos.hpp"
#include "Plataforma/Texto.hpp"

namespace {

constexpr std::string_view kNomeAtual = "Ember Loom";
constexpr std::string_view kNomeAntigo = "Vendrale Online";

// A value of a desktop entry: backslash and control characters escaped, and a
// leading space kept by "\s".
std::string ValorDeEntrada(std::string_view texto) {
  std::string valor;
  for (char c : texto) {
    switch (c) {
      case '\\': valor += "\\\\"; break;
      case '\n': valor += "\\n"; break;
      case '\t': valor += "\\t"; break;
      case '\r': valor += "\\r"; break;
      case ' ':
        valor += valor.empty() ? "\\s" : " ";
        break;
      default: valor += c;
    }
  }
  return valor;
}

// One argument of an Exec line: always quoted, with the characters that
// quoting leaves special escaped, and '%' doubled so it is no field code.
std::string ArgumentoDeExec(std::string_view texto) {
  std::string argumento = "\"";
  for (char c : texto) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') argumento += '\\';
    if (c == '%') argumento += '%';
    argumento += c;
  }
  argumento += '"';
  return argumento;
}

std::string SemEscapesDeValor(std::string_view valor) {
  std::string texto;
  for (size_t i = 0; i < valor.size(); ++i) {
    if (valor[i] != '\\' || i + 1 == valor.size()) {
      texto += valor[i];
      continue;
    }
    switch (valor[++i]) {
      case 's': texto += ' '; break;
      case 'n': texto += '\n'; break;
      case 't': texto += '\t'; break;
      case 'r': texto += '\r'; break;
      case '\\': texto += '\\'; break;
      default:
        texto += '\\';
        texto += valor[i];
    }
  }
  return texto;
}

// Copies `de` to `para` through "<para>.tmp" beside it, then moves the copy
// in (over an existing file only with `substituir`). A copy cut short (a full
// disk, the process ended) never stands at the final name, and whatever stood
// there is left as it was when anything fails.
void CopiarPorTemporario(const std::string& de, const std::string& para, bool substituir) {
  const std::string temporario = para + ".tmp";
  try {
    // A leftover of an earlier try goes first; so does a link there, which
    // the copy would otherwise follow.
    Arquivos::Apagar(temporario);
    Arquivos::Copiar(de, temporario);
    Arquivos::Mover(temporario, para, substituir);
  } catch (...) {
    try {
      Arquivos::Apagar(temporario);
    } catch (const Falha&) {
      // Left for the next try, which deletes it first.
    }
    throw;
  }
}

// A shortcut standing at `caminho`: the file exists.
bool Existe(const std::string& caminho) { return Arquivos::ExisteArquivo(caminho); }

#ifndef _WIN32
void Anotar(std::string& erros, const std::exception_ptr& erro) {
  if (!erros.empty()) erros += '\n';
  erros += MensagemDe(erro);
}

// The image of the shortcuts of one executable: the window's icon, written
// beside it the first time a shortcut asks for it. Empty when this program
// carries no icon or it could not be written (the shortcut then has none).
class Icone {
 public:
  explicit Icone(const std::string& executavel)
      : caminho_(Caminhos::Juntar(Caminhos::Pai(executavel), Instalacao::kIcone)) {}

  const std::string& Caminho(std::string& erros) {
    if (feito_) return caminho_;
    feito_ = true;
    std::optional<std::string_view> bytes = Recursos::Achar("arte/icone.png");
    try {
      if (!bytes) throw Falha(TipoDeFalha::Outra, "o launcher não traz o seu ícone");
      Arquivos::GravarTudo(caminho_, *bytes);
    } catch (const Falha&) {
      Anotar(erros, std::current_exception());
      caminho_.clear();
    }
    return caminho_;
  }

 private:
  std::string caminho_;
  bool feito_ = false;
};

// The shortcut steps of one folder; what goes wrong is added to `erros`, the
// way the script's error stream collects it on Windows.
void AtalhosDaPasta(const std::string& pasta, const std::string& chave, const std::string& executavel,
                    Icone& icone, bool criar, std::string& erros) {
  auto anotar = [&erros](const std::exception_ptr& erro) { Anotar(erros, erro); };
  std::string atual = Caminhos::Juntar(pasta, Instalacao::kAtalho);
  std::string antigo = Caminhos::Juntar(pasta, Instalacao::kAtalhoAntigo);
  bool troca = false;
  if (Existe(antigo)) {
    try {
      std::string alvo = Instalacao::AlvoDoAtalho(Arquivos::LerTudo(antigo));
      if (!alvo.empty() && Texto::IguaisSemCaixa(Caminhos::SemBarrasNoFim(Caminhos::Pai(alvo)), chave)) troca = true;
    } catch (const Falha&) {
      anotar(std::current_exception());
    }
  }
  if ((criar || troca) && Arquivos::ExistePasta(pasta)) {
    try {
      const std::string& imagem = icone.Caminho(erros);
      Arquivos::GravarTudo(atual, Instalacao::EntradaDeAtalho(executavel, chave, imagem));
      // Desktops start only entries marked executable.
      Arquivos::TornarExecutavel(atual);
    } catch (const Falha&) {
      anotar(std::current_exception());
    }
  }
  if (troca && Existe(atual)) {
    try {
      Arquivos::Apagar(antigo);
    } catch (const Falha&) {
      anotar(std::current_exception());
    }
  }
}

#endif  // _WIN32

// The log lines after the shortcut steps: an installation names each
// current-name shortcut that is missing, with what went wrong (`erros`); a
// migration says what each folder holds now.
void RelatarAtalhos(const std::vector<std::string>& pastas, bool criar, std::string_view erros) {
  if (criar) {
    for (const auto& atalhos : pastas) {
      std::string atual = Caminhos::Juntar(atalhos, Instalacao::kAtalho);
      if (!Existe(atual)) Registro::Escrever("atalho não ficou: " + atual + " " + std::string(Texto::AparadoAscii(erros)));
    }
    return;
  }
  std::string linha = "atalhos trocados: ";
  for (size_t i = 0; i < pastas.size(); ++i) {
    if (i > 0) linha += "; ";
    linha += pastas[i] + ": ";
    linha += std::string(kNomeAtual) + " " + (Existe(Caminhos::Juntar(pastas[i], Instalacao::kAtalho)) ? "sim" : "não");
    linha += ", ";
    linha += std::string(kNomeAntigo) + " " + (Existe(Caminhos::Juntar(pastas[i], Instalacao::kAtalhoAntigo)) ? "sim" : "não");
  }
  Registro::Escrever(linha);
}

#ifdef _WIN32
// PowerShell as a program started directly finds it: the first
// "powershell.exe" in a folder of PATH.
std::string PowerShell() {
  constexpr std::string_view kPrograma = "powershell.exe";
  std::string_view pastas;
  const std::optional<std::string> caminho = Ambiente::Valor("PATH");
  if (caminho) pastas = *caminho;
  while (!pastas.empty()) {
    const size_t fim = std::min(pastas.find(';'), pastas.size());
    std::string pasta(pastas.substr(0, fim));
    std::erase(pasta, '"');
    if (!pasta.empty()) {
      std::string candidato = Caminhos::Juntar(pasta, kPrograma);
      if (Arquivos::ExisteArquivo(candidato)) return candidato;
    }
    pastas.remove_prefix(std::min(fim + 1, pastas.size()));
  }
  throw Falha(TipoDeFalha::FalhaDeArquivo, std::string(kPrograma) + " não está no PATH");
}

// A child's stream read to its end on a thread of its own, which owns a hold
// on the child: the reading outlives the wait when the child does.
class LeituraAoFundo {
 public:
  LeituraAoFundo(std::shared_ptr<Processo> processo, bool erros) {
    std::thread([estado = estado_, processo = std::move(processo), erros] {
      FluxoDeLeitura& fluxo = erros ? processo->Erros() : processo->Saida();
      std::string texto;
      char bloco[4096];
      try {
        while (size_t n = fluxo.Ler(bloco, sizeof bloco)) texto.append(bloco, n);
      } catch (const Falha&) {
        // What came before the failure is what there is.
      }
      std::lock_guard trava(estado->trava);
      estado->texto = std::move(texto);
      estado->pronto = true;
      estado->mudou.notify_all();
    }).detach();
  }

  // The whole text once the stream has ended before `ate`; empty otherwise.
  std::string Texto(std::chrono::steady_clock::time_point ate) {
    std::unique_lock trava(estado_->trava);
    if (!estado_->mudou.wait_until(trava, ate, [&] { return estado_->pronto; })) return {};
    return estado_->texto;
  }

 private:
  struct Estado {
    std::mutex trava;
    std::condition_variable mudou;
    std::string texto;
    bool pronto = false;
  };
  std::shared_ptr<Estado> estado_ = std::make_shared<Estado>();
};
#endif  // _WIN32

}  // namespace

std::string Instalacao::Executavel() {
  std::string caminho = Processos::CaminhoDoExecutavel();
  if (caminho.empty()) throw Falha(TipoDeFalha::FalhaDeArquivo, "o sistema não diz onde está o executável do launcher");
  return caminho;
}

bool Instalacao::EhPastaDeJogo(const std::string& pasta) {
  return Arquivos::ExisteArquivo(Caminhos::Juntar(pasta, Jogo::Executavel)) ||
         Arquivos::ExisteArquivo(Caminhos::Juntar(pasta, Jogo::LauncherJson)) ||
         Arquivos::ExistePasta(Caminhos::Juntar(pasta, Jogo::PastaDoMotor));
}

std::pair<bool, int> Instalacao::Garantir() {
  const std::string executavel = Executavel();
  const std::string propria = Caminhos::Pai(executavel);
  if (EhPastaDeJogo(propria)) return {false, 0};

  std::string alvo;
  if (auto escolhido = Ambiente::Valor("TESS_INSTALAR_EM")) {
    alvo = *escolhido;
  } else {
    alvo = Caminhos::Juntar(Caminhos::Juntar(Pastas::DadosLocais(), "Programs"), kNomeAtual);
  }
  // An installation made under the former name is taken over in place.
  std::string pai = Caminhos::Pai(Caminhos::SemBarrasNoFim(Caminhos::Completo(alvo)));
  std::string antiga = Caminhos::Juntar(pai.empty() ? alvo : pai, kNomeAntigo);
  if (!EhPastaDeJogo(alvo) && EhPastaDeJogo(antiga)) alvo = antiga;

  if (MesmaPasta(propria, alvo)) {
    MarcarPasta(alvo);
    return {false, 0};
  }

  Arquivos::CriarPasta(alvo);
  std::string instalado = Caminhos::Juntar(alvo, kExecutavel);
  try {
    CopiarPorTemporario(executavel, instalado, true);
  } catch (const Falha& falha) {
    // Typically the installed launcher is running: go on with that copy,
    // which the failed copy has left untouched.
    if (!falha.EhDeArquivoOuAcesso() || !Arquivos::ExisteArquivo(instalado)) throw;
    Registro::Escrever("instalar: " + falha.Mensagem());
  }
  MarcarPasta(alvo);
  if (!Ambiente::Ligado("TESS_SEM_ATALHOS")) Atalhos(PastasDosAtalhos(), alvo, instalado, true);
  Registro::Escrever("instalado em " + alvo);
  if (Ambiente::Ligado("TESS_NAO_ABRIR")) return {true, 0};

  OpcoesDeProcesso opcoes;
  opcoes.Programa = instalado;
  opcoes.PastaDeTrabalho = alvo;
  // Not waited for: the copy finds its folder marked and runs in place.
  Processo::Iniciar(opcoes);
  return {true, 0};
}

void Instalacao::MarcarPasta(const std::string& pasta) {
  std::string caminho = Caminhos::Juntar(pasta, Jogo::LauncherJson);
  if (Arquivos::ExisteArquivo(caminho)) return;
  std::string endereco;
  for (char c : Origem::DoEditor()) {
    if (c == '"' || c == '\\') endereco += '\\';
    endereco += c;
  }
  try {
    Arquivos::GravarTudo(caminho, "{\"atualizacao\": \"" + endereco + "\"}\r\n");
  } catch (const Falha& falha) {
    if (!falha.EhDeArquivoOuAcesso()) throw;
    Registro::Escrever("launcher.json: " + falha.Mensagem());
  }
}

std::vector<std::string> Instalacao::PastasDosAtalhos() {
  if (auto raiz = Ambiente::Valor("TESS_ATALHOS_EM")) {
    return {Caminhos::Juntar(*raiz, "Desktop"), Caminhos::Juntar(*raiz, "Programs")};
  }
  return {Pastas::AreaDeTrabalho(), Pastas::ProgramasDoMenu()};
}

bool Instalacao::MesmaPasta(const std::string& a, const std::string& b) {
  return Texto::IguaisSemCaixa(Caminhos::SemBarrasNoFim(Caminhos::Completo(a)), Caminhos::SemBarrasNoFim(Caminhos::Completo(b)));
}

void Instalacao::Migrar(const std::string& pasta) {
  try {
    if (Ambiente::Ligado("TESS_SEM_ATALHOS")) return;
    auto pastas = PastasDosAtalhos();
    bool algum = false;
    for (const auto& atalhos : pastas) algum = algum || Existe(Caminhos::Juntar(atalhos, kAtalhoAntigo));
    if (!algum) return;
    std::string executavel = Caminhos::Juntar(pasta, kExecutavel);
    if (!Arquivos::ExisteArquivo(executavel)) CopiarPorTemporario(Executavel(), executavel, false);
    Atalhos(pastas, pasta, executavel, false);
  } catch (const Falha& falha) {
    if (!falha.EhDeArquivoOuAcesso()) throw;
    Registro::Escrever("migrar os atalhos: " + falha.Mensagem());
  }
}

void Instalacao::Atalhos(const std::vector<std::string>& pastas, const std::string& pasta,
                         const std::string& executavel, bool criar) {
  const std::string chave = Caminhos::SemBarrasNoFim(Caminhos::Completo(pasta));
#ifdef _WIN32
  std::string erros;
  try {
    OpcoesDeProcesso opcoes;
    opcoes.Programa = PowerShell();
    opcoes.Argumentos = {"-NoProfile", "-NonInteractive", "-Command", Script(pastas, chave, executavel, criar)};
    // Its error text is kept for the log; its output is only drained, so
    // that a full pipe never stops it.
    opcoes.Tubos = true;
    std::shared_ptr<Processo> powerShell = Processo::Iniciar(opcoes);
    powerShell->FecharEntrada();
    LeituraAoFundo saida(powerShell, false);
    LeituraAoFundo textoDosErros(powerShell, true);
    const auto ate = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    if (!powerShell->Esperar(std::chrono::seconds(30))) {
      // Left running: it may still finish its work.
      Registro::Escrever("atalhos: o PowerShell não terminou em 30 s (" + chave + ")");
    } else {
      erros = textoDosErros.Texto(ate);
    }
  } catch (const Falha& falha) {
    Registro::Escrever("atalhos: " + falha.Mensagem());
    return;
  }
#else
  // Windows runs `Script` in PowerShell and waits up to 30 s for it; here the
  // same steps run in this thread and end when they are done.
  std::string erros;
  Icone icone(executavel);
  try {
    for (const auto& atalhos : pastas) AtalhosDaPasta(atalhos, chave, executavel, icone, criar, erros);
  } catch (const Falha& falha) {
    Registro::Escrever("atalhos: " + falha.Mensagem());
    return;
  }
#endif
  RelatarAtalhos(pastas, criar, erros);
}

std::string Instalacao::Q(std::string_view texto) {
  // U+2018, U+2019, U+201A, U+201B: E2 80 98..9B in UTF-8.
  std::string literal = "'";
  for (size_t i = 0; i < texto.size(); ++i) {
    if (texto[i] == '\'') {
      literal += "''";
      continue;
    }
    if (i + 2 < texto.size() && texto[i] == '\xE2' && texto[i + 1] == '\x80' &&
        static_cast<unsigned char>(texto[i + 2]) >= 0x98 && static_cast<unsigned char>(texto[i + 2]) <= 0x9B) {
      std::string_view aspa = texto.substr(i, 3);
      literal += aspa;
      literal += aspa;
      i += 2;
      continue;
    }
    literal += texto[i];
  }
  literal += '\'';
  return literal;
}

std::string Instalacao::Script(const std::vector<std::string>& pastas, const std::string& chave,
                               const std::string& executavel, bool criar) {
  std::string s = "$w=New-Object -ComObject WScript.Shell; foreach ($d in @(";
  for (size_t i = 0; i < pastas.size(); ++i) {
    if (i > 0) s += ",";
    s += Q(pastas[i]);
  }
  s += ")) { ";
  s += "$n=Join-Path $d " + Q("Ember Loom.lnk") + "; $v=Join-Path $d " + Q("Vendrale Online.lnk") +
       "; $troca=$false; ";
  s += "if (Test-Path -LiteralPath $v) { $t=$w.CreateShortcut($v).TargetPath; if ($t -and "
       "([IO.Path]::GetDirectoryName($t).TrimEnd('\\') -eq ";
  s += Q(chave);
  s += ")) { $troca=$true } }; if (";
  s += criar ? "$true" : "$false";
  s += " -or $troca) { if (Test-Path -LiteralPath $d) { $s=$w.CreateShortcut($n); ";
  s += "$s.TargetPath=" + Q(executavel) + "; $s.WorkingDirectory=" + Q(chave) + "; $s.IconLocation=" +
       Q(executavel + ",0") + "; $s.Save() } }; ";
  s += "if ($troca -and (Test-Path -LiteralPath $n)) { Remove-Item -LiteralPath $v -Force } }";
  return s;
}

std::string Instalacao::EntradaDeAtalho(const std::string& executavel, const std::string& pasta,
                                        const std::string& icone) {
  std::string entrada = "[Desktop Entry]\n";
  entrada += "Type=Application\n";
  entrada += "Name=" + std::string(kNomeAtual) + "\n";
  entrada += "Exec=" + ValorDeEntrada(ArgumentoDeExec(executavel)) + "\n";
  entrada += "Path=" + ValorDeEntrada(pasta) + "\n";
  if (!icone.empty()) entrada += "Icon=" + ValorDeEntrada(icone) + "\n";
  return entrada;
}

std::string Instalacao::AlvoDoAtalho(std::string_view entrada) {
  std::optional<std::string> exec;
  bool noGrupo = false;
  while (!entrada.empty()) {
    size_t fim = entrada.find('\n');
    std::string_view linha = entrada.substr(0, fim);
    entrada = fim == std::string_view::npos ? std::string_view() : entrada.substr(fim + 1);
    if (!linha.empty() && linha.back() == '\r') linha.remove_suffix(1);
    if (linha.starts_with('[')) {
      noGrupo = linha == "[Desktop Entry]";
      continue;
    }
    if (!noGrupo || exec) continue;
    size_t igual = linha.find('=');
    if (igual == std::string_view::npos) continue;
    if (Texto::AparadoAscii(linha.substr(0, igual)) != "Exec") continue;
    exec = SemEscapesDeValor(Texto::AparadoAscii(linha.substr(igual + 1)));
  }
  if (!exec) return {};
  // The first argument of the command line, quoted or not.
  std::string alvo;
  const std::string& linha = *exec;
  size_t i = 0;
  if (i < linha.size() && linha[i] == '"') {
    for (++i; i < linha.size() && linha[i] != '"'; ++i) {
      if (linha[i] == '\\' && i + 1 < linha.size()) ++i;
      alvo += linha[i];
    }
  } else {
    for (; i < linha.size() && linha[i] != ' ' && linha[i] != '\t'; ++i) alvo += linha[i];
  }
  std::string semCodigos;
  for (size_t j = 0; j < alvo.size(); ++j) {
    semCodigos += alvo[j];
    if (alvo[j] == '%' && j + 1 < alvo.size() && alvo[j + 1] == '%') ++j;
  }
  return semCodigos;
}
