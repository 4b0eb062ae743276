#include "Atualizacao/Curl.hpp"

#include <curl/curl.h>

#include <mutex>

namespace Curl {

void Iniciar() {
  static std::once_flag feito;
  std::call_once(feito, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void Preparar(CURL* curl) {
  // Elsewhere the TLS library already reads the system's store, and the
  // option changes nothing.
  curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
}

}  // namespace Curl
