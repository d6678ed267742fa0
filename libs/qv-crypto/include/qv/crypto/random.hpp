#pragma once
// The source of random bytes. Operations that draw randomness take one, defaulting to the
// system's secure source; tests pass a seeded one to get repeatable output.

#include <array>
#include <cstdint>
#include <span>

#include "qv/crypto/bytes.hpp"

namespace qv {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void fill(std::span<std::uint8_t> out) = 0;

  template <std::size_t N>
  std::array<std::uint8_t, N> array() {
    std::array<std::uint8_t, N> out{};
    fill(out);
    return out;
  }
  Bytes bytes(std::size_t n) {
    Bytes out(n);
    fill(out);
    return out;
  }
};

// The operating system's secure generator (libsodium's randombytes).
RandomSource& system_random();

// For many small draws, such as the store's salts, without a system call each: ChaCha20
// output kept in a buffer, keyed from the system's generator. The key is replaced at every
// refill, so that bytes handed out cannot be found again, and drawn afresh in a forked
// child. Safe from any thread.
RandomSource& buffered_random();

// A repeatable stream (ChaCha20 keyed by the seed); for tests and benchmarks only.
class SeededRandom final : public RandomSource {
 public:
  explicit SeededRandom(std::uint64_t seed);
  void fill(std::span<std::uint8_t> out) override;

 private:
  std::array<std::uint8_t, 32> key_{};
  std::uint64_t counter_ = 0;
};

}  // namespace qv
