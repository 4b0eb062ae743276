// The HTTP client library's one-time set-up, shared by everything that makes
// requests (the download source, the server poller). Safe on any thread.
#pragma once

#include <curl/curl.h>

namespace Curl {

// Initialises the library once per process; later calls do nothing.
void Iniciar();

// What every request handle is set to: HTTPS trusts the system's own
// certificate store where the TLS library keeps a store of its own apart
// from it (Windows).
void Preparar(CURL* curl);

}  // namespace Curl
