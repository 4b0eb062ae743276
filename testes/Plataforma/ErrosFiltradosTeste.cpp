// Lines kept off standard error: this process's standard error goes to a file
// for each test, so that what came through can be read back whole.
#include "Plataforma/ErrosFiltrados.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <cstdio>
#include <iostream>

#include "Plataforma/Processo.hpp"
#include "apoio/PastaTemporaria.hpp"

namespace {

// Standard error into a file while the object lives.
class ErrosNoArquivo {
 public:
  explicit ErrosNoArquivo(const std::filesystem::path& arquivo) : arquivo_(arquivo) {
    std::fflush(stderr);
    antes_ = dup(STDERR_FILENO);
    const int fd = open(arquivo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~ErrosNoArquivo() { Devolver(); }
  std::string Devolver() {
    if (antes_ >= 0) {
      std::fflush(stderr);
      dup2(antes_, STDERR_FILENO);
      close(antes_);
      antes_ = -1;
    }
    return LerArquivo(arquivo_);
  }

 private:
  std::filesystem::path arquivo_;
  int antes_ = -1;
};

void Escrever(const std::string& texto) {
  ASSERT_EQ(write(STDERR_FILENO, texto.data(), texto.size()), static_cast<ssize_t>(texto.size()));
}

}  // namespace

TEST(ErrosFiltrados, TiraSoAsLinhasDitasEPassaOResto) {
  PastaTemporaria pasta;
  ErrosNoArquivo erros(pasta / "erros.txt");
  const std::string longa(100'000, 'x');
  {
    ErrosFiltrados filtro({"Can't open /dev/input/", "outra"});
    std::fprintf(stderr, "Can't open /dev/input/\n");
    Escrever("um aviso de verdade\n");
    Escrever("Can't open /dev/input/ e mais\n");  // only whole lines go
    Escrever("  outra\n");
    Escrever("out");
    Escrever("ra\n");  // a line written in pieces is still the line
    std::cerr << "pelo fluxo da biblioteca padrão\n";
    Escrever(longa + "\n");  // longer than the pipe holds
    Escrever("Can't open /dev/input/\n");
    Escrever("sem fim de linha");
  }
  Escrever("depois\n");
  EXPECT_EQ(erros.Devolver(), "um aviso de verdade\nCan't open /dev/input/ e mais\n  outra\n"
                              "pelo fluxo da biblioteca padrão\n" +
                                  longa + "\nsem fim de linhadepois\n");
}

// A child started meanwhile keeps a copy of standard error: the end of the
// filter does not wait for it.
TEST(ErrosFiltrados, NaoEsperaOFilhoQueGuardaASaida) {
  PastaTemporaria pasta;
  ErrosNoArquivo erros(pasta / "erros.txt");
  std::unique_ptr<Processo> filho;
  {
    ErrosFiltrados filtro({});
    OpcoesDeProcesso opcoes;
    opcoes.Programa = "/bin/sleep";
    opcoes.Argumentos = {"600"};
    filho = Processo::Iniciar(opcoes);
    Escrever("antes do fim\n");
  }
  // Still running: the filter's end did not wait for the child to go.
  EXPECT_FALSE(filho->Esperar(std::chrono::milliseconds(0)));
  filho->MatarArvore();
  filho->Esperar();
  EXPECT_EQ(erros.Devolver(), "antes do fim\n");
}
