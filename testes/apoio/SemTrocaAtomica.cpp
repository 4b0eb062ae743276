#include "apoio/SemTrocaAtomica.hpp"

#include <fcntl.h>  // AT_FDCWD
#include <linux/fs.h>  // RENAME_EXCHANGE
#include <linux/seccomp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>

#include "apoio/FiltroDeChamadas.hpp"
#include "apoio/NoFilho.hpp"

namespace {

std::optional<std::string> RecusarTroca() {
#if defined(__x86_64__)
  // renameat2 with RENAME_EXCHANGE among its flags answers EINVAL; all else runs.
  std::optional<std::string> motivo = PorFiltroDeChamadas(
      {
          BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 3),
          BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[4])),  // flags, low half
          BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, RENAME_EXCHANGE, 0, 1),
          BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EINVAL & SECCOMP_RET_DATA)),
          BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      },
      "trocar");
  if (motivo) return motivo;
  // The filter must really be in the way: without it missing names give ENOENT.
  if (syscall(__NR_renameat2, AT_FDCWD, "/sem-troca/a", AT_FDCWD, "/sem-troca/b", RENAME_EXCHANGE) == 0 ||
      errno != EINVAL)
    return std::string("o filtro não recusou trocar");
  return std::nullopt;
#else
  return std::string("recusar trocar só está feito para Linux x86-64");
#endif
}

}  // namespace

void SemTrocaAtomica(const std::function<void()>& corpo) { NoFilho(RecusarTroca, corpo); }
