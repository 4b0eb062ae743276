#include "Plataforma/Permissoes.hpp"

namespace Permissoes {

// Whether a file can be run is its name's business here, not a mode's: the
// new file stays as it was made.
void Herdar(const std::string& novo, const std::string& atual, std::string_view inicio) {}

}  // namespace Permissoes
