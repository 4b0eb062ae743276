#include "Plataforma/Encerramento.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ENCERRAMENTO_COM_SANITIZADOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ENCERRAMENTO_COM_SANITIZADOR 1
#endif
#if defined(ENCERRAMENTO_COM_SANITIZADOR) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define ENCERRAMENTO_CONFERE_VAZAMENTOS 1
#endif

namespace Encerramento {

void Sair(int codigo) {
  std::cout.flush();
  std::cerr.flush();
  std::clog.flush();
  std::fflush(nullptr);
#if defined(ENCERRAMENTO_CONFERE_VAZAMENTOS)
  // The leak check normally runs after the static destructors; the threads
  // still running count as holders of what they point at, as they would there.
  __lsan_do_leak_check();
#endif
  std::_Exit(codigo);
}

}  // namespace Encerramento
