#include "Nucleo/NativeRaylib.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/Processo.hpp"
#include "Plataforma/Recursos.hpp"
#include "apoio/PastaTemporaria.hpp"
#include "apoio/VariavelDeAmbiente.hpp"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// The names of what is inside a folder.
std::vector<std::string> Conteudo(const fs::path& pasta) {
  std::vector<std::string> nomes;
  for (const auto& entrada : fs::directory_iterator(pasta)) nomes.push_back(entrada.path().filename().string());
  return nomes;
}

// A miniature launcher (testes/programas/CarregaRaylib.cpp) running beside
// the test; killed when the test leaves it running.
class Launcher {
 public:
  explicit Launcher(const char* programa) {
    OpcoesDeProcesso opcoes;
    opcoes.Programa = programa;
    opcoes.Tubos = true;
    processo_ = Processo::Iniciar(opcoes);
  }
  ~Launcher() {
    if (!processo_->Terminou()) {
      processo_->MatarArvore();
      processo_->Esperar();
    }
  }
  int Id() const { return processo_->Id(); }
  // The first line it prints, once its load has ended.
  std::string Linha() {
    std::string linha;
    for (char c; processo_->Saida().Ler(&c, 1) == 1 && c != '\n';) linha += c;
    return linha;
  }
  // Ends it as a crash would, without its releasing anything.
  void Matar() {
    processo_->MatarArvore();
    processo_->Esperar();
  }
  // Ends it normally; its exit code.
  int Encerrar() {
    processo_->FecharEntrada();
    processo_->Esperar();
    return processo_->CodigoDeSaida();
  }

 private:
  std::unique_ptr<Processo> processo_;
};

// The Windows build carries no graphics library yet: what loads it is left
// out there.
#ifdef _WIN32
#define PRECISA_DA_BIBLIOTECA_GRAFICA() \
  GTEST_SKIP() << "no Windows o launcher ainda não leva a biblioteca gráfica"
#else
#define PRECISA_DA_BIBLIOTECA_GRAFICA() static_cast<void>(0)
#endif

class NativeRaylibTeste : public ::testing::Test {
 protected:
  // Lets go of the library while TMPDIR still names the test's folder.
  ~NativeRaylibTeste() override {
    try {
      NativeRaylib::Soltar();
    } catch (...) {
    }
  }

  fs::path Base() const { return temporaria_ / "Ember Loom Launcher"; }
  fs::path DoProcesso(int id) const { return Base() / std::to_string(id); }
  fs::path Minha() const { return DoProcesso(Processos::IdDoProcesso()); }

  PastaTemporaria temporaria_;

 private:
  VariavelDeAmbiente tmpdir_{kVariavelDaPastaTemporaria, temporaria_.Texto()};
};

