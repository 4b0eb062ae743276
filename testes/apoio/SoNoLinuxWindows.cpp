// The test helpers that change what a whole process is (a forked child, a
// user without root, a mount table or system-call filter of its own) have no
// counterpart here: each skips the calling test and says why. Like their
// Linux versions, a skip returns only from the helper.
#include <gtest/gtest.h>

#include "apoio/DiscoPequeno.hpp"
#include "apoio/NoFilho.hpp"
#include "apoio/SemApagarArquivos.hpp"
#include "apoio/SemRoot.hpp"
#include "apoio/SemTrocaAtomica.hpp"

void NoFilho(const std::function<std::optional<std::string>()>&, const std::function<void()>&) {
  GTEST_SKIP() << "só no Linux: o caso roda num processo filho criado por fork";
}

void SemRoot(const std::function<void()>&) {
  GTEST_SKIP() << "só no Linux: sob o Wine os arquivos não têm controle de acesso, nada é recusado";
}

void DiscoPequeno(const std::string&, int64_t, const std::function<void()>&) {
  GTEST_SKIP() << "só no Linux: o disco cheio é um tmpfs pequeno montado num processo filho";
}

void SemTrocaAtomica(const std::function<void()>&) {
  GTEST_SKIP() << "só no Linux: a recusa vem de um filtro de chamadas do sistema num processo filho";
}

void SemApagarArquivos(const std::function<void()>&) {
  GTEST_SKIP() << "só no Linux: a recusa vem de um filtro de chamadas do sistema num processo filho";
}
