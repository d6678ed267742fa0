/*
 * Computes SHA-3 and SHAKE through OpenSSL's EVP interface. Each public function keeps its
 * algorithm in a function-local static and hands it to digest, which feeds the parts in order into
 * the thread's context. An OpenSSL failure ends in broken_invariant, so callers get no error
 * value.
 */
#include "sha3.hpp"

#include <openssl/evp.h>

#include "qv/crypto/invariant.hpp"

namespace qv::crypto {
namespace {

// Fetched once for the process: a name looked up at every hash costs more than the hash of a
// key's few hundred bytes.
const EVP_MD* fetched(const char* name) {
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  if (md == nullptr) broken_invariant("SHA-3 di OpenSSL non disponibile");
  return md;
}

// One context per thread, started again for each hash.
EVP_MD_CTX* reused_context() {
  struct Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
  };
  // Being thread_local, the context needs no lock, and its destructor frees it when the thread
  // ends.
  thread_local const Context reused;
  return reused.ctx;
}

void digest(const EVP_MD* md, std::initializer_list<ByteView> parts, std::span<std::uint8_t> out, bool xof) {
  EVP_MD_CTX* ctx = reused_context();
  bool ok = ctx != nullptr && EVP_DigestInit_ex2(ctx, md, nullptr) == 1;
  // Parts are joined with no separator or length: {"ab", "c"} and {"a", "bc"} hash alike, so
  // callers must frame them where that matters.
  for (auto part : parts) ok = ok && EVP_DigestUpdate(ctx, part.data(), part.size()) == 1;
  if (xof) {
    ok = ok && EVP_DigestFinalXOF(ctx, out.data(), out.size()) == 1;
  } else {
    // A fixed-length digest must fill out exactly; the XOF branch takes its length from out.
    unsigned int written = 0;
    ok = ok && EVP_DigestFinal_ex(ctx, out.data(), &written) == 1 && written == out.size();
  }
  if (!ok) broken_invariant("SHA-3 di OpenSSL non disponibile");
}

}  // namespace

void sha3_256(std::initializer_list<ByteView> parts, std::span<std::uint8_t, 32> out) {
  static const EVP_MD* const md = fetched("SHA3-256");
  digest(md, parts, out, false);
}

void sha3_512(std::initializer_list<ByteView> parts, std::span<std::uint8_t, 64> out) {
  static const EVP_MD* const md = fetched("SHA3-512");
  digest(md, parts, out, false);
}

void shake128(std::initializer_list<ByteView> parts, std::span<std::uint8_t> out) {
  static const EVP_MD* const md = fetched("SHAKE128");
  digest(md, parts, out, true);
}

void shake256(std::initializer_list<ByteView> parts, std::span<std::uint8_t> out) {
  static const EVP_MD* const md = fetched("SHAKE256");
  digest(md, parts, out, true);
}

}  // namespace qv::crypto
