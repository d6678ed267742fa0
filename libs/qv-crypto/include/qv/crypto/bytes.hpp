/*
 * Names the shared byte types and converts between text and bytes. The fixed-size names are
 * aliases, so Key32 and Digest32 are one type and the compiler will not catch a mix-up.
 */
#pragma once
// Byte types shared by every library.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qv {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

using Key32 = std::array<std::uint8_t, 32>;
using Nonce12 = std::array<std::uint8_t, 12>;
using Digest32 = std::array<std::uint8_t, 32>;
using Digest64 = std::array<std::uint8_t, 64>;
using Sig64 = std::array<std::uint8_t, 64>;

// Owns nothing: the text must outlive the view.
inline ByteView as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Copies, so the result may outlive the text.
inline Bytes to_bytes(std::string_view text) {
  auto view = as_bytes(text);
  return {view.begin(), view.end()};
}

// The view has no terminating zero and the bytes are not checked as UTF-8.
inline std::string_view as_text(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Constant-time comparison for MACs, tags and keys.
bool equal_ct(ByteView a, ByteView b);

}  // namespace qv
