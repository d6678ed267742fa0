#pragma once
// Types for key material: wiped on destruction and on every reallocation, never printed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "qv/crypto/bytes.hpp"

namespace qv {

void secure_wipe(void* data, std::size_t size) noexcept;

// Allocator that zeroes memory before giving it back, so growth steps leave no copies.
template <typename T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() noexcept = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    secure_wipe(p, n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
  }
  template <typename U>
  bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
};

// Variable-length secret bytes.
using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;
// The standard library copies into a vector with an allocator of its own one element at a time,
// ten times slower than a block copy for a session's kilobytes; these two copy in blocks.
SecretBytes secret_bytes_of(ByteView bytes);
// Appends `bytes`, growing the buffer at least twofold when it must.
void append_secret(SecretBytes& out, ByteView bytes);

// Secret text, such as key material written as hex inside a stored record.
using SecretString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

// Fixed-size secret: wiped when destroyed or overwritten by a move.
template <std::size_t N>
class Secret {
 public:
  Secret() noexcept { value_.fill(0); }
  explicit Secret(const std::array<std::uint8_t, N>& value) noexcept : value_(value) {}
  explicit Secret(std::span<const std::uint8_t, N> value) noexcept {
    std::copy(value.begin(), value.end(), value_.begin());
  }
  Secret(const Secret&) = default;
  Secret& operator=(const Secret&) = default;
  Secret(Secret&& other) noexcept : value_(other.value_) { other.wipe(); }
  Secret& operator=(Secret&& other) noexcept {
    value_ = other.value_;
    other.wipe();
    return *this;
  }
  ~Secret() { wipe(); }

  static constexpr std::size_t size() { return N; }
  std::uint8_t* data() noexcept { return value_.data(); }
  const std::uint8_t* data() const noexcept { return value_.data(); }
  std::span<const std::uint8_t, N> view() const noexcept { return value_; }
  std::span<std::uint8_t, N> mut() noexcept { return value_; }
  const std::array<std::uint8_t, N>& expose() const noexcept { return value_; }
  void wipe() noexcept { secure_wipe(value_.data(), N); }

  bool operator==(const Secret& other) const noexcept { return equal_ct(value_, other.value_); }

 private:
  std::array<std::uint8_t, N> value_;
};

using SecretKey32 = Secret<32>;

// A large secret never changed once made, held on the heap: a copy or a move shares it, where a
// Secret of kilobytes is copied and wiped at each move. Wiped when its last holder goes.
template <std::size_t N>
class FrozenSecret {
 public:
  explicit FrozenSecret(Secret<N>&& value) : held_(std::make_shared<const Secret<N>>(std::move(value))) {}
  // No move of its own: a moved-from holder still holds the secret, as a moved-from Secret is
  // still a value.
  FrozenSecret(const FrozenSecret&) = default;
  FrozenSecret& operator=(const FrozenSecret&) = default;

  std::span<const std::uint8_t, N> view() const noexcept { return held_->view(); }

  bool operator==(const FrozenSecret& other) const noexcept { return held_ == other.held_ || *held_ == *other.held_; }

 private:
  std::shared_ptr<const Secret<N>> held_;
};

}  // namespace qv
