#include "Plataforma/TravaNomeada.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "Plataforma/Caminhos.hpp"
#include "Plataforma/FalhaDoSistema.hpp"
#include "Plataforma/Pastas.hpp"

TravaNomeada::TravaNomeada(std::string_view nome) {
  std::string arquivo(nome);
  std::replace(arquivo.begin(), arquivo.end(), '\\', '-');
  std::replace(arquivo.begin(), arquivo.end(), '/', '-');
  if (arquivo.empty() || arquivo == "." || arquivo == "..") {
    throw Falha(TipoDeFalha::Outra, "nome de trava inválido: " + std::string(nome));
  }
  caminho_ = Caminhos::Juntar(Pastas::DeExecucao(), arquivo);
  do {
    fd_ = open(caminho_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) FalhaDoSistema("abrir a trava " + caminho_);
}

TravaNomeada::~TravaNomeada() {
  // Closing the only descriptor of the open file drops the lock with it.
  if (fd_ >= 0) close(fd_);
}

bool TravaNomeada::Tentar(std::chrono::milliseconds espera) {
  using Relogio = std::chrono::steady_clock;
  if (tenho_) return true;
  auto ate = Relogio::now() + espera;
  for (;;) {
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      tenho_ = true;
      return true;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) FalhaDoSistema("travar " + caminho_);
    auto resta = ate - Relogio::now();
    if (resta <= Relogio::duration::zero()) return false;
    std::this_thread::sleep_for(std::min<Relogio::duration>(resta, std::chrono::milliseconds(50)));
  }
}

void TravaNomeada::Soltar() {
  if (!tenho_) return;
  if (flock(fd_, LOCK_UN) != 0) FalhaDoSistema("soltar " + caminho_);
  tenho_ = false;
}
