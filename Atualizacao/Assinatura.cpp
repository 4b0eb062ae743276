/*
 * Checks and produces detached ECDSA signatures over a manifest's bytes, and loads or creates the
 * PEM key that signs. Checking goes from limits on the signature text through base64 to 64 raw
 * bytes, which are rewrapped as DER because OpenSSL verifies that form, under a key parsed from
 * its own base64 text. Signing runs the other way, from OpenSSL's DER to two padded 32-byte
 * numbers and then base64. A bad signature or public key gives false, while exporting, loading and
 * signing throw a Falha with OpenSSL's queued error text.
 */
#include "Atualizacao/Assinatura.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>

#include "Atualizacao/Compilacao.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/Texto.hpp"

namespace {

constexpr size_t kTamanhoDaAssinatura = 64;  // r and s, 32 bytes each
// A signature takes (64 + 2) / 3 * 4 = 88 characters; the rest is room for white space around or
// between them.
constexpr size_t kMaiorArquivoDeAssinatura = 200;

// One deleter for the OpenSSL types used here. unique_ptr skips it for null, so the result of a
// failed call can be wrapped before it is tested. The unsigned char overload is for buffers that
// the i2d functions allocate.
struct Liberar {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
  void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(unsigned char* p) const { OPENSSL_free(p); }
};
template <typename T>
using Dono = std::unique_ptr<T, Liberar>;

// The library's queued error texts (emptying the queue, so that a later call
// does not report them again).
std::string ErroDaBiblioteca() {
  std::string texto;
  // Each call removes the oldest entry of this thread's queue, and 0 means that it is empty.
  while (unsigned long codigo = ERR_get_error()) {
    char linha[256];
    ERR_error_string_n(codigo, linha, sizeof linha);
    if (!texto.empty()) texto += "; ";
    texto += linha;
  }
  return texto.empty() ? "erro desconhecido da biblioteca de criptografia" : texto;
}

bool EhEspaco(char c) { return Texto::EhEspacoBranco(static_cast<unsigned char>(c)); }

constexpr char kAlfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string ParaBase64(std::string_view bytes) {
  std::string texto;
  texto.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Going through uint8_t keeps a byte above 127 from spreading its sign over the other bits.
    // Missing bytes count as zero: the single byte 0x4D gives 0x4D0000, whose first two groups of
    // six bits are 19 and 16, so the text is "TQ==".
    uint32_t bloco = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) bloco |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) bloco |= uint8_t(bytes[i + 2]);
    texto += kAlfabeto[(bloco >> 18) & 63];
    texto += kAlfabeto[(bloco >> 12) & 63];
    texto += i + 1 < bytes.size() ? kAlfabeto[(bloco >> 6) & 63] : '=';
    texto += i + 2 < bytes.size() ? kAlfabeto[bloco & 63] : '=';
  }
  return texto;
}

// Standard padded base64; white space between the characters is skipped.
std::optional<std::string> DeBase64(std::string_view texto) {
  std::string bytes;
  uint32_t acumulado = 0;
  int bits = 0, digitos = 0, iguais = 0;
  for (char c : texto) {
    if (EhEspaco(c)) continue;
    if (c == '=') {
      ++iguais;
      continue;
    }
    // The length 64 leaves out the array's terminator, so a NUL character counts as unknown.
    const char* achado = std::char_traits<char>::find(kAlfabeto, 64, c);
    if (!achado || iguais > 0) return std::nullopt;  // unknown, or after the padding
    acumulado = (acumulado << 6) | uint32_t(achado - kAlfabeto);
    bits += 6;
    ++digitos;
    // Over four digits the pending bits go 6, 12 to 4, 10 to 2, 8 to 0, which yields three bytes.
    // Bits already used stay in the accumulator until they shift out at the top; the mask ignores
    // them.
    if (bits >= 8) {
      bits -= 8;
      bytes += char((acumulado >> bits) & 0xFF);
    }
  }
  // A 64-byte value arrives as 86 digits and two '=': 88 is a multiple of 4, and 86 % 4 is 2,
  // which equals 4 - 2. Empty text passes and gives no bytes, so callers must still check what
  // they got.
  if ((digitos + iguais) % 4 != 0 || iguais > 2 || (iguais > 0 && digitos % 4 != 4 - iguais))
    return std::nullopt;
  return bytes;
}

// True for an EC key on the named curve P-256. Other curves have 256 bits too
// (secp256k1, brainpoolP256r1): the size alone does not tell them apart.
bool EhP256(const EVP_PKEY* chave) {
  char curva[64] = {};
  size_t tamanho = 0;
  return EVP_PKEY_is_a(chave, "EC") &&
         EVP_PKEY_get_group_name(chave, curva, sizeof curva, &tamanho) == 1 &&
         std::string_view(curva, tamanho) == SN_X9_62_prime256v1;
}

