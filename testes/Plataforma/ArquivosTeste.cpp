#include "Plataforma/Arquivos.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>

#include "apoio/Falhas.hpp"
#include "apoio/VariavelDeAmbiente.hpp"
#include "Plataforma/Escritor.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/Leitor.hpp"
#include "apoio/PastaTemporaria.hpp"
#ifndef _WIN32
#include "apoio/SemRoot.hpp"
#include "apoio/SemTrocaAtomica.hpp"
#endif

namespace fs = std::filesystem;

namespace {

std::string Texto(const fs::path& caminho) { return caminho.string(); }

#ifndef _WIN32
fs::perms Permissoes(const fs::path& caminho) { return fs::status(caminho).permissions() & fs::perms::mask; }
#endif

#ifndef _WIN32
std::vector<std::string> Ordenados(std::vector<std::string> nomes) {
  std::sort(nomes.begin(), nomes.end());
  return nomes;
}
#endif

#ifndef _WIN32  // Linux only: a deleted file that is open keeps its name until closed on some file systems of Windows (ArquivosEmUso covers the swap there)
TEST(Arquivos, LeitorLeEnquantoOutroAcrescentaEApaga) {
  PastaTemporaria pasta;
  auto caminho = Texto(pasta / "log.txt");
  // A buffer of one byte sends every write straight to the file.
  Escritor escritor(caminho, Escritor::Modo::Acrescentar, true, 1);
  escritor.Escrever("abc");

  Leitor leitor(caminho, 16);
  char lido[16];
  ASSERT_EQ(leitor.Ler(lido, sizeof lido), 3u);
  EXPECT_EQ(std::string(lido, 3), "abc");
  EXPECT_EQ(leitor.Ler(lido, sizeof lido), 0u);

  escritor.Escrever("defg");
  leitor.LerExato(lido, 4);
  EXPECT_EQ(std::string(lido, 4), "defg");

  // Others may delete the file while it is open for reading and writing.
  Arquivos::Apagar(caminho);
  EXPECT_FALSE(Arquivos::ExisteArquivo(caminho));
  escritor.Fechar();
}
#endif  // _WIN32

TEST(Arquivos, EscritorExclusivoRecusaOutroExclusivo) {
  PastaTemporaria pasta;
  auto caminho = Texto(pasta / "pedaco.parte");
  {
    // The buffer of one byte puts the text on disk at once, so the check inside this block can see
    // whether a refused opener damaged it.
    Escritor primeiro(caminho, Escritor::Modo::CriarOuTruncar, true, 1);
    primeiro.Escrever("dados do primeiro");
    for (auto modo : {Escritor::Modo::CriarOuTruncar, Escritor::Modo::Acrescentar}) {
      // Truncating is the telling case: a writer that emptied the file before asking for the lock
      // would be refused too late, with the first one's bytes already lost.
      EXPECT_EQ(TipoDaFalha([&] { Escritor segundo(caminho, modo, true); }), TipoDeFalha::FalhaDeArquivo);
    }
    // The refused openers left the first one's bytes alone.
    EXPECT_EQ(Arquivos::LerTudo(caminho), "dados do primeiro");
    // Without the lock nobody is kept out.
    Escritor livre(caminho, Escritor::Modo::Acrescentar);
    livre.Fechar();
    primeiro.Fechar();
  }
  // The lock ends with the first writer. Its bytes are kept because this one appends.
  Escritor depois(caminho, Escritor::Modo::Acrescentar, true);
  depois.Escrever(" e do segundo");
  depois.Fechar();
  EXPECT_EQ(Arquivos::LerTudo(caminho), "dados do primeiro e do segundo");
}

// A bounded read gives the whole file up to the limit and refuses anything
// longer, also a device that never ends and claims to be empty.
TEST(Arquivos, LerTudoComLimite) {
  PastaTemporaria pasta;
  struct Caso {
    std::string nome;
    std::string caminho;
    std::optional<std::string> lido;  // absent: refused
  };
  auto arquivo = [&](const std::string& nome, size_t tamanho) {
    return Texto(pasta.Escrever(nome, std::string(tamanho, 'a')));
  };
  const std::vector<Caso> casos = {
      {"vazio", arquivo("vazio", 0), ""},
      {"no limite", arquivo("limite", 100), std::string(100, 'a')},
      {"um byte além", arquivo("alem", 101), std::nullopt},
      {"muito além", arquivo("grande", 1 << 20), std::nullopt},
#ifndef _WIN32  // Windows has no device without end at a path
      {"um dispositivo sem fim", "/dev/zero", std::nullopt},
#endif
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    if (caso.lido) {
      EXPECT_EQ(Arquivos::LerTudo(caso.caminho, 100), *caso.lido);
      continue;
    }
    try {
      Arquivos::LerTudo(caso.caminho, 100);
      ADD_FAILURE() << "leu tudo";
    } catch (const Falha& falha) {
      EXPECT_EQ(falha.Tipo(), TipoDeFalha::DadosRecusados);
      EXPECT_EQ(falha.Mensagem(), caso.caminho + " tem mais de 100 bytes; o launcher não lê mais que isso");
    }
  }
}

TEST(Arquivos, ModosDoEscritor) {
  const struct {
    const char* nome;
    Escritor::Modo modo;
    std::optional<std::string> antes;
    bool falha;
    std::string depois;
  } casos[] = {
      {"novo sem arquivo", Escritor::Modo::CriarNovo, std::nullopt, false, "novo"},
      {"novo com arquivo", Escritor::Modo::CriarNovo, "antigo", true, "antigo"},
      {"truncar sem arquivo", Escritor::Modo::CriarOuTruncar, std::nullopt, false, "novo"},
      {"truncar com arquivo", Escritor::Modo::CriarOuTruncar, "um conteúdo bem mais longo", false, "novo"},
      {"acrescentar sem arquivo", Escritor::Modo::Acrescentar, std::nullopt, false, "novo"},
      {"acrescentar com arquivo", Escritor::Modo::Acrescentar, "antigo+", false, "antigo+novo"},
      {"acrescentar ao próprio sem arquivo", Escritor::Modo::AcrescentarAoProprio, std::nullopt, false, "novo"},
      {"acrescentar ao próprio com arquivo", Escritor::Modo::AcrescentarAoProprio, "antigo+", false, "antigo+novo"},
  };
  for (const auto& caso : casos) {
    for (bool exclusivo : {false, true}) {
      SCOPED_TRACE(std::string(caso.nome) + (exclusivo ? ", exclusivo" : ""));
      PastaTemporaria pasta;
      auto caminho = Texto(pasta / "arquivo");
      if (caso.antes) Arquivos::GravarTudo(caminho, *caso.antes);
      auto escrever = [&] {
        Escritor escritor(caminho, caso.modo, exclusivo);
        escritor.Escrever("no");
        escritor.Escrever("vo");
        escritor.Fechar();
      };
      if (caso.falha) {
        EXPECT_EQ(TipoDaFalha(escrever), TipoDeFalha::FalhaDeArquivo);
      } else {
        escrever();
      }
      EXPECT_EQ(Arquivos::LerTudo(caminho), caso.depois);
    }
  }
}

#ifndef _WIN32  // Linux only: symbolic links (ArquivosDoWindows covers them where the user may make them)
// Something planted at the name of a file about to be written, pointing at a
// file elsewhere ("alvo", which holds "de fora").
struct Plantado {
  const char* nome;
  std::function<void(const fs::path& alvo, const fs::path& nome)> plantar;
};

// The three traps need different defences. A link to a file would pass the write on to it, a
// broken link would make a plain create bring "sumido" into being, and a hard link is no link to
// look at: only its count of names gives it away.
const Plantado kPlantados[] = {
    {"ligação para um arquivo", [](const fs::path& alvo, const fs::path& nome) { fs::create_symlink(alvo, nome); }},
    {"ligação para o que não existe",
     [](const fs::path& alvo, const fs::path& nome) { fs::create_symlink(alvo.parent_path() / "sumido", nome); }},
    {"outro nome do arquivo", [](const fs::path& alvo, const fs::path& nome) { fs::create_hard_link(alvo, nome); }},
};

// Writing a file never goes through what is planted at its name: the name
// ends up a file of its own with the bytes written, and what it led to keeps
// its bytes (a link that led nowhere still does). Links to folders above the
// name are followed.
TEST(Arquivos, GravarSubstituiOQueEstaPlantadoNoNome) {
  const struct {
    const char* nome;
    std::function<void(const std::string&)> gravar;
  } gravadores[] = {
      {"GravarTudo", [](const std::string& c) { Arquivos::GravarTudo(c, "novo"); }},
      {"Escritor truncando",
       [](const std::string& c) {
         Escritor escritor(c, Escritor::Modo::CriarOuTruncar);
         escritor.Escrever("novo");
         escritor.Fechar();
       }},
      {"Escritor exclusivo truncando",
       [](const std::string& c) {
         Escritor escritor(c, Escritor::Modo::CriarOuTruncar, true);
         escritor.Escrever("novo");
         escritor.Fechar();
       }},
      {"Escritor exclusivo acrescentando",
       [](const std::string& c) {
         Escritor escritor(c, Escritor::Modo::Acrescentar, true);
         escritor.Escrever("novo");
         escritor.Fechar();
       }},
  };
  for (const auto& gravador : gravadores) {
    for (const Plantado& plantado : kPlantados) {
      SCOPED_TRACE(std::string(gravador.nome) + ", " + plantado.nome);
      PastaTemporaria pasta;
      const fs::path alvo = pasta.Escrever("fora/alvo", "de fora");
      fs::create_directories(pasta / "jogo");
      const fs::path nome = pasta / "jogo/arquivo.tmp";
      plantado.plantar(alvo, nome);
      gravador.gravar(Texto(nome));
      EXPECT_FALSE(fs::is_symlink(nome));
      EXPECT_EQ(fs::hard_link_count(nome), 1u);
      EXPECT_EQ(LerArquivo(nome), "novo");
      EXPECT_EQ(LerArquivo(alvo), "de fora");
      EXPECT_FALSE(fs::exists(pasta / "fora/sumido"));
    }
  }

  PastaTemporaria pasta;
  fs::create_directories(pasta / "outro-disco");
  fs::create_directory_symlink(pasta / "outro-disco", pasta / "dados");
  Arquivos::GravarTudo(Texto(pasta / "dados/a.bin"), "pela pasta ligada");
  EXPECT_EQ(LerArquivo(pasta / "outro-disco/a.bin"), "pela pasta ligada");
}
#endif  // _WIN32

#ifndef _WIN32  // Linux only: symbolic links
// Where a file must be new, or is a copy, what is planted at its name makes
// the write fail and stays as it was, with what it leads to.
TEST(Arquivos, CriarNovoECopiarRecusamOQueEstaPlantadoNoNome) {
  const struct {
    const char* nome;
    std::function<void(const std::string& origem, const std::string&)> gravar;
  } gravadores[] = {
      {"Escritor novo", [](const std::string&, const std::string& c) { Escritor(c, Escritor::Modo::CriarNovo); }},
      {"CriarPrivado", [](const std::string&, const std::string& c) { Arquivos::CriarPrivado(c, "novo"); }},
      {"Copiar", [](const std::string& origem, const std::string& c) { Arquivos::Copiar(origem, c); }},
  };
  for (const auto& gravador : gravadores) {
    for (const Plantado& plantado : kPlantados) {
      SCOPED_TRACE(std::string(gravador.nome) + ", " + plantado.nome);
      PastaTemporaria pasta;
      const fs::path origem = pasta.Escrever("origem", "novo");
      const fs::path alvo = pasta.Escrever("fora/alvo", "de fora");
      const fs::path nome = pasta / "arquivo.tmp";
      plantado.plantar(alvo, nome);
      EXPECT_EQ(TipoDaFalha([&] { gravador.gravar(Texto(origem), Texto(nome)); }), TipoDeFalha::FalhaDeArquivo);
      EXPECT_EQ(LerArquivo(alvo), "de fora");
      EXPECT_FALSE(fs::exists(pasta / "fora/sumido"));
    }
  }
}
#endif  // _WIN32

TEST(Arquivos, EscritorPassaPeloBufferSemPerderBytes) {
  PastaTemporaria pasta;
  auto caminho = Texto(pasta / "arquivo");
  std::string esperado;
  {
    // Room for four bytes against pieces of many sizes: "ab" fits, "cde" would bring it to five,
    // the ten digits exceed the whole buffer, and the empty piece must change nothing. All 19
    // bytes have to arrive in order.
    Escritor escritor(caminho, Escritor::Modo::CriarNovo, false, 4);
    for (std::string pedaco : {"ab", "cde", "f", "0123456789", "", "xy", "z"}) {
      escritor.Escrever(pedaco);
      esperado += pedaco;
    }
    // The destructor writes out what the buffer still holds.
  }
  EXPECT_EQ(Arquivos::LerTudo(caminho), esperado);
}

TEST(Arquivos, FalhaAoGravarApareceEFechaOArquivo) {
  // A Linux device that opens normally and answers each write with "no space left", which gives a
  // full disk without filling one.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "sem /dev/full";
  const Falha cheio = FalhaDe([] { Arquivos::GravarTudo("/dev/full", "x"); });
  EXPECT_EQ(cheio.Tipo(), TipoDeFalha::FalhaDeArquivo);
  // A full disk is still a FalhaDeArquivo; this flag is what tells it from other failures of that
  // kind.
  EXPECT_TRUE(cheio.FaltouEspaco());

  // Opening succeeds and the default buffer takes the byte, so the error can only come out later.
  Escritor escritor("/dev/full", Escritor::Modo::Acrescentar);
  escritor.Escrever("x");  // still in the buffer
  // Closing is where a buffered write reports its failure. Code that needs to know whether its
  // bytes arrived must call Fechar, since the destructor cannot tell it.
  EXPECT_EQ(TipoDaFalha([&] { escritor.Fechar(); }), TipoDeFalha::FalhaDeArquivo);
  // After a failed write nothing more reaches the file.
  EXPECT_EQ(TipoDaFalha([&] { escritor.Escrever("y"); }), TipoDeFalha::FalhaDeArquivo);

  // The destructor gives up silently.
  Escritor(std::string("/dev/full"), Escritor::Modo::Acrescentar).Escrever("z");
}

TEST(Arquivos, LeitorComBufferPequenoEPosicao) {
  PastaTemporaria pasta;
  std::string conteudo;
  // Since 7 and 251 share no factor, the pattern runs through all values from 0 to 250 before it
  // repeats. It includes zero bytes, and its period matches neither the buffer nor the block
  // sizes, so a lost, doubled or shifted block changes the result.
  for (int i = 0; i < 10000; ++i) conteudo += static_cast<char>(i * 7 % 251);
  auto caminho = Texto(pasta.Escrever("dados", conteudo));

  // A buffer of 7 bytes against requests of 1 to 150 covers reads that fit in it, that straddle
  // its end and that are far larger.
  Leitor leitor(caminho, 7);
  std::string lido;
  char bloco[200];
  // The size goes 1, 2, up to 150 and back to 1, since 150 % 150 + 1 is 1. It stays below the 200
  // bytes of the block.
  for (size_t tamanho = 1;; tamanho = tamanho % 150 + 1) {
    // A read may give fewer bytes than asked; only zero means the end, so the loop goes by the
    // count and not by the size.
    size_t n = leitor.Ler(bloco, tamanho);
    if (n == 0) break;
    EXPECT_LE(n, tamanho);
    lido.append(bloco, n);
  }
  EXPECT_EQ(lido, conteudo);

  // Going back after the end was reached must make bytes readable again, and from the new position
  // rather than from what the buffer last held. Exactly ten bytes remain from 9990.
  leitor.Posicionar(9990);
  leitor.LerExato(bloco, 10);
  EXPECT_EQ(std::string(bloco, 10), conteudo.substr(9990));

  leitor.Posicionar(9995);
  // From 9995 only five bytes are left, so asking for exactly six is a failure, where Ler would
  // have given what there was.
  EXPECT_EQ(TipoDaFalha([&] { leitor.LerExato(bloco, 6); }), TipoDeFalha::FalhaDeArquivo);

  EXPECT_EQ(TipoDaFalha([&] { Leitor(Texto(pasta / "falta")); }), TipoDeFalha::FalhaDeArquivo);
}

TEST(Arquivos, Mover) {
  const struct {
    const char* nome;
    bool substituir, origem, alvo, falha;
  } casos[] = {
      {"substituindo um alvo", true, true, true, false},
      {"substituindo sem alvo", true, true, false, false},
      {"sem substituir um alvo", false, true, true, true},
      {"sem substituir sem alvo", false, true, false, false},
      {"substituindo sem origem", true, false, true, true},
      {"sem substituir sem origem", false, false, false, true},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    PastaTemporaria pasta;
    auto de = Texto(pasta / "a.novo");
    auto para = Texto(pasta / "a");
    if (caso.origem) Arquivos::GravarTudo(de, "novo");
    if (caso.alvo) Arquivos::GravarTudo(para, "velho");
    if (caso.falha) {
      EXPECT_EQ(TipoDaFalha([&] { Arquivos::Mover(de, para, caso.substituir); }), TipoDeFalha::FalhaDeArquivo);
      EXPECT_EQ(Arquivos::ExisteArquivo(de), caso.origem);
      if (caso.alvo) {
        EXPECT_EQ(Arquivos::LerTudo(para), "velho");
      }
    } else {
      Arquivos::Mover(de, para, caso.substituir);
      EXPECT_FALSE(Arquivos::ExisteArquivo(de));
      EXPECT_EQ(Arquivos::LerTudo(para), "novo");
    }
  }
}

#ifndef _WIN32  // Linux only: permission bits
TEST(Arquivos, CopiarPorCimaGuardaAsPermissoesDaOrigem) {
  PastaTemporaria pasta;
  auto de = pasta.Escrever("programa", "#!/bin/sh\necho oi\n");
  fs::permissions(de, fs::perms(0755));
  for (bool alvoExiste : {false, true}) {
    SCOPED_TRACE(alvoExiste ? "com alvo" : "sem alvo");
    auto para = pasta / "copia";
    if (alvoExiste) {
      EscreverArquivo(para, "um conteúdo antigo e mais longo que a origem");
      fs::permissions(para, fs::perms(0600));
    }
    Arquivos::Copiar(Texto(de), Texto(para));
    EXPECT_EQ(LerArquivo(para), LerArquivo(de));
    EXPECT_EQ(Permissoes(para), fs::perms(0755));
    fs::remove(para);
  }
  EXPECT_EQ(TipoDaFalha([&] { Arquivos::Copiar(Texto(pasta / "falta"), Texto(pasta / "copia")); }),
            TipoDeFalha::FalhaDeArquivo);
  EXPECT_FALSE(fs::exists(pasta / "copia"));
}
#endif  // _WIN32

#ifndef _WIN32  // Linux only: symbolic links
TEST(Arquivos, CopiarSobreSiMesmoFalhaSemEstragarAOrigem) {
  PastaTemporaria pasta;
  auto de = pasta.Escrever("programa", "conteúdo");
  fs::create_symlink(de, pasta / "atalho");
  for (const auto& para : {de, pasta / "atalho"}) {
    EXPECT_EQ(TipoDaFalha([&] { Arquivos::Copiar(Texto(de), Texto(para)); }), TipoDeFalha::FalhaDeArquivo);
    EXPECT_EQ(LerArquivo(de), "conteúdo");
  }
}
#endif  // _WIN32

#ifndef _WIN32  // Linux only: symbolic links
TEST(Arquivos, ApagarEApagarPasta) {
  PastaTemporaria pasta;
  auto arquivo = pasta.Escrever("arquivo", "x");
  Arquivos::Apagar(Texto(arquivo));
  EXPECT_FALSE(fs::exists(arquivo));
  Arquivos::Apagar(Texto(arquivo));  // missing: no failure
  Arquivos::Apagar(Texto(pasta / "falta" / "arquivo"));

  // A folder with files, hidden ones, subfolders and links that lead out of it.
  auto fora = pasta.Escrever("fora/guardado", "fica");
  pasta.Escrever("jogo/a.txt", "a");
  pasta.Escrever("jogo/.oculto", "b");
  pasta.Escrever("jogo/sub/.mais/fundo.bin", "c");
  fs::create_directories(pasta / "jogo/vazia");
  fs::create_directory_symlink(pasta / "fora", pasta / "jogo/sub/para-fora");
  fs::create_symlink(fora, pasta / "jogo/ligacao");
  EXPECT_EQ(TipoDaFalha([&] { Arquivos::Apagar(Texto(pasta / "jogo")); }), TipoDeFalha::FalhaDeArquivo);
  EXPECT_EQ(TipoDaFalha([&] { Arquivos::ApagarPastaVazia(Texto(pasta / "jogo")); }), TipoDeFalha::FalhaDeArquivo);

  Arquivos::ApagarPasta(Texto(pasta / "jogo"));
  EXPECT_FALSE(fs::exists(pasta / "jogo"));
  EXPECT_EQ(LerArquivo(fora), "fica");
  Arquivos::ApagarPasta(Texto(pasta / "jogo"));  // missing: no failure

  Arquivos::ApagarPastaVazia(Texto(pasta / "fora-nao-existe"));
  fs::create_directory(pasta / "vazia");
  Arquivos::ApagarPastaVazia(Texto(pasta / "vazia"));
  EXPECT_FALSE(fs::exists(pasta / "vazia"));
}
#endif  // _WIN32

#ifndef _WIN32  // Linux only: symbolic links
// A folder that must give way to a file: its files are listed without
// following links, and it goes only once no file is left in it, its links
// alone (what they lead to stays).
TEST(Arquivos, PastaQueSoSaiSemArquivos) {
  PastaTemporaria pasta;
  const fs::path alvo = pasta.Escrever("fora/alvo", "fica");
  pasta.Escrever("fora/dentro/tambem", "fica");
  const fs::path p = pasta / "p";
  fs::create_directories(p / "vazia/mais");
  fs::create_directories(p / "sub");
  fs::create_symlink(alvo, p / "sub/ligacao");
  fs::create_directory_symlink(pasta / "fora/dentro", p / "para-fora");
  fs::create_symlink(pasta / "sumido", p / "quebrada");
  EXPECT_TRUE(Arquivos::ArquivosDentro(Texto(p)).empty());
  EXPECT_TRUE(Arquivos::ArquivosDentro(Texto(pasta / "nao-ha")).empty());

  EscreverArquivo(p / "sub/.oculto", "do jogador");
  EXPECT_EQ(Arquivos::ArquivosDentro(Texto(p)), std::vector<std::string>{"sub/.oculto"});
  const Falha falha = FalhaDe([&] { Arquivos::ApagarPastaSemArquivos(Texto(p)); });
  EXPECT_EQ(falha.Tipo(), TipoDeFalha::FalhaDeArquivo);
  EXPECT_NE(falha.Mensagem().find(Texto(p / "sub/.oculto")), std::string::npos) << falha.Mensagem();
  EXPECT_EQ(LerArquivo(p / "sub/.oculto"), "do jogador");

  fs::remove(p / "sub/.oculto");
  Arquivos::ApagarPastaSemArquivos(Texto(p));
  EXPECT_FALSE(fs::exists(fs::symlink_status(p)));
  EXPECT_EQ(LerArquivo(alvo), "fica");
  EXPECT_EQ(LerArquivo(pasta / "fora/dentro/tambem"), "fica");
  Arquivos::ApagarPastaSemArquivos(Texto(p));  // missing: no failure

  // A link in the folder's own place goes alone.
  fs::create_directory_symlink(pasta / "fora", p);
  EXPECT_TRUE(Arquivos::EhLigacao(Texto(p)));
  Arquivos::ApagarPastaSemArquivos(Texto(p));
  EXPECT_FALSE(Arquivos::EhLigacao(Texto(p)));
  EXPECT_EQ(LerArquivo(alvo), "fica");
}
#endif  // _WIN32

#ifndef _WIN32  // Linux only: an exchange of two names in one step, and a system-call filter
// A file and a folder trade places in one step.
TEST(Arquivos, PermutarTrocaUmArquivoPorUmaPasta) {
  PastaTemporaria pasta;
  pasta.Escrever("sub", "arquivo velho");
  pasta.Escrever("sub.novo/config.ini", "novo");
  if (!Arquivos::Permutar(Texto(pasta / "sub.novo"), Texto(pasta / "sub"))) {
    GTEST_SKIP() << "o sistema de arquivos não troca dois nomes de uma vez";
  }
  EXPECT_EQ(pasta.Ler("sub/config.ini"), "novo");
  EXPECT_EQ(pasta.Ler("sub.novo"), "arquivo velho");
  EXPECT_EQ(TipoDaFalha([&] { Arquivos::Permutar(Texto(pasta / "falta"), Texto(pasta / "sub")); }),
            TipoDeFalha::FalhaDeArquivo);

  // Where the file system cannot, nothing changes.
  SemTrocaAtomica([&] {
    EXPECT_FALSE(Arquivos::Permutar(Texto(pasta / "sub.novo"), Texto(pasta / "sub")));
    EXPECT_EQ(pasta.Ler("sub/config.ini"), "novo");
    EXPECT_EQ(pasta.Ler("sub.novo"), "arquivo velho");
  });
}
#endif  // _WIN32

TEST(Arquivos, InfoDaTicksDaHoraDeEscritaEmUtc) {
  using namespace std::chrono;
  const struct {
    const char* nome;
    sys_time<nanoseconds> quando;
    int64_t ticks;
  } casos[] = {
      {"2020-01-01", sys_days{year{2020} / 1 / 1}, 637134336000000000},
#ifndef _WIN32  // the C++ library for Windows sets whole seconds (ArquivosDoWindows sets exact times)
      {"com nanossegundos", sys_days{year{2020} / 1 / 1} + nanoseconds(123456789), 637134336001234567},
#endif
      {"1970-01-01", sys_days{year{1970} / 1 / 1}, 621355968000000000},
#ifndef _WIN32
      {"antes de 1970", sys_days{year{1970} / 1 / 1} - milliseconds(500), 621355967995000000},
#endif
  };
  PastaTemporaria pasta;
  auto arquivo = pasta.Escrever("arquivo", "12345");
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    fs::last_write_time(arquivo, file_clock::from_sys(caso.quando));
    auto info = Arquivos::Info(Texto(arquivo));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Tamanho, 5);
    EXPECT_EQ(info->Ticks, caso.ticks);
  }
  EXPECT_EQ(Arquivos::Tamanho(Texto(arquivo)), 5);
  EXPECT_FALSE(Arquivos::Info(Texto(pasta / "falta")));
  EXPECT_FALSE(Arquivos::Info(Texto(pasta.Caminho())));
  EXPECT_EQ(TipoDaFalha([&] { Arquivos::Tamanho(Texto(pasta / "falta")); }), TipoDeFalha::FalhaDeArquivo);
}

