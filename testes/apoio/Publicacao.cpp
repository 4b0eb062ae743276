#include "apoio/Publicacao.hpp"

#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Falha.hpp"

// Full, so that a child working on another drive (Windows) finds it too.
std::string CaminhoDaChaveDeTeste() { return Caminhos::Completo(std::string(PASTA_DE_FIXTURES) + "/chave-de-teste.pem"); }

Assinatura::ChavePrivada ChaveDeTeste() {
  const std::string caminho = CaminhoDaChaveDeTeste();
  // Opening a missing path would quietly make a new key among the fixtures.
  if (!Arquivos::ExisteArquivo(caminho))
    throw Falha(TipoDeFalha::NaoEncontrado, "falta a chave de teste " + caminho);
  bool criada = false;
  return Assinatura::AbrirOuCriar(caminho, criada);
}

Gerador::Contas Publicar(const std::string& pastaDeBuild, const std::string& pastaDePublicacao,
                         const std::string& versao, std::optional<int64_t> numero, const std::string& data) {
  return Gerador::Gerar(pastaDeBuild, pastaDePublicacao, versao, data, ChaveDeTeste(), numero);
}