// A public key from the base64 of its DER SubjectPublicKeyInfo; only a P-256 key.
Dono<EVP_PKEY> ImportarPublica(std::string_view chave) {
  auto der = DeBase64(chave);
  if (!der) return nullptr;
  // d2i_PUBKEY advances the pointer it is given, hence a separate variable; the bytes stay owned
  // by `der`.
  const auto* p = reinterpret_cast<const unsigned char*>(der->data());
  Dono<EVP_PKEY> publica(d2i_PUBKEY(nullptr, &p, long(der->size())));
  if (!publica || !EhP256(publica.get())) return nullptr;
  return publica;
}

// The DER form of a 64-byte r||s value, which the library verifies.
std::optional<std::string> ParaDer(std::string_view rs) {
  Dono<ECDSA_SIG> sig(ECDSA_SIG_new());
  if (!sig) return std::nullopt;
  // Reads 64 bytes without checking the length, which Confere has done before calling Verificar.
  const auto* bytes = reinterpret_cast<const unsigned char*>(rs.data());
  BIGNUM* r = BN_bin2bn(bytes, 32, nullptr);
  BIGNUM* s = BN_bin2bn(bytes + 32, 32, nullptr);
  // Once ECDSA_SIG_set0 succeeds, `sig` owns both numbers. They are freed by hand only on failure,
  // where BN_free accepts the one that may be null.
  if (!r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return std::nullopt;
  }
  unsigned char* der = nullptr;
  int tamanho = i2d_ECDSA_SIG(sig.get(), &der);
  // Owned before the length is tested, so that both returns release the buffer.
  Dono<unsigned char> dono(der);
  if (tamanho <= 0) return std::nullopt;
  return std::string(reinterpret_cast<char*>(der), size_t(tamanho));
}

bool Verificar(std::string_view dados, std::string_view rs, std::string_view chave) {
  auto publica = ImportarPublica(chave);
  auto der = publica ? ParaDer(rs) : std::nullopt;
  // A failed import or conversion leaves the context null, which stops the chain below before it
  // touches the key or the DER text.
  Dono<EVP_MD_CTX> ctx(der ? EVP_MD_CTX_new() : nullptr);
  bool certo =
      ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, publica.get()) == 1 &&
      EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(der->data()), der->size(),
                       reinterpret_cast<const unsigned char*>(dados.data() ? dados.data() : ""),
                       dados.size()) == 1;
  // Rejected input may leave errors in the thread's queue, and these would otherwise show up in
  // the message of a later, unrelated Falha.
  ERR_clear_error();
  return certo;
}

// Never asks for a pass phrase: an encrypted key file is an unreadable one.
int SemSenha(char*, int, int, void*) { return -1; }

