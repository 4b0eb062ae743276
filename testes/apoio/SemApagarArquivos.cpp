#include "apoio/SemApagarArquivos.hpp"

#include <fcntl.h>  // AT_REMOVEDIR
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

#include "apoio/NoFilho.hpp"

namespace {

std::optional<std::string> RecusarApagar() {
#if defined(__x86_64__)
  // unlink, and unlinkat without AT_REMOVEDIR, answer EACCES; all else runs.
  sock_filter filtro[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_unlink, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_unlinkat, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),  // flags, low half
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, AT_REMOVEDIR, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog programa{static_cast<unsigned short>(sizeof filtro / sizeof filtro[0]), filtro};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &programa) != 0)
    return std::string("o sistema não aceitou o filtro que recusa apagar: ") + std::strerror(errno);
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
