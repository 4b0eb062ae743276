#include "apoio/SemApagarArquivos.hpp"

#include <fcntl.h>  // AT_REMOVEDIR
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

std::optional<std::string> RecusarApagar() {
#if defined(__x86_64__)
  // unlink, and unlinkat without AT_REMOVEDIR, answer EACCES; all else runs.
  std::optional<std::string> motivo = PorFiltroDeChamadas(
      {
          BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_unlink, 3, 0),
          BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_unlinkat, 0, 3),
          BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),  // flags, low half
          BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, AT_REMOVEDIR, 1, 0),
          BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA)),
          BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      },
      "apagar");
  if (motivo) return motivo;
  // The filter must really be in the way, or the test would prove nothing:
  // without it a missing file gives ENOENT.
  if (unlink("/sem-apagar/nao-existe") == 0 || errno != EACCES) return std::string("o filtro não recusou apagar");
  return std::nullopt;
#else
  return std::string("recusar apagar só está feito para Linux x86-64");
#endif
}

}  // namespace

void SemApagarArquivos(const std::function<void()>& corpo) { NoFilho(RecusarApagar, corpo); }
