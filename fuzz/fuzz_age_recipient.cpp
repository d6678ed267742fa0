// The fault-report recipient is configured text.

#include <array>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qv/crypto/age.hpp"
#include "qv/crypto/bech32.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hash.hpp"
#include "seeds.hpp"

std::vector<qv::Bytes> qv::fuzz::seeds() {
  const qv::SecretKey32 secret(qv::crypto::sha256(qv::as_bytes("fault reports")));
  return {to_bytes(qv::bech32_encode("age", qv::crypto::x25519_public(secret)))};
}

namespace {

constexpr std::string_view kCharset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

std::uint32_t polymod(std::uint32_t chk, std::uint8_t value) {
  constexpr std::array<std::uint32_t, 5> kGenerator = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
  const std::uint32_t top = chk >> 25;
  chk = (chk & 0x1ffffff) << 5 ^ value;
  for (int i = 0; i < 5; ++i) chk ^= (top >> i & 1) ? kGenerator[i] : 0;
  return chk;
}

// A mutated text whose checksum no longer matches would stop at the checksum: the last six
// characters are written anew for the human-readable part and the data before them, when the
// text has that shape, so that the bits past the checksum are reached.
std::uint8_t lower(char c) { return static_cast<std::uint8_t>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

void recompute_checksum(char* text, std::size_t size) {
  const std::string_view view(text, size);
  const std::size_t separator = view.rfind('1');
  if (separator == std::string_view::npos || separator == 0 || size - separator - 1 < 6) return;
  std::uint32_t chk = 1;
  for (std::size_t i = 0; i < separator; ++i) chk = polymod(chk, lower(text[i]) >> 5);
  chk = polymod(chk, 0);
  for (std::size_t i = 0; i < separator; ++i) chk = polymod(chk, lower(text[i]) & 31);
  const std::size_t data_end = size - 6;
  for (std::size_t i = separator + 1; i < data_end; ++i) {
    const std::size_t v = kCharset.find(static_cast<char>(lower(text[i])));
    if (v == std::string_view::npos) return;
    chk = polymod(chk, static_cast<std::uint8_t>(v));
  }
  for (int i = 0; i < 6; ++i) chk = polymod(chk, 0);
  chk ^= 1;
  // In the case of the text, which may not mix the two.
  const bool upper = view.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string_view::npos;
  for (std::size_t i = 0; i < 6; ++i) {
    const char c = kCharset[chk >> (5 * (5 - i)) & 31];
    text[data_end + i] = upper && c >= 'a' ? static_cast<char>(c - ('a' - 'A')) : c;
  }
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                                unsigned int seed) {
  size = LLVMFuzzerMutate(data, size, max_size);
  // One mutation in four keeps the checksum it left, so that the check itself is fuzzed too.
  if (seed % 4 != 0) recompute_checksum(reinterpret_cast<char*>(data), size);
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto decoded = qv::bech32_decode(text)) {
    auto again = qv::bech32_decode(qv::bech32_encode(decoded->hrp, decoded->data));
    if (!again || again->hrp != decoded->hrp || again->data != decoded->data) std::abort();
  }

  auto key = qv::crypto::parse_age_recipient(text);
  if (key) {
    auto again = qv::crypto::parse_age_recipient(qv::bech32_encode("age", *key));
    if (!again || *again != *key) std::abort();
  }
  return 0;
}
