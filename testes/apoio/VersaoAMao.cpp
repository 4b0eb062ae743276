#include "apoio/VersaoAMao.hpp"

#include <set>
#include <stdexcept>

#include "Atualizacao/Cortador.hpp"
#include "Atualizacao/Gerador.hpp"
#include "Atualizacao/Sha256.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "apoio/Aleatorio.hpp"

namespace {

ArquivoDaVersao ArquivoSemPedacos(const std::string& caminho, std::string_view conteudo) {
  ArquivoDaVersao arquivo;
  arquivo.Caminho = caminho;
  arquivo.Tamanho = static_cast<int64_t>(conteudo.size());
  arquivo.Sha = Sha256::De(conteudo);
  return arquivo;
}

Manifesto ManifestoNumero(int64_t numero) {
  Manifesto manifesto;
  manifesto.Numero = numero;
  manifesto.Versao = std::to_string(numero) + ".0";
  return manifesto;
}

}  // namespace

Pedaco PedacoDe(std::string_view simples, int32_t comprimido) {
  return Pedaco{Sha256::De(simples), static_cast<int32_t>(simples.size()), comprimido};
}

Pedaco UmPedaco(std::string sha, int32_t tamanho, int32_t comprimido) {
  Pedaco pedaco;
  pedaco.Sha = std::move(sha);
  pedaco.Tamanho = tamanho;
  pedaco.Comprimido = comprimido;
  return pedaco;
}

Manifesto Lancamento(const ListaDeArquivos& arquivos, int64_t numero) {
  Manifesto manifesto = ManifestoNumero(numero);
  for (const auto& [caminho, conteudo] : arquivos) {
    ArquivoDaVersao& arquivo = manifesto.Arquivos.emplace_back(ArquivoSemPedacos(caminho, conteudo));
    FluxoDeBytes fluxo(conteudo);
    for (const Cortador::Elemento& corte : Cortador::Partir(fluxo)) {
      arquivo.Pedacos.push_back(UmPedaco(Sha256::De(corte.Bytes()), corte.Tamanho, corte.Tamanho / 2 + 1));
    }
  }
  auto validado = Manifesto::DeJson(Manifesto::ParaJson(manifesto));
  if (!validado) throw std::logic_error("manifesto de teste inválido");
  return std::move(*validado);
}

Versao Lancar(int64_t numero, const ListaDeArquivos& arquivos, size_t corte) {
  Versao versao;
  versao.manifesto = ManifestoNumero(numero);
  for (const auto& [caminho, conteudo] : arquivos) {
    ArquivoDaVersao& arquivo = versao.manifesto.Arquivos.emplace_back(ArquivoSemPedacos(caminho, conteudo));
    for (size_t inicio = 0; inicio < conteudo.size(); inicio += corte) {
      std::string simples = conteudo.substr(inicio, corte);
      std::string comprimido = Gerador::Deflate(simples, 6);
      bool compensa = comprimido.size() < simples.size();
      Pedaco pedaco = PedacoDe(simples, compensa ? static_cast<int32_t>(comprimido.size()) : 0);
      versao.publicados[pedaco.Caminho()] = compensa ? comprimido : simples;
      arquivo.Pedacos.push_back(pedaco);
    }
  }
  return versao;
}

void Publicar(const Versao& versao, const PastaTemporaria& pasta) {
  for (const auto& [caminho, bytes] : versao.publicados) pasta.Escrever(caminho, bytes);
}

Plano DoZero(const Manifesto& manifesto) {
  Plano plano;
  std::set<std::string> vistos;
  for (const ArquivoDaVersao& arquivo : manifesto.Arquivos) {
    plano.Mudados.push_back(&arquivo);
    for (const Pedaco& pedaco : arquivo.Pedacos) {
      if (vistos.insert(*pedaco.Sha).second) plano.ParaBaixar.push_back(&pedaco);
    }
  }
  return plano;
}

void Escrever(const PastaTemporaria& pasta, const ListaDeArquivos& arquivos) {
  for (const auto& [caminho, conteudo] : arquivos) pasta.Escrever(caminho, conteudo);
}

std::map<std::string, std::string> ArquivosDoJogo(const PastaTemporaria& pasta) {
  std::map<std::string, std::string> arquivos;
  for (const std::string& relativo : Arquivos::Enumerar(pasta.Texto())) {
    if (relativo.starts_with("atualizacao/")) continue;
    arquivos[relativo] = Arquivos::LerTudo(Caminhos::Juntar(pasta.Texto(), relativo));
  }
  return arquivos;
}

std::vector<std::string> CaminhosDe(const std::vector<const ArquivoDaVersao*>& arquivos) {
  std::vector<std::string> caminhos;
  for (const ArquivoDaVersao* arquivo : arquivos) caminhos.push_back(*arquivo->Caminho);
  return caminhos;
}

std::vector<std::string> ShasDe(const std::vector<const Pedaco*>& pedacos) {
  std::vector<std::string> shas;
  for (const Pedaco* pedaco : pedacos) shas.push_back(*pedaco->Sha);
  return shas;
}
