// The signature check: a signature file and a key text from anywhere, over
// any manifest bytes. Input: one byte with the signature file's length, one
// with the key text's length (0: the test key), the signature, the key, then
// the signed bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Atualizacao/Assinatura.hpp"
#include "fuzz/Exigir.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  if (tamanho < 2) return 0;
  std::string_view resto(reinterpret_cast<const char*>(dados) + 2, tamanho - 2);
  auto tomar = [&resto](size_t n) {
    std::string_view parte = resto.substr(0, std::min(n, resto.size()));
    resto.remove_prefix(parte.size());
    return parte;
  };
  const std::string_view assinatura = tomar(dados[0]);
  const std::string_view chave = dados[1] == 0 ? std::string_view(CHAVE_DE_TESTE) : tomar(dados[1]);
  const std::string_view manifesto = resto;

  if (Assinatura::Confere(manifesto, assinatura, chave)) {
    Exigir(assinatura.size() <= 200, "só confere uma assinatura de até 200 bytes");
  }
  // This build has no built-in keys: nothing verifies.
  Exigir(!Assinatura::Confere(manifesto, assinatura), "sem chaves embutidas nada confere");
  return 0;
}