TEST(RecursosEmbutidos, SaoOsArquivosDaCompilacao) {
  struct Caso {
    const char* nome;
    fs::path arquivo;
  } casos[] = {
#ifndef _WIN32
      {"raylib.dll", ARQUIVO_DO_RAYLIB},
#endif
      {"fontes/Cinzel-Bold.ttf", PASTA_DE_RECURSOS "/fontes/Cinzel-Bold.ttf"},
      {"fontes/Kanit-Medium.ttf", PASTA_DE_RECURSOS "/fontes/Kanit-Medium.ttf"},
      {"fontes/MPLUSRounded1c-Bold.ttf", PASTA_DE_RECURSOS "/fontes/MPLUSRounded1c-Bold.ttf"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    auto bytes = Recursos::Achar(caso.nome);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_TRUE(*bytes == LerArquivo(caso.arquivo));  // megabytes: no dump when they differ
  }
  EXPECT_FALSE(Recursos::Achar("fontes/cinzel-bold.ttf").has_value());
  EXPECT_FALSE(Recursos::Achar("raylib").has_value());
}

TEST_F(NativeRaylibTeste, EscreveCarregaServeESolta) {
  PRECISA_DA_BIBLIOTECA_GRAFICA();
  NativeRaylib::Carregar();

  const fs::path arquivo = Minha() / "raylib.dll";
  EXPECT_THAT(Conteudo(Minha()), ::testing::ElementsAre("raylib.dll"));
  // Nobody else may change either folder.
  for (const fs::path& pasta : {Base(), Minha()}) {
    EXPECT_EQ(fs::status(pasta).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none)
        << pasta;
  }
  EXPECT_TRUE(LerArquivo(arquivo) == *Recursos::Achar("raylib.dll"));

  // Served by the library written out: the executable does not link it.
  const Raylib& rl = NativeRaylib::Funcoes();
  ASSERT_NE(rl.GenImageColor, nullptr);
  Image imagem = rl.GenImageColor(3, 2, Color{10, 20, 30, 40});
  EXPECT_EQ(imagem.width, 3);
  EXPECT_EQ(imagem.height, 2);
  Color pixel = rl.GetImageColor(imagem, 2, 1);
  EXPECT_EQ(pixel.r, 10);
  EXPECT_EQ(pixel.g, 20);
  EXPECT_EQ(pixel.b, 30);
  EXPECT_EQ(pixel.a, 40);
  rl.UnloadImage(imagem);

  NativeRaylib::Soltar();
  EXPECT_EQ(NativeRaylib::Funcoes().GenImageColor, nullptr);
  EXPECT_EQ(NativeRaylib::Funcoes().InitWindow, nullptr);
  EXPECT_FALSE(fs::exists(Minha()));
  EXPECT_FALSE(fs::exists(Base()));
  EXPECT_TRUE(fs::exists(temporaria_.Caminho()));
}

TEST_F(NativeRaylibTeste, SegundaCargaNaoMudaNada) {
  PRECISA_DA_BIBLIOTECA_GRAFICA();
  NativeRaylib::Carregar();
  const fs::path arquivo = Minha() / "raylib.dll";
  const auto info = Arquivos::Info(arquivo.string());
  ASSERT_TRUE(info.has_value());
  const auto funcao = NativeRaylib::Funcoes().GenImageColor;
  // A second name for the file: a file written anew would be another one.
  fs::create_hard_link(arquivo, temporaria_ / "marca");
  // Made after the load, so only a second cleanup would remove it.
  temporaria_.Escrever("Ember Loom Launcher/999999999/raylib.dll", "sobra");

  NativeRaylib::Carregar();

  EXPECT_TRUE(fs::equivalent(arquivo, temporaria_ / "marca"));
  EXPECT_EQ(Arquivos::Info(arquivo.string())->Ticks, info->Ticks);
  EXPECT_EQ(NativeRaylib::Funcoes().GenImageColor, funcao);
  EXPECT_TRUE(fs::exists(Base() / "999999999" / "raylib.dll"));

  // The base folder stays while another folder is in it.
  NativeRaylib::Soltar();
  EXPECT_FALSE(fs::exists(Minha()));
  EXPECT_THAT(Conteudo(Base()), ::testing::ElementsAre("999999999"));
}

TEST_F(NativeRaylibTeste, LimpezaPoupaSoOsLaunchersQueRodam) {
  PRECISA_DA_BIBLIOTECA_GRAFICA();
  Launcher vivo(CARREGA_RAYLIB);
  ASSERT_EQ(vivo.Linha(), "carregado");
  Launcher morto(CARREGA_RAYLIB);
  ASSERT_EQ(morto.Linha(), "carregado");
  morto.Matar();
  ASSERT_TRUE(fs::exists(DoProcesso(morto.Id()) / "raylib.dll"));
  // Left by a launcher of long ago, and by an earlier one that had this
  // process's identifier.
  temporaria_.Escrever("Ember Loom Launcher/123456789/sub/raylib.dll", "velho");
  temporaria_.Escrever("Ember Loom Launcher/" + std::to_string(Processos::IdDoProcesso()) + "/velho", "x");

  NativeRaylib::Carregar();

  EXPECT_TRUE(fs::exists(DoProcesso(vivo.Id()) / "raylib.dll"));
  EXPECT_FALSE(fs::exists(DoProcesso(morto.Id())));
  EXPECT_FALSE(fs::exists(Base() / "123456789"));
  EXPECT_THAT(Conteudo(Minha()), ::testing::ElementsAre("raylib.dll"));

  NativeRaylib::Soltar();
  EXPECT_THAT(Conteudo(Base()), ::testing::ElementsAre(std::to_string(vivo.Id())));

  // Once it has ended, even normally without releasing, its folder is a leftover.
  EXPECT_EQ(vivo.Encerrar(), 0);
  NativeRaylib::Carregar();
  EXPECT_THAT(Conteudo(Base()), ::testing::ElementsAre(std::to_string(Processos::IdDoProcesso())));
  NativeRaylib::Soltar();
  EXPECT_FALSE(fs::exists(Base()));
}

// In a folder that another user can change the library could be swapped
// between its writing and its loading: nothing is cleaned, written or loaded.
TEST_F(NativeRaylibTeste, PastaQueOutroUsuarioPodeMudarERecusada) {
  PRECISA_DA_BIBLIOTECA_GRAFICA();
  const fs::path alvo = temporaria_ / "alvo";
  struct Caso {
    std::string nome;
    std::function<bool()> preparar;  // false: impossible here
    bool aceita;
  };
  const std::vector<Caso> casos = {
      {"uma ligação para uma pasta",
       [&] {
         fs::create_directories(alvo / "123456789");
         fs::create_directory_symlink(alvo, Base());
         return true;
       },
       false},
      {"outros podem escrever nela",
       [&] {
         fs::create_directories(Base() / "123456789");
         fs::permissions(Base(), fs::perms::all);
         return true;
       },
       false},
      {"de outro usuário",
       [&] {
         fs::create_directories(Base() / "123456789");
         OpcoesDeProcesso chown;
         chown.Programa = "/bin/chown";
         chown.Argumentos = {"65534:65534", Base().string()};
         auto processo = Processo::Iniciar(chown);
         processo->Esperar();
         return processo->CodigoDeSaida() == 0;  // only root can give it away
       },
       false},
      {"só do usuário, mas legível por outros",
       [&] {
         fs::create_directories(Base() / "123456789");
         fs::permissions(Base(), fs::perms(0755));
         return true;
       },
       true},
  };
  bool pulou = false;
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    fs::remove_all(Base());
    if (!caso.preparar()) {
      pulou = true;
      continue;
    }
    if (caso.aceita) {
      NativeRaylib::Carregar();
      EXPECT_THAT(Conteudo(Base()), ::testing::ElementsAre(std::to_string(Processos::IdDoProcesso())));
      NativeRaylib::Soltar();
      continue;
    }
    try {
      NativeRaylib::Carregar();
      ADD_FAILURE() << "carregou";
    } catch (const Falha& falha) {
      EXPECT_EQ(falha.Tipo(), TipoDeFalha::AcessoNegado) << falha.Mensagem();
      EXPECT_THAT(falha.Mensagem(), HasSubstr(Base().string()));
    }
    EXPECT_EQ(NativeRaylib::Funcoes().InitWindow, nullptr);
    // Not cleaned, and nothing of this process in it.
    EXPECT_THAT(Conteudo(Base()), ::testing::ElementsAre("123456789"));
  }
  fs::remove_all(Base());
  if (pulou) GTEST_SKIP() << "sem root não há como dar uma pasta a outro usuário";
}

