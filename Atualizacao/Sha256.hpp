// SHA-256, one-shot and incremental, written as the system's one hash text:
// exactly 64 lower-case hexadecimal digits. One object per thread at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Adds bytes to the hash; the constructor and this throw
  // std::runtime_error when the library fails.
  void Somar(const char* bytes, size_t n);
  void Somar(std::string_view bytes) { Somar(bytes.data(), bytes.size()); }
  // Finishes the hash: 64 lower-case hexadecimal digits. The object is then
  // ready for a new hash.
  std::string Hex();
  // The 32 raw bytes of the digest; the object is then ready for a new hash.
  std::string Bruto();

  static std::string De(std::string_view bytes);

 private:
  void* contexto_;
};

// Lower-case hexadecimal text of any bytes.
std::string Hexadecimal(std::string_view bytes);
