#include "Nucleo/ComandosDoEditor.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <iostream>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Atualizacao/Assinatura.hpp"
#include "Atualizacao/Gerador.hpp"
#include "Atualizacao/Jogo.hpp"
#include "Atualizacao/Manifesto.hpp"
#include "Nucleo/Program.hpp"
#include "Nucleo/Tamanho.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Calendario.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Cronometro.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/Texto.hpp"

namespace ComandosDoEditor {
namespace {

// Seconds with exactly one decimal and a point, whatever the locale.
std::string Segundos(double segundos) {
  char texto[64];
  // `to_chars` writes no terminator, so the returned pointer marks where the text ends: 12.34
  // gives "12.3".
  auto fim = std::to_chars(texto, texto + sizeof texto, segundos, std::chars_format::fixed, 1).ptr;
  return std::string(texto, fim);
}

}  // namespace

int ChavePublica(const std::string& caminho) {
  bool criada = false;
  Assinatura::ChavePrivada chave = Assinatura::AbrirOuCriar(caminho, criada);
  if (criada) std::cout << "criei a chave do manifesto em " << caminho << '\n';
  std::cout << "chave pública: " << Assinatura::ChavePublica(chave) << '\n';
  return 0;
}

int AssinarManifesto(const std::string& manifesto, const std::vector<std::string>& restantes) {
  // The key must follow the manifest at once; a signing key is never made here.
  std::string caminho;
  // Only the first two words count: `--chave` anywhere later leaves `caminho` empty and the
  // command is refused.
  if (restantes.size() >= 2 && restantes[0] == "--chave") caminho = restantes[1];
  // The existence test must come before `AbrirOuCriar`, which would otherwise create a key here.
  if (caminho.empty() || !Arquivos::ExisteArquivo(caminho)) {
    std::cerr << "falta --chave <pem que existe>\n";
    return 2;
  }
  bool criada = false;
  Assinatura::ChavePrivada chave = Assinatura::AbrirOuCriar(caminho, criada);
  // The bytes are signed as read; this command neither parses nor validates them.
  std::string bytes = Arquivos::LerTudo(manifesto);
  Gerador::GravarAssinado(Caminhos::Completo(manifesto), bytes, chave);
  std::cout << "assinei " << manifesto << '\n';
  return 0;
}

int ConferirVersao(const std::string& publicacao, bool producao) {
  std::string caminho = Caminhos::Juntar(publicacao, Jogo::ManifestoJson);
  if (!Arquivos::ExisteArquivo(caminho)) {
    std::cerr << "não há " << caminho << '\n';
    return 1;
  }
  std::string bytes = Arquivos::LerTudo(caminho);
  std::string daAssinatura = Caminhos::Juntar(publicacao, Jogo::AssinaturaJson);
  // A missing signature file is not reported apart: it goes through the same check as an empty
  // text.
  std::string assinatura = Arquivos::ExisteArquivo(daAssinatura) ? Arquivos::LerTudo(daAssinatura) : std::string();
  bool confere = producao ? Assinatura::ConfereProducao(bytes, assinatura) : Assinatura::Confere(bytes, assinatura);
  if (!confere) {
    std::cerr << "a assinatura não confere" << (producao ? " com as chaves de produção" : "") << '\n';
    return 1;
  }
  // The signature was checked over the bytes as read; correcting the UTF-8 earlier could change
  // them and break the match.
  auto manifesto = Manifesto::DeJson(Texto::Utf8Corrigido(bytes));
  if (!manifesto) {
    std::cerr << "o manifesto não passa na conferência do launcher\n";
    return 1;
  }
  std::unordered_set<std::string> vistos;
  int64_t pedacos = 0, faltando = 0;
  for (const auto& arquivo : manifesto->Arquivos) {
    for (const auto& pedaco : arquivo.Pedacos) {
      const std::string& sha = *pedaco.Sha;
      // Files may share a chunk, so each SHA-256 is counted and looked up once, at its first
      // appearance.
      if (!vistos.insert(sha).second) continue;
      ++pedacos;
      auto info = Arquivos::Info(Caminhos::Juntar(publicacao, Manifesto::CaminhoDoPedaco(sha, pedaco.Comprimido > 0)));
      // The size on disk must equal the stored size: with `Tamanho` 1000 and `Comprimido` 400, the
      // file must have 400 bytes. Contents are not hashed here.
      if (!info || info->Tamanho != pedaco.Baixar()) ++faltando;
    }
  }
  std::cout << "versão " << manifesto->Versao.value_or("") << ", publicação " << manifesto->Numero
            << ": a assinatura" << (producao ? " de produção" : "") << " confere, " << manifesto->Arquivos.size()
            << " arquivos, " << pedacos << " pedaços, " << faltando << " faltando ou com o tamanho errado\n";
  return faltando > 0 ? 1 : 0;
}

int Gerar(const std::string& build, const std::string& saida, const std::vector<std::string>& restantes) {
  std::string versao, caminho;
  std::string data = Calendario::Data(Calendario::AgoraLocal());
  std::optional<int64_t> numero;
  // Strictly in pairs from the first: a stray word shifts every pair after it.
  for (size_t i = 0; i + 1 < restantes.size(); i += 2) {
    const std::string& nome = restantes[i];
    const std::string& valor = restantes[i + 1];
    if (nome == "--versao") {
      versao = valor;
    } else if (nome == "--data") {
      data = valor;
    } else if (nome == "--chave") {
      caminho = valor;
    } else if (nome == "--numero") {
      numero = Program::Inteiro(valor, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
      if (!numero) throw Falha(TipoDeFalha::Outra, "--numero: \"" + valor + "\" não é um número inteiro de 64 bits");
    }
  }
  if (versao.empty()) {
    std::cerr << "falta --versao\n";
    return 2;
  }
  if (caminho.empty()) {
    std::cerr << "falta --chave (a chave privada do manifesto, em segredos/)\n";
    return 2;
  }
  if (!Arquivos::ExistePasta(build)) {
    std::cerr << "não existe a pasta " << build << '\n';
    return 2;
  }
  if (auto lugar = Gerador::Dentro(build, saida); lugar && lugar->empty()) {
    std::cerr << "a pasta da publicação não pode ser a própria pasta do build: " << saida << '\n';
    return 2;
  }
  // Both folders go public: the build to every player, the publication to
  // its web server. A private key in either would go with them, and whoever
  // holds it can sign a release that every launcher takes.
  if (Gerador::Dentro(build, caminho)) {
    std::cerr << "a chave " << caminho << " está dentro da pasta do build, e iria para os jogadores com o "
                 "jogo: guarde-a fora dela\n";
    return 2;
  }
  if (Gerador::Dentro(saida, caminho)) {
    std::cerr << "a chave " << caminho << " está dentro da pasta da publicação, que o servidor entrega a quem "
                 "pedir: guarde-a fora dela\n";
    return 2;
  }
  bool criada = false;
  Assinatura::ChavePrivada chave = Assinatura::AbrirOuCriar(caminho, criada);
  if (criada) std::cout << "criei a chave do manifesto em " << caminho << '\n';
  if (!Assinatura::Aceita(chave)) {
    std::cout << "chave pública: " << Assinatura::ChavePublica(chave) << std::endl;
    // The accepted keys are build settings: say which ones, not a file to edit.
    std::cerr << "Esta chave não é uma das que o launcher aceita: compile o launcher de novo com a chave "
                 "pública acima em CHAVE_ATUAL (ou CHAVE_PROXIMA), ou gere com a chave privada de uma delas.\n";
    return 2;
  }
  Cronometro relogio;
  Gerador::Contas contas = Gerador::Gerar(build, saida, versao, data, chave, numero);
  std::cout << "publicação número " << contas.Manifesto.Numero << '\n';
  if (contas.Fora) {
    std::cout << "a pasta da publicação, " << *contas.Fora << "/, está dentro do build e ficou fora da versão\n";
  }
  std::cout << "versão " << versao << ": " << contas.Arquivos << " arquivos, " << contas.Pedacos << " pedaços, "
            << contas.Novos << " novos (" << Tamanho(contas.BytesNovos) << "), a versão inteira "
            << Tamanho(contas.Total) << " (" << Tamanho(contas.DoZero)
            << " para baixar do zero), em " << Segundos(relogio.Segundos()) << " s\n";
  return 0;
}

}  // namespace ComandosDoEditor
