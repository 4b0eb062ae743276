/*
 * Runs the body directly for an ordinary user, and for root hands NoFilho a step that drops the
 * privileges ahead of it.
 */
#include "apoio/SemRoot.hpp"

#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "apoio/NoFilho.hpp"

namespace {

constexpr uid_t kNinguem = 65534;

}  // namespace

void SemRoot(const std::function<void()>& corpo) {
  if (geteuid() != 0) {
    corpo();
    return;
  }
  NoFilho(
      []() -> std::optional<std::string> {
        // The user changes last: once setuid succeeds, the process may no longer change its
        // groups.
        if (setgroups(0, nullptr) != 0 || setgid(kNinguem) != 0 || setuid(kNinguem) != 0)
          return std::string("não deu para deixar de ser root: ") + std::strerror(errno);
        return std::nullopt;
      },
      corpo);
}
