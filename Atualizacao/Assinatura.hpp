// Assinatura: the manifest signatures, both sides.
//
// A manifest is accepted only with a detached signature: ECDSA over P-256
// with SHA-256 of the exact bytes, stored as the padded base64 of the 64-byte
// r||s value (never the DER form). The launcher checks it against the public
// keys built into it; the publisher keeps the private key in a PEM file and
// signs with it.
//
// Verification never throws: anything wrong with the signature or the key is
// a false. All operations are static, keep no state and may be called from
// any thread; one `ChavePrivada` is used by one thread at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct evp_pkey_st;

class Assinatura {
 public:
  // An ECDSA private key, owned: released when the object goes away.
  class ChavePrivada {
   public:
    ChavePrivada() = default;
    // Takes ownership of `chave`.
    explicit ChavePrivada(evp_pkey_st* chave) : chave_(chave) {}
    ~ChavePrivada();
    ChavePrivada(ChavePrivada&& outra) noexcept : chave_(outra.chave_) { outra.chave_ = nullptr; }
    ChavePrivada& operator=(ChavePrivada&& outra) noexcept;
    ChavePrivada(const ChavePrivada&) = delete;
    ChavePrivada& operator=(const ChavePrivada&) = delete;

    evp_pkey_st* Obj() const { return chave_; }

   private:
    evp_pkey_st* chave_ = nullptr;
  };

  // The built-in public keys: base64 of the DER SubjectPublicKeyInfo of a
  // P-256 key, or empty for an empty slot.
  static std::string_view Atual();
  static std::string_view Proxima();
  // The test key: set only in test builds, empty in every other build.
  static std::string_view Teste();
  // Atual, then Proxima, then (test builds only) Teste.
  static std::vector<std::string_view> Aceitas();

  // True when `assinatura` (the signature file's bytes) verifies `dados`
  // under one of `Aceitas`, tried in order.
  static bool Confere(std::string_view dados, std::string_view assinatura);
  // True when `assinatura` verifies `dados` under that one base64 key text,
  // which must hold a P-256 key (a key on any other curve verifies nothing).
  static bool Confere(std::string_view dados, std::string_view assinatura, std::string_view chave);
  // Like the two-argument `Confere`, but only under Atual and Proxima.
  static bool ConfereProducao(std::string_view dados, std::string_view assinatura);

  // The base64 text of the DER SubjectPublicKeyInfo of the key's public half.
  static std::string ChavePublica(const ChavePrivada& chave);
  // True when the key's public half is one of `Aceitas`.
  static bool Aceita(const ChavePrivada& chave);
  // The content of a signature file for `dados`: 88 ASCII characters.
  // Raises a Falha when the key cannot sign.
  static std::string Assinar(const ChavePrivada& chave, std::string_view dados);

  // The key held in the PEM file at `caminho`, creating the file (owner-only)
  // with a new P-256 key first when none exists; `criada` tells whether this
  // call created it. An existing file is never written. Raises the platform's
  // file failures, a Falha when the file holds no readable PEM private key,
  // and "a chave do manifesto precisa ser ECDSA P-256" for any other key,
  // another curve of 256 bits (such as secp256k1) included.
  static ChavePrivada AbrirOuCriar(const std::string& caminho, bool& criada);
};
