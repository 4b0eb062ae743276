#include "apoio/NoFilho.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

constexpr int kPulou = 77;  // the child could not make its change

// What the child sends back: records of kind, file, line and message, each
// field ended by a NUL byte.
void Mandar(int fd, char tipo, const std::string& arquivo, int linha, const std::string& mensagem) {
  std::string registro(1, tipo);
  // Appended as a char: the literal "\0" would count as an empty string and add nothing.
  registro += '\0';
  registro += arquivo;
  registro += '\0';
  registro += std::to_string(linha);
  registro += '\0';
  registro += mensagem;
  registro += '\0';
  const char* p = registro.data();
  size_t n = registro.size();
  while (n > 0) {
    ssize_t escritos = write(fd, p, n);
    if (escritos < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += escritos;
    n -= static_cast<size_t>(escritos);
  }
}

[[noreturn]] void RodarNoFilho(int fd, const std::function<std::optional<std::string>()>& preparar,
                              const std::function<void()>& corpo) {
  if (std::optional<std::string> motivo = preparar()) {
    Mandar(fd, 'S', "", 0, *motivo);
    // `_exit` leaves out the exit handlers and static destructors that the child inherited from
    // the test process.
    _exit(kPulou);
  }
  bool falhou = false;
  {
    testing::TestPartResultArray resultados;
    {
      testing::ScopedFakeTestPartResultReporter captura(
          testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &resultados);
      // Nothing may unwind past this point, or the child would go on running its copy of the test
      // program.
      try {
        corpo();
      } catch (const std::exception& e) {
        Mandar(fd, 'F', "", 0, std::string("exceção no processo filho: ") + e.what());
        falhou = true;
      } catch (...) {
        Mandar(fd, 'F', "", 0, "exceção desconhecida no processo filho");
        falhou = true;
      }
    }
    for (int i = 0; i < resultados.size(); ++i) {
      const auto& r = resultados.GetTestPartResult(i);
      if (r.skipped()) {
        Mandar(fd, 'S', r.file_name() ? r.file_name() : "", r.line_number(), r.message());
      } else if (r.failed()) {
        Mandar(fd, 'F', r.file_name() ? r.file_name() : "", r.line_number(), r.message());
        falhou = true;
      }
    }
  }
  _exit(falhou ? 1 : 0);
}

}  // namespace

void NoFilho(const std::function<std::optional<std::string>()>& preparar, const std::function<void()>& corpo) {
  int tubo[2];
  // Close-on-exec keeps programs started meanwhile from inheriting the write end, which would hold
  // back the end of file the parent waits for.
  if (pipe2(tubo, O_CLOEXEC) != 0) {
    FAIL() << "pipe2: " << std::strerror(errno);
  }
  pid_t filho = fork();
  if (filho < 0) {
    close(tubo[0]);
    close(tubo[1]);
    FAIL() << "fork: " << std::strerror(errno);
  }
  if (filho == 0) {
    close(tubo[0]);
    RodarNoFilho(tubo[1], preparar, corpo);
  }
  // The parent's own copy of the write end must go too, or the read loop would never see the end.
  close(tubo[1]);
  std::string recebido;
  char bloco[4096];
  // Reading comes before `waitpid`: a child with more to say than the pipe holds would block in
  // `write` and never exit.
  for (;;) {
    ssize_t n = read(tubo[0], bloco, sizeof bloco);
    if (n > 0) {
      recebido.append(bloco, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(tubo[0]);
  int estado = 0;
  while (waitpid(filho, &estado, 0) < 0 && errno == EINTR) {
  }

  std::vector<std::string> campos;
  for (size_t inicio = 0; inicio < recebido.size();) {
    size_t fim = recebido.find('\0', inicio);
    if (fim == std::string::npos) fim = recebido.size();
    campos.push_back(recebido.substr(inicio, fim - inicio));
    inicio = fim + 1;
  }
  bool pulou = false, falhas = false;
  std::string motivo;
  // Only whole records count. If a child dies while writing and leaves 6 fields, the first 4 are
  // replayed and the other 2 dropped.
  for (size_t i = 0; i + 4 <= campos.size(); i += 4) {
    const std::string& tipo = campos[i];
    const std::string& arquivo = campos[i + 1];
    const std::string& mensagem = campos[i + 3];
    if (tipo == "S") {
      pulou = true;
      motivo = mensagem;
      continue;
    }
    falhas = true;
    if (arquivo.empty()) {
      ADD_FAILURE() << mensagem;
    } else {
      ADD_FAILURE_AT(arquivo.c_str(), std::atoi(campos[i + 2].c_str())) << mensagem;
    }
  }
  if (WIFSIGNALED(estado)) {
    ADD_FAILURE() << "o processo filho morreu com o sinal " << WTERMSIG(estado);
  } else if (WIFEXITED(estado) && WEXITSTATUS(estado) != 0 && WEXITSTATUS(estado) != kPulou && !falhas) {
    ADD_FAILURE() << "o processo filho saiu com " << WEXITSTATUS(estado);
  }
  // Comes last because it returns from the function; failures found above are already recorded.
  if (pulou) GTEST_SKIP() << motivo;
}

void EmVariosProcessos(int quantos, const std::function<void(int)>& corpo) {
  std::vector<pid_t> filhos;
  for (int i = 1; i < quantos; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      corpo(i);
      _exit(0);
    }
    filhos.push_back(pid);
  }
  corpo(0);
  for (pid_t pid : filhos) waitpid(pid, nullptr, 0);
}
