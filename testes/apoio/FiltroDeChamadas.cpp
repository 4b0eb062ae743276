/*
 * Joins a fixed opening to the caller's rules as one BPF program and installs it, returning
 * nullopt once it is in force.
 */
#include "apoio/FiltroDeChamadas.hpp"

#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

std::optional<std::string> PorFiltroDeChamadas(const std::vector<sock_filter>& regras, std::string_view recusa) {
  // Calls of another architecture have other numbers: they all run.
  std::vector<sock_filter> filtro = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  // BPF jumps are relative, so `regras` work unchanged after the four opening instructions.
  filtro.insert(filtro.end(), regras.begin(), regras.end());
  sock_fprog programa{static_cast<unsigned short>(filtro.size()), filtro.data()};
  // Without privileges the kernel takes a filter only once no_new_privs is set, so that goes
  // first.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &programa) != 0)
    return "o sistema não aceitou o filtro que recusa " + std::string(recusa) + ": " + std::strerror(errno);
  return std::nullopt;
}
