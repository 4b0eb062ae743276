#include "Plataforma/TravaNomeada.hpp"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>

#include "Plataforma/FalhaDoSistema.hpp"
#include "Plataforma/Largo.hpp"

namespace {

// A thread that owns a mutex may take it again at will, so the system alone
// would let a second object of this process in: the names that objects of
// this process hold are kept here too.
std::mutex trava;
std::set<std::string> tomadas;

bool Tomada(const std::string& nome) {
  std::lock_guard guarda(trava);
  return tomadas.contains(nome);
}

}  // namespace

TravaNomeada::TravaNomeada(std::string_view nome) : caminho_(nome) {
  if (caminho_.empty()) throw Falha(TipoDeFalha::Outra, "nome de trava inválido: " + caminho_);
  // Not owned at first; a handle of this kind is not inherited by children.
  mutex_ = CreateMutexW(nullptr, FALSE, Largo::DeUtf8(caminho_).c_str());
  if (!mutex_) FalhaDoWindows("abrir a trava " + caminho_);
}

TravaNomeada::~TravaNomeada() {
  try {
    Soltar();
  } catch (const Falha&) {
  }
  // Closing the last handle of this process while it still owns the mutex
  // would leave it abandoned: the next one takes it even so.
  CloseHandle(mutex_);
}

bool TravaNomeada::Tentar(std::chrono::milliseconds espera) {
  using Relogio = std::chrono::steady_clock;
  if (tenho_) return true;
  const auto ate = Relogio::now() + espera;
  for (;;) {
    const auto resta = std::max(std::chrono::ceil<std::chrono::milliseconds>(ate - Relogio::now()),
                                std::chrono::milliseconds(0));
    if (Tomada(caminho_)) {
      // Held by another object of this process, which lets go on its own
      // thread if at all.
      if (resta.count() == 0) return false;
      std::this_thread::sleep_for(std::min(resta, std::chrono::milliseconds(50)));
      continue;
    }
    const DWORD ms = static_cast<DWORD>(std::min<int64_t>(resta.count(), 60'000));
    const DWORD resultado = WaitForSingleObject(mutex_, ms);
    if (resultado == WAIT_OBJECT_0 || resultado == WAIT_ABANDONED) {
      // An abandoned mutex is ours now: its holder died without letting go.
      std::lock_guard guarda(trava);
      tomadas.insert(caminho_);
      tenho_ = true;
      return true;
    }
    if (resultado == WAIT_FAILED) FalhaDoWindows("travar " + caminho_);
    if (Relogio::now() >= ate) return false;
  }
}

void TravaNomeada::Soltar() {
  if (!tenho_) return;
  {
    std::lock_guard guarda(trava);
    tomadas.erase(caminho_);
  }
  tenho_ = false;
  if (!ReleaseMutex(mutex_)) FalhaDoWindows("soltar " + caminho_);
}
