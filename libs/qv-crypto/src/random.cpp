#include "qv/crypto/random.hpp"

#include <sodium.h>

#include "qv/crypto/cursor.hpp"
#include "sodium_init.hpp"

namespace qv {
namespace {

class SystemRandom final : public RandomSource {
 public:
  void fill(std::span<std::uint8_t> out) override {
    if (out.empty()) return;
    crypto::ensure_sodium();
    randombytes_buf(out.data(), out.size());
  }
};

}  // namespace

RandomSource& system_random() {
  static SystemRandom source;
  return source;
}

SeededRandom::SeededRandom(std::uint64_t seed) {
  auto bytes = ByteWriter{}.u64_be(seed).finish();
  std::copy(bytes.begin(), bytes.end(), key_.begin());
}

void SeededRandom::fill(std::span<std::uint8_t> out) {
  // libsodium takes no null buffer, which an empty span may carry.
  if (out.empty()) return;
  crypto::ensure_sodium();
  std::array<std::uint8_t, crypto_stream_chacha20_ietf_NONCEBYTES> nonce{};
  auto counter = ByteWriter{}.u64_be(counter_++).finish();
  std::copy(counter.begin(), counter.end(), nonce.begin());
  crypto_stream_chacha20_ietf(out.data(), out.size(), nonce.data(), key_.data());
}

}  // namespace qv
