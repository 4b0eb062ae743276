#include "Atualizacao/Sha256.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace {

const EVP_MD* Algoritmo() {
  // Fetched once: an explicit fetch avoids a look-up on every new hash.
  static const EVP_MD* md = [] {
    const EVP_MD* buscado = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return buscado ? buscado : EVP_sha256();
  }();
  return md;
}

EVP_MD_CTX* Ctx(void* p) { return static_cast<EVP_MD_CTX*>(p); }

}  // namespace

Sha256::Sha256() : contexto_(EVP_MD_CTX_new()) {
  if (!contexto_) throw std::runtime_error("SHA-256 indisponível");
  if (EVP_DigestInit_ex(Ctx(contexto_), Algoritmo(), nullptr) != 1) {
    // No destructor runs for an object whose constructor throws.
    EVP_MD_CTX_free(Ctx(contexto_));
    throw std::runtime_error("SHA-256 indisponível");
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(Ctx(contexto_)); }

void Sha256::Somar(const char* bytes, size_t n) {
  // A lost block would give a wrong hash that looks like a right one.
  if (n > 0 && EVP_DigestUpdate(Ctx(contexto_), bytes, n) != 1)
    throw std::runtime_error("SHA-256 falhou ao somar um bloco");
}

std::string Sha256::Bruto() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(Ctx(contexto_), digest, &n);
  EVP_DigestInit_ex(Ctx(contexto_), Algoritmo(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), n);
}

std::string Sha256::Hex() { return Hexadecimal(Bruto()); }

std::string Sha256::De(std::string_view bytes) {
  Sha256 sha;
  sha.Somar(bytes);
  return sha.Hex();
}

std::string Hexadecimal(std::string_view bytes) {
  static constexpr char kDigitos[] = "0123456789abcdef";
  std::string texto(bytes.size() * 2, '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    texto[2 * i] = kDigitos[b >> 4];
    texto[2 * i + 1] = kDigitos[b & 15];
  }
  return texto;
}
