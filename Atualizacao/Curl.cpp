/*
 * Callers racing the first one wait in call_once until curl_global_init returns.
 */
#include "Atualizacao/Curl.hpp"

#include <curl/curl.h>

#include <mutex>

namespace Curl {

void Iniciar() {
  static std::once_flag feito;
  std::call_once(feito, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace Curl
