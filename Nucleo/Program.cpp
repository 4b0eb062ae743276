#include "Nucleo/Program.hpp"

#include <chrono>
#include <exception>
#include <iostream>
#include <limits>
#include <thread>

#include "Atualizacao/Sha256.hpp"
#include "Nucleo/ComandosDoEditor.hpp"
#include "Nucleo/Instalacao.hpp"
#include "Nucleo/Origem.hpp"
#include "Nucleo/Registro.hpp"
#include "Nucleo/SemJanela.hpp"
#include "Nucleo/Trabalho.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/Processo.hpp"
#include "Plataforma/Saida.hpp"
#include "Plataforma/Texto.hpp"
#include "Plataforma/TravaNomeada.hpp"

namespace Program {

namespace {

using Comando = Opcoes::Comando;


// A failure's message for the caller; the full text (with its place and
// causes) when the message alone says nothing.
std::string TextoDaFalha(const std::exception_ptr& erro) {
  try {
    std::rethrow_exception(erro);
  } catch (const Falha& falha) {
    // A failure with causes is shown in full even when it has a message, which alone would hide
    // them.
    return falha.Causas().empty() && !falha.Mensagem().empty() ? falha.Mensagem() : falha.TextoCompleto();
  } catch (...) {
    return MensagemDe(erro);
  }
}

int RodarComando(const Opcoes& opcoes) {
  // Indexing is within bounds because `Ler` sets a command only when its values follow it: one
  // argument, or two for --gerar-versao.
  const auto& v = opcoes.Valores;
  switch (opcoes.Editor) {
    case Comando::ChavePublica: return ComandosDoEditor::ChavePublica(v[0]);
    case Comando::Assinar: return ComandosDoEditor::AssinarManifesto(v[0], opcoes.Restantes);
    case Comando::ConferirVersao: return ComandosDoEditor::ConferirVersao(v[0], opcoes.Producao);
    case Comando::GerarVersao: return ComandosDoEditor::Gerar(v[0], v[1], opcoes.Restantes);
    case Comando::Nenhum: break;
  }
  return 0;
}

std::string PastaDoJogo(const Opcoes& opcoes) {
  if (opcoes.Pasta) return Caminhos::Completo(*opcoes.Pasta);
  // The separator added here does not change the lock, since `NomeDaTrava` drops it: the same
  // folder given by --pasta without one gets the same name.
  return Caminhos::Pai(Instalacao::Executavel()) + Caminhos::kSeparador;
}

int Iniciar(const std::vector<std::string>& argumentos, const Janela& janela, const Foto& foto) {
  // Before anything is written: on Windows this reaches the caller's console
  // and switches it to UTF-8.
  Saida::Preparar();

  Opcoes opcoes = Ler(argumentos);
  if (opcoes.Editor != Comando::Nenhum) return RodarComando(opcoes);

  if (!opcoes.Pasta && !opcoes.Atualizar && !opcoes.Foto) {
    auto [terminar, codigo] = Instalacao::Garantir();
    if (terminar) return codigo;
  }
  const std::string pasta = PastaDoJogo(opcoes);
  if (opcoes.Foto) return foto(*opcoes.Foto, opcoes.Estado.value_or("baixando"));

  // Held until this function returns, whichever way; the system drops it too
  // when the process dies.
  TravaNomeada trava(NomeDaTrava(pasta));
  auto espera = opcoes.Reiniciar ? std::chrono::milliseconds(10'000) : std::chrono::milliseconds(0);
  if (!trava.Tentar(espera)) {
    std::cerr << "Outro launcher já está aberto nesta pasta.\n";
    return 3;
  }
  Trabalho trabalho(pasta, Origem::Achar(pasta, opcoes.Origem));
  if (opcoes.Atualizar) return SemJanela(trabalho, opcoes.Verificar, opcoes.Jogar, opcoes.JogarLimite);
  if (!opcoes.Pasta) {
    // Nobody waits for it or reads its outcome; the window does not depend on it.
    std::thread([pasta] {
      try {
        Instalacao::Migrar(pasta);
      } catch (...) {
      }
    }).detach();
  }
  return RodarJanela(trabalho, janela);
}

}  // namespace

std::optional<int64_t> Inteiro(std::string_view texto, int64_t minimo, int64_t maximo) {
  texto = Texto::AparadoAscii(texto);
  bool negativo = false;
  if (!texto.empty() && (texto.front() == '+' || texto.front() == '-')) {
    negativo = texto.front() == '-';
    // One sign at most is taken: "+-5" leaves "-5", whose '-' then fails the digit test, and a
    // sign alone leaves nothing and is refused.
    texto.remove_prefix(1);
  }
  if (texto.empty()) return std::nullopt;
  // Accumulated as a negative number, whose range holds the minimum.
  int64_t valor = 0;
  for (char c : texto) {
    if (c < '0' || c > '9') return std::nullopt;
    int digito = c - '0';
    // Tests for overflow before multiplying. With `valor` at -922337203685477580, the digit 8
    // gives a bound of -922337203685477580 and passes, reaching exactly the minimum; the digit 9
    // gives -922337203685477579 and is refused.
    if (valor < (std::numeric_limits<int64_t>::min() + digito) / 10) return std::nullopt;
    valor = valor * 10 - digito;
  }
  if (!negativo) {
    // The minimum has no positive counterpart in 64 bits, so 9223372036854775808 without a minus
    // sign is refused instead of overflowing on negation.
    if (valor == std::numeric_limits<int64_t>::min()) return std::nullopt;
    valor = -valor;
  }
  if (valor < minimo || valor > maximo) return std::nullopt;
  return valor;
}

Opcoes Ler(const std::vector<std::string>& argumentos) {
  Opcoes opcoes;
  // Looked for in a pass of its own because the scan below stops at a publisher command and would
  // miss a --producao written after it.
  for (const auto& argumento : argumentos) {
    if (argumento == "--producao") opcoes.Producao = true;
  }
  const size_t n = argumentos.size();
  for (size_t i = 0; i < n; ++i) {
    const std::string& a = argumentos[i];
    const bool temValor = i + 1 < n;
    auto comando = [&](Comando qual, size_t valores) {
      opcoes.Editor = qual;
      // Needs `valores` arguments after `i`, which each branch checks first. For "--gerar-versao a
      // b c", `Valores` gets a and b, and `Restantes` gets c.
      opcoes.Valores.assign(argumentos.begin() + i + 1, argumentos.begin() + i + 1 + valores);
      opcoes.Restantes.assign(argumentos.begin() + i + 1 + valores, argumentos.end());
    };
    if (a == "--atualizar") {
      opcoes.Atualizar = true;
    } else if (a == "--verificar") {
      opcoes.Verificar = true;
    } else if (a == "--jogar") {
      opcoes.Jogar = true;
    } else if (a == "--reiniciar") {
      opcoes.Reiniciar = true;
    } else if (!temValor) {
      // A value option or command with nothing after it is ignored.
    } else if (a == "--pasta") {
      opcoes.Pasta = argumentos[++i];
    } else if (a == "--origem") {
      opcoes.Origem = argumentos[++i];
    } else if (a == "--foto") {
      opcoes.Foto = argumentos[++i];
    } else if (a == "--estado") {
      opcoes.Estado = argumentos[++i];
    } else if (a == "--jogar-limite") {
      const std::string& valor = argumentos[++i];
      // Parsed in 64 bits against the 32-bit limits, so 2147483648 is refused here and the cast
      // below cannot lose anything.
      auto limite = Inteiro(valor, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
      if (!limite) throw Falha(TipoDeFalha::Outra, "--jogar-limite: \"" + valor + "\" não é um número inteiro de 32 bits");
      opcoes.JogarLimite = static_cast<int32_t>(*limite);
    } else if (a == "--chave-publica") {
      comando(Comando::ChavePublica, 1);
      break;
    } else if (a == "--assinar") {
      comando(Comando::Assinar, 1);
      break;
    } else if (a == "--conferir-versao") {
      comando(Comando::ConferirVersao, 1);
      break;
    } else if (a == "--gerar-versao" && i + 2 < n) {
      comando(Comando::GerarVersao, 2);
      break;
    }
  }
  return opcoes;
}

std::string NomeDaTrava(const std::string& pastaCompleta) {
  const std::string chave = Caminhos::SemBarrasNoFim(pastaCompleta);
  // Expects a full path, as `PastaDoJogo` gives it; a relative spelling would hash to another name
  // and not exclude a launcher on the same folder.
  return "Local\\VendraleOnlineLauncher-" + Sha256::De(Texto::Minusculas(chave)).substr(0, 16);
}

int RodarJanela(Trabalho& trabalho, const Janela& janela) {
  try {
    return janela(trabalho);
  } catch (...) {
    // Caught here instead of in `Principal`, so the failure is logged while `Iniciar` still holds
    // the lock.
    Registro::Escrever("erro: " + TextoCompletoDe(std::current_exception()));
    std::cerr << "O launcher fechou com um erro. O registro está em " << Registro::Caminho() << ".\n";
    return 2;
  }
}

int Principal(const std::vector<std::string>& argumentos, const Janela& janela, const Foto& foto) {
  try {
    return Iniciar(argumentos, janela, foto);
  } catch (...) {
    // What the steps leave uncaught ends here, after the lock (when held) has
    // been let go: its text, and a code apart from 0 to 3.
    std::cout.flush();
    std::cerr << TextoDaFalha(std::current_exception()) << std::endl;
    return 4;
  }
}

}  // namespace Program
