#include "sha3.hpp"

#include <memory>

#include <openssl/evp.h>

#include "qv/crypto/invariant.hpp"

namespace qv::crypto {
namespace {

void digest(const EVP_MD* md, std::initializer_list<ByteView> parts, std::span<std::uint8_t> out, bool xof) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  bool ok = ctx && md != nullptr && EVP_DigestInit_ex(ctx.get(), md, nullptr) == 1;
  for (auto part : parts) ok = ok && EVP_DigestUpdate(ctx.get(), part.data(), part.size()) == 1;
  if (xof) {
    ok = ok && EVP_DigestFinalXOF(ctx.get(), out.data(), out.size()) == 1;
  } else {
    unsigned int written = 0;
    ok = ok && EVP_DigestFinal_ex(ctx.get(), out.data(), &written) == 1 && written == out.size();
  }
  if (!ok) broken_invariant("SHA-3 di OpenSSL non disponibile");
}

}  // namespace

void sha3_256(std::initializer_list<ByteView> parts, std::span<std::uint8_t, 32> out) {
  digest(EVP_sha3_256(), parts, out, false);
}

void sha3_512(std::initializer_list<ByteView> parts, std::span<std::uint8_t, 64> out) {
  digest(EVP_sha3_512(), parts, out, false);
}

void shake128(std::initializer_list<ByteView> parts, std::span<std::uint8_t> out) {
  digest(EVP_shake128(), parts, out, true);
}

void shake256(std::initializer_list<ByteView> parts, std::span<std::uint8_t> out) {
  digest(EVP_shake256(), parts, out, true);
}

}  // namespace qv::crypto