TEST_F(NativeRaylibTeste, SemORecursoFalhaEDeixaAPastaVazia) {
  Launcher sem(CARREGA_RAYLIB_SEM_RECURSOS);
  EXPECT_EQ(sem.Linha(), "Outra: o raylib.dll não está dentro do launcher");
  EXPECT_EQ(sem.Encerrar(), 3);
  ASSERT_TRUE(fs::is_directory(DoProcesso(sem.Id())));
  EXPECT_TRUE(fs::is_empty(DoProcesso(sem.Id())));
}

// Replaces the embedded library for one test and puts the real one back.
class OutraBiblioteca {
 public:
  explicit OutraBiblioteca(std::string bytes) : original_(*Recursos::Achar("raylib.dll")), bytes_(std::move(bytes)) {
    Recursos::Registrar("raylib.dll", bytes_);
  }
  ~OutraBiblioteca() { Recursos::Registrar("raylib.dll", original_); }

 private:
  std::string_view original_;
  std::string bytes_;
};

TEST_F(NativeRaylibTeste, BibliotecaRecusadaNaoCarregaNada) {
  PRECISA_DA_BIBLIOTECA_GRAFICA();
  struct Caso {
    const char* nome;
    std::string bytes;
    const char* mensagem;
  } casos[] = {
      {"não é uma biblioteca", "isto não é uma biblioteca", "raylib.dll"},
      {"faltam funções", LerArquivo(RAYLIB_INCOMPLETO), "falta a função WindowShouldClose"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    {
      OutraBiblioteca outra(caso.bytes);
      try {
        NativeRaylib::Carregar();
        ADD_FAILURE() << "carregou";
      } catch (const Falha& falha) {
        EXPECT_TRUE(falha.EhDe(TipoDeFalha::FalhaDeArquivo)) << NomeDoTipo(falha.Tipo());
        EXPECT_THAT(falha.Mensagem(), HasSubstr(caso.mensagem));
      }
      EXPECT_EQ(NativeRaylib::Funcoes().InitWindow, nullptr);
    }
    // Nothing half-loaded stands in the way of the real library.
    NativeRaylib::Carregar();
    EXPECT_NE(NativeRaylib::Funcoes().MeasureTextEx, nullptr);
    NativeRaylib::Soltar();
    EXPECT_FALSE(fs::exists(Base()));
  }
}

TEST_F(NativeRaylibTeste, SoltarSemCargaNaoFazNada) {
  temporaria_.Escrever("Ember Loom Launcher/" + std::to_string(Processos::IdDoProcesso()) + "/x", "x");
  temporaria_.Escrever("Ember Loom Launcher/123456789/raylib.dll", "y");
  NativeRaylib::Soltar();
  EXPECT_TRUE(fs::exists(Minha() / "x"));
  EXPECT_TRUE(fs::exists(Base() / "123456789" / "raylib.dll"));
}

}  // namespace
