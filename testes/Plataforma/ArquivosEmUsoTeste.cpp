// Files in use and names of every kind, through the file services alone:
// what a game folder meets on any system.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Escritor.hpp"
#include "Plataforma/Leitor.hpp"
#include "apoio/PastaTemporaria.hpp"

namespace {

std::vector<std::string> Ordenados(std::vector<std::string> nomes) {
  std::sort(nomes.begin(), nomes.end());
  return nomes;
}

std::string Ler(Leitor& leitor, size_t n) {
  std::string lido(n, '\0');
  leitor.LerExato(lido.data(), n);
  return lido;
}

// The update's swap while someone reads the old file: it is moved aside and
// deleted under the reader, who reads the old bytes to the end, and the new
// file takes its name at once. Where the system defers the deletion of an
// open file, the old copy goes when the reader lets go of it.
TEST(ArquivosEmUso, TrocaOArquivoQueEstaSendoLido) {
  PastaTemporaria pasta;
  const std::string jogo = Caminhos::Juntar(pasta.Texto(), "jogo.bin");
  Arquivos::GravarTudo(jogo, "conteudo antigo");
  Arquivos::GravarTudo(jogo + ".novo", "novo");
  {
    // A buffer of two bytes keeps the reader going back to the file.
    Leitor leitor(jogo, 2);
    EXPECT_EQ(Ler(leitor, 4), "cont");
    Arquivos::Mover(jogo, jogo + ".velho", true);
    Arquivos::Apagar(jogo + ".velho");
    Arquivos::Mover(jogo + ".novo", jogo, false);
    EXPECT_EQ(Arquivos::LerTudo(jogo), "novo");
    EXPECT_EQ(Ler(leitor, 11), "eudo antigo");
  }
  EXPECT_FALSE(Arquivos::ExisteAlgo(jogo + ".velho"));
  EXPECT_FALSE(Arquivos::ExisteAlgo(jogo + ".novo"));
}

// A file that a writer still has open can be moved and deleted as well.
TEST(ArquivosEmUso, MoveEApagaUmArquivoQueEstaSendoGravado) {
  PastaTemporaria pasta;
  const std::string parte = Caminhos::Juntar(pasta.Texto(), "pedaco.parte");
  {
    Escritor escritor(parte, Escritor::Modo::CriarOuTruncar, true, 1);
    escritor.Escrever("abc");
    Arquivos::Mover(parte, parte + ".fora", true);
    escritor.Escrever("def");
    EXPECT_EQ(Arquivos::LerTudo(parte + ".fora"), "abcdef");
    Arquivos::Apagar(parte + ".fora");
    escritor.Fechar();
  }
  EXPECT_FALSE(Arquivos::ExisteAlgo(parte + ".fora"));
  EXPECT_FALSE(Arquivos::ExisteAlgo(parte));
}

// Names are UTF-8 texts whatever their script, in folders and files alike,
// and come back from the listings byte for byte as they went in.
TEST(ArquivosEmUso, NomesEmQualquerEscrita) {
  const char* nomes[] = {
      "ข้อมูลเกม",               // Thai, with combining vowels and tone marks
      "ゲームデータ",            // Japanese
      "🎮🔥",                    // characters beyond the basic plane (surrogate pairs in UTF-16)
      "Ação ñ ü",                // accented Latin letters
  };
  for (const char* nome : nomes) {
    SCOPED_TRACE(nome);
    PastaTemporaria pasta;
    const std::string dentro = Caminhos::Juntar(pasta.Texto(), nome);
    const std::string arquivo = Caminhos::Juntar(dentro, std::string(nome) + ".txt");
    Arquivos::CriarPasta(dentro);
    EXPECT_TRUE(Arquivos::ExistePasta(dentro));
    Arquivos::GravarTudo(arquivo, nome);
    EXPECT_EQ(Arquivos::LerTudo(arquivo), nome);
    ASSERT_TRUE(Arquivos::Info(arquivo));
    EXPECT_EQ(Arquivos::Info(arquivo)->Tamanho, static_cast<int64_t>(std::string(nome).size()));
    {
      Escritor escritor(arquivo, Escritor::Modo::Acrescentar);
      escritor.Escrever("!");
      escritor.Fechar();
      Leitor leitor(arquivo);
      EXPECT_EQ(Ler(leitor, std::string(nome).size() + 1), std::string(nome) + "!");
    }
    EXPECT_EQ(Arquivos::Subpastas(pasta.Texto()), std::vector<std::string>{nome});
    EXPECT_EQ(Arquivos::Enumerar(pasta.Texto()), std::vector<std::string>{std::string(nome) + "/" + nome + ".txt"});
    EXPECT_EQ(Arquivos::ArquivosDentro(pasta.Texto()),
              std::vector<std::string>{std::string(nome) + "/" + nome + ".txt"});

    const std::string movido = Caminhos::Juntar(pasta.Texto(), std::string(nome) + " movido");
    Arquivos::Mover(arquivo, movido, false);
    Arquivos::Copiar(movido, arquivo);
    EXPECT_EQ(Ordenados(Arquivos::Enumerar(pasta.Texto())),
              Ordenados({std::string(nome) + " movido", std::string(nome) + "/" + nome + ".txt"}));
    Arquivos::Apagar(movido);
    EXPECT_FALSE(Arquivos::ExisteAlgo(movido));
    Arquivos::ApagarPasta(dentro);
    EXPECT_FALSE(Arquivos::ExisteAlgo(dentro));
  }
}

// A game folder deep enough that the full paths run past 260 characters,
// the length that old interfaces of some systems stop at.
TEST(ArquivosEmUso, CaminhosLongos) {
  PastaTemporaria pasta;
  const std::string segmento(40, 'p');
  std::string fundo = pasta.Texto();
  std::string relativo;
  for (int i = 0; i < 8; ++i) {
    fundo = Caminhos::Juntar(fundo, segmento + std::to_string(i));
    relativo += segmento + std::to_string(i) + "/";
  }
  ASSERT_GT(fundo.size(), 300u);
  const std::string arquivo = Caminhos::Juntar(fundo, "dados.bin");
  Arquivos::CriarPasta(fundo);
  Arquivos::GravarTudo(arquivo, "fundo");
  EXPECT_TRUE(Arquivos::ExisteArquivo(arquivo));
  EXPECT_EQ(Arquivos::Info(arquivo)->Tamanho, 5);
  {
    Escritor escritor(arquivo + ".parte", Escritor::Modo::CriarOuTruncar, true);
    escritor.Escrever("parte");
    escritor.Fechar();
  }
  Arquivos::Mover(arquivo + ".parte", arquivo, true);
  {
    Leitor leitor(arquivo);
    EXPECT_EQ(Ler(leitor, 5), "parte");
  }
  Arquivos::CriarPrivado(arquivo + ".pem", "chave");
  EXPECT_EQ(Arquivos::LerTudo(arquivo + ".pem"), "chave");
  EXPECT_EQ(Ordenados(Arquivos::Enumerar(pasta.Texto())), Ordenados({relativo + "dados.bin", relativo + "dados.bin.pem"}));
  EXPECT_EQ(Caminhos::Nome(Caminhos::Real(arquivo)), "dados.bin");
  Arquivos::ApagarPasta(Caminhos::Juntar(pasta.Texto(), segmento + "0"));
  EXPECT_FALSE(Arquivos::ExisteAlgo(arquivo));
}

}  // namespace