#ifndef _WIN32  // Linux only: symbolic links
TEST(Arquivos, EnumerarAchaOcultosSubpastasELigacoes) {
  PastaTemporaria pasta;
  pasta.Escrever("a.txt", "");
  pasta.Escrever(".oculto", "");
  pasta.Escrever("sub/b.bin", "");
  pasta.Escrever("sub/.dir/c", "");
  pasta.Escrever(".cache/d", "");
  fs::create_directories(pasta / "sub/vazia");
  pasta.Escrever("fora/e.bin", "");
  pasta.Escrever("fora/mais/f", "");
  // Links are walked under their own names: to a file, to a folder elsewhere,
  // to a folder of the same tree (listed twice), and a link to a link.
  fs::create_symlink(pasta / "a.txt", pasta / "atalho.txt");
  fs::create_directory_symlink(pasta / "fora", pasta / "sub/dados");
  fs::create_directory_symlink(pasta / "sub/.dir", pasta / "outra");
  fs::create_directory_symlink(pasta / "outra", pasta / "mais-uma");

  const fs::path raiz = pasta / "sub";
  EXPECT_EQ(Ordenados(Arquivos::Enumerar(raiz.string())),
            (std::vector<std::string>{".dir/c", "b.bin", "dados/e.bin", "dados/mais/f"}));
  EXPECT_EQ(Ordenados(Arquivos::Enumerar(pasta.Texto())),
            (std::vector<std::string>{".cache/d", ".oculto", "a.txt", "atalho.txt", "fora/e.bin", "fora/mais/f",
                                      "mais-uma/c", "outra/c", "sub/.dir/c", "sub/b.bin", "sub/dados/e.bin",
                                      "sub/dados/mais/f"}));
  EXPECT_EQ(Ordenados(Arquivos::Subpastas(pasta.Texto())),
            (std::vector<std::string>{".cache", "fora", "mais-uma", "outra", "sub"}));
  EXPECT_EQ(Ordenados(Arquivos::Subpastas(Texto(pasta / "sub"))),
            (std::vector<std::string>{".dir", "dados", "vazia"}));

  EXPECT_EQ(TipoDaFalha([&] { Arquivos::Enumerar(Texto(pasta / "falta")); }), TipoDeFalha::FalhaDeArquivo);
  EXPECT_TRUE(Arquivos::Subpastas(Texto(pasta / "falta")).empty());
}
#endif  // _WIN32

