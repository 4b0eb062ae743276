/*
 * Publishes test releases signed with a fixture key that must already exist, loading that key
 * again for each publication.
 */
#include "apoio/Publicacao.hpp"

#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Falha.hpp"

std::string CaminhoDaChaveDeTeste() { return std::string(PASTA_DE_FIXTURES) + "/chave-de-teste.pem"; }

Assinatura::ChavePrivada ChaveDeTeste() {
  const std::string caminho = CaminhoDaChaveDeTeste();
  // Opening a missing path would quietly make a new key among the fixtures.
  if (!Arquivos::ExisteArquivo(caminho))
    throw Falha(TipoDeFalha::NaoEncontrado, "falta a chave de teste " + caminho);
  // Needed only as an output argument: the check above already requires the file to exist.
  bool criada = false;
  return Assinatura::AbrirOuCriar(caminho, criada);
}

Gerador::Contas Publicar(const std::string& pastaDeBuild, const std::string& pastaDePublicacao,
                         const std::string& versao, std::optional<int64_t> numero, const std::string& data) {
  // The generator takes the date before the key and the number last, unlike the parameter order
  // here.
  return Gerador::Gerar(pastaDeBuild, pastaDePublicacao, versao, data, ChaveDeTeste(), numero);
}