std::string Pem(const Assinatura::ChavePrivada& chave) {
  Dono<BIO> bio(BIO_new(BIO_s_mem()));
  if (!bio ||
      PEM_write_bio_PrivateKey(bio.get(), chave.Obj(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    throw Falha(TipoDeFalha::Outra,
                "não deu para exportar a chave do manifesto: " + ErroDaBiblioteca());
  char* texto = nullptr;
  // The memory belongs to the BIO, so the text is copied out before `bio` goes away.
  long tamanho = BIO_get_mem_data(bio.get(), &texto);
  return std::string(texto, size_t(tamanho));
}

}  // namespace

Assinatura::ChavePrivada::~ChavePrivada() { EVP_PKEY_free(chave_); }

Assinatura::ChavePrivada& Assinatura::ChavePrivada::operator=(ChavePrivada&& outra) noexcept {
  // Without this test, moving a key onto itself would free it and leave the object empty.
  if (this != &outra) {
    EVP_PKEY_free(chave_);
    chave_ = outra.chave_;
    outra.chave_ = nullptr;
  }
  return *this;
}

std::string_view Assinatura::Atual() { return Compilacao::ChaveAtual; }
std::string_view Assinatura::Proxima() { return Compilacao::ChaveProxima; }
std::string_view Assinatura::Teste() { return Compilacao::ChaveDeTeste; }

std::vector<std::string_view> Assinatura::Aceitas() {
  // Either slot may be empty and stays in the list: Confere rejects an empty key, and Aceita
  // compares against a text that is never empty.
  std::vector<std::string_view> chaves{Atual(), Proxima()};
  if (!Teste().empty()) chaves.push_back(Teste());
  return chaves;
}

bool Assinatura::Confere(std::string_view dados, std::string_view assinatura) {
  for (std::string_view chave : Aceitas())
    if (Confere(dados, assinatura, chave)) return true;
  return false;
}

bool Assinatura::ConfereProducao(std::string_view dados, std::string_view assinatura) {
  for (std::string_view chave : {Atual(), Proxima()})
    if (!chave.empty() && Confere(dados, assinatura, chave)) return true;
  return false;
}

bool Assinatura::Confere(std::string_view dados, std::string_view assinatura,
                         std::string_view chave) {
  if (chave.empty()) return false;
  // Bounded before decoding: the file comes from the server.
  if (assinatura.empty() || assinatura.size() > kMaiorArquivoDeAssinatura) return false;
  // Runs before the trimming, so no byte above 127 can be skipped as white space.
  for (char c : assinatura)
    if (static_cast<unsigned char>(c) > 127) return false;
  while (!assinatura.empty() && EhEspaco(assinatura.front())) assinatura.remove_prefix(1);
  while (!assinatura.empty() && EhEspaco(assinatura.back())) assinatura.remove_suffix(1);
  auto rs = DeBase64(assinatura);
  if (!rs || rs->size() != kTamanhoDaAssinatura) return false;
  return Verificar(dados, *rs, chave);
}

std::string Assinatura::ChavePublica(const ChavePrivada& chave) {
  unsigned char* der = nullptr;
  // An object without a key takes the same failure path as a failed export.
  int tamanho = chave.Obj() ? i2d_PUBKEY(chave.Obj(), &der) : -1;
  Dono<unsigned char> dono(der);
  if (tamanho <= 0)
    throw Falha(TipoDeFalha::Outra, "não deu para exportar a chave pública: " + ErroDaBiblioteca());
  return ParaBase64(std::string_view(reinterpret_cast<char*>(der), size_t(tamanho)));
}

bool Assinatura::Aceita(const ChavePrivada& chave) {
  // Texts are compared, not keys: a built-in key matches only when spelled exactly as ParaBase64
  // writes it, without white space.
  const std::string publica = ChavePublica(chave);
  for (std::string_view aceita : Aceitas())
    if (aceita == publica) return true;
  return false;
}

std::string Assinatura::Assinar(const ChavePrivada& chave, std::string_view dados) {
  // Builds the error only when called, so that it collects what the failing step queued.
  auto falha = [] {
    return Falha(TipoDeFalha::Outra,
                 "a chave do manifesto não pôde assinar: " + ErroDaBiblioteca());
  };
  Dono<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  const auto* bytes = reinterpret_cast<const unsigned char*>(dados.data() ? dados.data() : "");
  size_t tamanho = 0;
  if (!ctx || !chave.Obj() ||
      EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, chave.Obj()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &tamanho, bytes, dados.size()) != 1)
    throw falha();
  // The first EVP_DigestSign call, with no output buffer, gives only an upper limit; the second
  // sets `tamanho` to the real length. For P-256 the limit is 72 bytes: 2 for the header and 2 +
  // 33 for each number.
  std::string der(tamanho, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(der.data()), &tamanho, bytes,
                     dados.size()) != 1)
    throw falha();

  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  Dono<ECDSA_SIG> sig(d2i_ECDSA_SIG(nullptr, &p, long(tamanho)));
  if (!sig) throw falha();
  // Both pointers are borrowed from `sig` and must not be freed.
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  ECDSA_SIG_get0(sig.get(), &r, &s);
  std::string rs(kTamanhoDaAssinatura, '\0');
  // Short numbers get leading zeros: an r of 31 bytes is written as one zero byte and then its 31,
  // so s starts at byte 32 whatever the values.
  auto* saida = reinterpret_cast<unsigned char*>(rs.data());
  // A key on a larger curve would not fit the fixed form.
  if (BN_bn2binpad(r, saida, 32) != 32 || BN_bn2binpad(s, saida + 32, 32) != 32) throw falha();
  return ParaBase64(rs);
}

Assinatura::ChavePrivada Assinatura::AbrirOuCriar(const std::string& caminho, bool& criada) {
  criada = false;
  if (!Arquivos::ExisteArquivo(caminho)) {
    ChavePrivada nova(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!nova.Obj())
      throw Falha(TipoDeFalha::Outra,
                  "não deu para gerar a chave do manifesto: " + ErroDaBiblioteca());
    // Made before the disk is touched, so that a failed export leaves no file behind.
    const std::string pem = Pem(nova);
    const std::string pasta = Caminhos::Pai(Caminhos::Completo(caminho));
    if (!pasta.empty()) Arquivos::CriarPasta(pasta);
    // Fails, rather than replacing it, when a file appeared meanwhile.
    Arquivos::CriarPrivado(caminho, pem);
    criada = true;
  }

  // The key returned is always the one on disk, also for a file just written.
  std::string texto = Arquivos::LerTudo(caminho);
  std::string_view pem = texto;
  if (pem.starts_with("\xEF\xBB\xBF")) pem.remove_prefix(3);  // read as UTF-8 text
  // The BIO reads the caller's memory without copying it, so `texto` must outlive it.
  Dono<BIO> bio(BIO_new_mem_buf(pem.data(), int(pem.size())));
  ChavePrivada chave(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, SemSenha, nullptr)
                         : nullptr);
  if (!chave.Obj())
    throw Falha(TipoDeFalha::Outra,
                "nenhuma chave privada PEM legível em " + caminho + ": " + ErroDaBiblioteca());
  // Size would not reveal a wrong curve: a secp256k1 key also fits 32-byte numbers and would sign,
  // but ImportarPublica refuses its public half, so nothing it signed would verify.
  if (!EhP256(chave.Obj())) throw Falha(TipoDeFalha::Outra, "a chave do manifesto precisa ser ECDSA P-256");
  return chave;
}
