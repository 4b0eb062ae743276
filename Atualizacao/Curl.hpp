// The HTTP client library's one-time set-up, shared by everything that makes
// requests (the download source, the server poller). Safe on any thread.
#pragma once

namespace Curl {

// Initialises the library once per process; later calls do nothing.
void Iniciar();

}  // namespace Curl
