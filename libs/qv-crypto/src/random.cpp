#include "qv/crypto/random.hpp"

#include <pthread.h>
#include <sodium.h>

#include <algorithm>
#include <mutex>

#include "qv/crypto/cursor.hpp"
#include "qv/crypto/invariant.hpp"
#include "qv/crypto/secret.hpp"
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

class BufferedRandom final : public RandomSource {
 public:
  static BufferedRandom& instance() {
    static BufferedRandom source;
    return source;
  }

  void fill(std::span<std::uint8_t> out) override {
    if (out.empty()) return;
    // A large draw gains nothing from the buffer.
    if (out.size() > kBlock / 4) {
      system_random().fill(out);
      return;
    }
    std::lock_guard lock(mutex_);
    if (!keyed_) {
      system_random().fill(key_.mut());
      keyed_ = true;
      used_ = kBlock;
    }
    while (!out.empty()) {
      if (used_ == kBlock) refill();
      auto take = std::min(out.size(), kBlock - used_);
      std::copy_n(buffer_.data() + used_, take, out.data());
      secure_wipe(buffer_.data() + used_, take);
      used_ += take;
      out = out.subspan(take);
    }
  }

 private:
  static constexpr std::size_t kBlock = 4096;

  BufferedRandom() {
    if (pthread_atfork(&before_fork, &after_fork_parent, &after_fork_child) != 0) broken_invariant("pthread_atfork");
  }

  // The first 32 bytes of each output become the next key.
  void refill() {
    crypto::ensure_sodium();
    static constexpr std::array<std::uint8_t, crypto_stream_chacha20_ietf_NONCEBYTES> kNonce{};
    Secret<32 + kBlock> output;
    crypto_stream_chacha20_ietf(output.data(), output.size(), kNonce.data(), key_.data());
    std::copy_n(output.data(), 32, key_.data());
    std::copy_n(output.data() + 32, kBlock, buffer_.data());
    used_ = 0;
  }

  // The lock is held across fork, so that the child finds it free and the state whole.
  static void before_fork() { instance().mutex_.lock(); }
  static void after_fork_parent() { instance().mutex_.unlock(); }
  static void after_fork_child() {
    auto& self = instance();
    // The parent goes on with the same key: the child must not repeat its bytes.
    self.keyed_ = false;
    self.key_.wipe();
    self.buffer_.wipe();
    self.mutex_.unlock();
  }

  std::mutex mutex_;
  bool keyed_ = false;
  SecretKey32 key_;
  Secret<kBlock> buffer_;
  std::size_t used_ = kBlock;
};

}  // namespace

RandomSource& system_random() {
  static SystemRandom source;
  return source;
}

RandomSource& buffered_random() { return BufferedRandom::instance(); }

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
