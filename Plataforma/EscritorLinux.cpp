#include "Plataforma/Escritor.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "Plataforma/DescritoresLinux.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/FalhaDoSistema.hpp"

using namespace Descritores;

Escritor::Escritor(const std::string& caminho, Modo modo, bool exclusivo, size_t buffer)
    : caminho_(caminho),
      buffer_(buffer > 0 ? std::make_unique_for_overwrite<char[]>(buffer) : nullptr),
      capacidade_(buffer) {
  switch (modo) {
    // O_EXCL refuses whatever stands at the name, a link included.
    case Modo::CriarNovo: fd_ = Abrir(caminho, O_WRONLY | O_CREAT | O_EXCL, 0666); break;
    case Modo::CriarOuTruncar: fd_ = AbrirParaGravar(caminho, 0, 0666); break;
    case Modo::Acrescentar: fd_ = AbrirParaGravar(caminho, O_APPEND, 0666); break;
    case Modo::AcrescentarAoProprio: fd_ = AbrirDoUsuario(caminho, 0666); break;
  }
  try {
    // With the lock, emptying waits until it is held (below): a refused second
    // opener must leave the first one's bytes alone.
    if (modo == Modo::CriarOuTruncar && !exclusivo) EsvaziarArquivo(static_cast<int>(fd_), caminho);
    if (exclusivo) {
      int resposta;
      do {
        resposta = flock(static_cast<int>(fd_), LOCK_EX | LOCK_NB);
      } while (resposta != 0 && errno == EINTR);
      if (resposta != 0) {
        if (errno == EWOULDBLOCK) {
          throw Falha(TipoDeFalha::FalhaDeArquivo,
                      "abrir " + caminho + ": o arquivo já está aberto por outro escritor");
        }
        FalhaDoSistema("travar " + caminho);
      }
      if (modo == Modo::CriarOuTruncar) EsvaziarArquivo(static_cast<int>(fd_), caminho);
    }
  } catch (...) {
    FecharEmSilencio(fd_);
    fd_ = kNenhum;
    throw;
  }
}
