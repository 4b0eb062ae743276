#include "apoio/Publicacao.hpp"

#include <gtest/gtest.h>

#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Falha.hpp"
#include "apoio/PastaTemporaria.hpp"

// Full, so that a child working on another drive (Windows) finds it too.
std::string CaminhoDaChaveDeTeste() { return Caminhos::Completo(std::string(PASTA_DE_FIXTURES) + "/chave-de-teste.pem"); }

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

std::string Publicada::Pedaco(const std::string& arquivo) const {
  for (const ArquivoDaVersao& a : manifesto.Arquivos) {
    if (a.Caminho == arquivo) return a.Pedacos[0].Caminho();
  }
  ADD_FAILURE() << "sem " << arquivo;
  return "";
}

std::string Publicada::Bytes(const std::string& publicado) const { return LerArquivo(pasta / publicado); }

Publicada PublicarBuild(const std::filesystem::path& build, const std::filesystem::path& pasta,
                        const std::string& versao, std::optional<int64_t> numero) {
  Publicada publicada;
  publicada.build = build;
  publicada.pasta = pasta;
  publicada.manifesto = Publicar(build.string(), pasta.string(), versao, numero).Manifesto;
  return publicada;
}