#ifndef _WIN32  // Linux only: symbolic links
// A link that leads nowhere would leave its files out unnoticed, and a link
// back up would make the walk endless: both fail, naming the link.
TEST(Arquivos, EnumerarFalhaNaLigacaoQuebradaOuEmCirculo) {
  struct Caso {
    const char* nome;
    std::function<void(const fs::path&)> preparar;  // in the enumerated folder
    std::string ligacao;                            // the link the failure names
  };
  const std::vector<Caso> casos = {
      {"para o que não existe", [](const fs::path& p) { fs::create_symlink(p / "sumiu", p / "quebrada"); }, "quebrada"},
      {"para dentro de um arquivo",
       [](const fs::path& p) {
         EscreverArquivo(p / "arquivo", "x");
         fs::create_symlink(p / "arquivo/x", p / "sub/quebrada");
       },
       "sub/quebrada"},
      {"para a própria pasta", [](const fs::path& p) { fs::create_directory_symlink(p / "sub", p / "sub/laco"); }, "sub/laco"},
      {"para a pasta de cima", [](const fs::path& p) { fs::create_directory_symlink(p, p / "sub/fundo/laco"); },
       "sub/fundo/laco"},
      {"para si mesma", [](const fs::path& p) { fs::create_symlink(p / "eu", p / "eu"); }, "eu"},
      {"duas ligações em círculo",
       [](const fs::path& p) {
         fs::create_symlink(p / "ida", p / "volta");
         fs::create_symlink(p / "volta", p / "ida");
       },
       "ida"},
      // Reached through a link, the loop is a loop all the same.
      {"pasta de fora que aponta de volta",
       [](const fs::path& p) {
         fs::create_directories(p.parent_path() / "fora");
         fs::create_directory_symlink(p.parent_path() / "fora", p / "sub/fora");
         fs::create_directory_symlink(p / "sub", p.parent_path() / "fora/volta");
       },
       "sub/fora/volta"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    PastaTemporaria raiz;
    const fs::path pasta = raiz / "build";
    fs::create_directories(pasta / "sub/fundo");
    EscreverArquivo(pasta / "sub/fundo/dados.bin", "dados");
    caso.preparar(pasta);
    const Falha falha = FalhaDe([&] { Arquivos::Enumerar(pasta.string()); });
    EXPECT_TRUE(falha.EhDe(TipoDeFalha::FalhaDeArquivo)) << falha.TextoCompleto();
    // "duas ligações em círculo" may be met from either end.
    const std::string outra = (pasta / "volta").string();
    const std::string& mensagem = falha.Mensagem();
    EXPECT_TRUE(mensagem.starts_with("seguir a ligação " + (pasta / caso.ligacao).string() + ": ") ||
                (caso.ligacao == "ida" && mensagem.starts_with("seguir a ligação " + outra + ": ")))
        << mensagem;
  }
}
#endif  // _WIN32

TEST(Arquivos, CriarPastaComOsPais) {
  PastaTemporaria pasta;
  auto funda = Texto(pasta / "a/b/c/");
  Arquivos::CriarPasta(funda);
  EXPECT_TRUE(Arquivos::ExistePasta(funda));
  EXPECT_FALSE(Arquivos::ExisteArquivo(funda));
  Arquivos::CriarPasta(funda);  // existing: no failure

  auto arquivo = pasta.Escrever("arquivo", "x");
  EXPECT_TRUE(Arquivos::ExisteArquivo(Texto(arquivo)));
  EXPECT_EQ(TipoDaFalha([&] { Arquivos::CriarPasta(Texto(arquivo)); }), TipoDeFalha::FalhaDeArquivo);
  EXPECT_EQ(TipoDaFalha([&] { Arquivos::CriarPasta(Texto(arquivo / "dentro")); }), TipoDeFalha::FalhaDeArquivo);
}

#ifndef _WIN32  // Linux only: permission bits (ArquivosDoWindows checks the access list)
TEST(Arquivos, CriarPrivadoSoParaODonoESoSeNadaExistir) {
  PastaTemporaria pasta;
  auto chave = pasta / "chave.pem";
  Arquivos::CriarPrivado(Texto(chave), "segredo");
  EXPECT_EQ(LerArquivo(chave), "segredo");
  EXPECT_EQ(Permissoes(chave), fs::perms::owner_read | fs::perms::owner_write);

  EXPECT_EQ(TipoDaFalha([&] { Arquivos::CriarPrivado(Texto(chave), "outro"); }), TipoDeFalha::FalhaDeArquivo);
  EXPECT_EQ(LerArquivo(chave), "segredo");

  // A link planted at the path does not lead the secret elsewhere.
  fs::create_symlink(pasta / "alvo", pasta / "plantado.pem");
  EXPECT_EQ(TipoDaFalha([&] { Arquivos::CriarPrivado(Texto(pasta / "plantado.pem"), "segredo"); }),
            TipoDeFalha::FalhaDeArquivo);
  EXPECT_FALSE(fs::exists(pasta / "alvo"));
}
#endif  // _WIN32

#ifndef _WIN32  // Linux only: permission bits
TEST(Arquivos, TornarExecutavelParaQuemPodeLer) {
  const struct {
    fs::perms antes, depois;
  } casos[] = {
      {fs::perms(0644), fs::perms(0755)},
      {fs::perms(0600), fs::perms(0700)},
      {fs::perms(0640), fs::perms(0750)},
      {fs::perms(0755), fs::perms(0755)},
  };
  PastaTemporaria pasta;
  auto arquivo = pasta.Escrever("programa", "x");
  for (const auto& caso : casos) {
    fs::permissions(arquivo, caso.antes);
    Arquivos::TornarExecutavel(Texto(arquivo));
    EXPECT_EQ(Permissoes(arquivo), caso.depois) << static_cast<int>(caso.antes);
  }
}
#endif  // _WIN32

#ifndef _WIN32  // Linux only: running without root (ArquivosDoWindows maps the refusals there)
// Permission bits stop root only in the kernel's imagination, so these run as
// an ordinary user.
TEST(Arquivos, AcessoNegadoEOutrasFalhas) {
  PastaTemporaria pasta;
  fs::permissions(pasta.Caminho(), fs::perms::all);
  auto trancado = pasta.Escrever("trancado", "segredo");
  fs::permissions(trancado, fs::perms::none);
  fs::create_directories(pasta / "so-leitura/sub");
  pasta.Escrever("so-leitura/sub/arquivo", "x");
  fs::permissions(pasta / "so-leitura/sub", fs::perms(0777));
  fs::permissions(pasta / "so-leitura", fs::perms(0555));
  fs::create_directories(pasta / "fechada/dentro");
  fs::permissions(pasta / "fechada/dentro", fs::perms::none);
  const std::string p = pasta.Texto();

  const struct {
    const char* nome;
    std::function<void()> acao;
    TipoDeFalha tipo;
  } casos[] = {
      {"ler um arquivo 0000", [&] { Arquivos::LerTudo(p + "/trancado"); }, TipoDeFalha::AcessoNegado},
      {"abrir um Leitor 0000", [&] { Leitor leitor(p + "/trancado"); }, TipoDeFalha::AcessoNegado},
      {"gravar numa pasta só de leitura", [&] { Arquivos::GravarTudo(p + "/so-leitura/novo", "x"); },
       TipoDeFalha::AcessoNegado},
      {"Escritor numa pasta só de leitura",
       [&] { Escritor escritor(p + "/so-leitura/novo", Escritor::Modo::CriarNovo); }, TipoDeFalha::AcessoNegado},
      {"criar pasta numa pasta só de leitura", [&] { Arquivos::CriarPasta(p + "/so-leitura/x/y"); },
       TipoDeFalha::AcessoNegado},
      {"mover para uma pasta só de leitura",
       [&] { Arquivos::Mover(p + "/so-leitura/sub/arquivo", p + "/so-leitura/arquivo", true); },
       TipoDeFalha::AcessoNegado},
      // Empties the subfolder, then cannot remove it.
      {"apagar numa pasta só de leitura", [&] { Arquivos::ApagarPasta(p + "/so-leitura/sub"); },
       TipoDeFalha::AcessoNegado},
      {"enumerar uma pasta fechada", [&] { Arquivos::Enumerar(p + "/fechada"); }, TipoDeFalha::AcessoNegado},
      {"ler um arquivo que falta", [&] { Arquivos::LerTudo(p + "/falta"); }, TipoDeFalha::FalhaDeArquivo},
      {"Leitor de um arquivo que falta", [&] { Leitor leitor(p + "/falta"); }, TipoDeFalha::FalhaDeArquivo},
  };
  SemRoot([&] {
    for (const auto& caso : casos) {
      SCOPED_TRACE(caso.nome);
      EXPECT_EQ(TipoDaFalha(caso.acao), caso.tipo);
    }
  });
}
#endif  // _WIN32

}  // namespace
