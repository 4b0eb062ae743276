/*
 * Prepares the child before `corpo` runs: it takes its own mount table, cuts propagation, then
 * mounts a tmpfs, in that order, and the first step that fails returns its reason instead of
 * nullopt.
 */
#include "apoio/DiscoPequeno.hpp"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "apoio/NoFilho.hpp"

void DiscoPequeno(const std::string& pasta, int64_t bytes, const std::function<void()>& corpo) {
  NoFilho(
      [&]() -> std::optional<std::string> {
        auto motivo = [](const char* passo) { return std::string(passo) + ": " + std::strerror(errno); };
        if (unshare(CLONE_NEWNS) != 0) return motivo("não deu para ter uma tabela de montagens própria");
        // Nothing mounted here may reach the test's own mount table.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return motivo("mount --make-rprivate /");
        // tmpfs reads size=0 as no limit, so `bytes` must be above zero for the disk to fill.
        const std::string opcoes = "size=" + std::to_string(bytes) + ",mode=0777";
        if (mount("disco-pequeno", pasta.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, opcoes.c_str()) != 0)
          return motivo("não deu para montar um disco pequeno");
        return std::nullopt;
      },
      corpo);
}
