#pragma once
// The one bounds-checked reader and the one builder for every binary layout. Reads past the
// end give no value and leave the position where it was.

#include <array>
#include <cstdint>
#include <optional>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"

namespace qv {

class ByteReader {
 public:
  explicit ByteReader(ByteView data) : data_(data) {}

  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return data_.size() - pos_; }
  bool at_end() const { return pos_ == data_.size(); }

  std::optional<std::uint8_t> u8();
  std::optional<std::uint16_t> u16_be();
  std::optional<std::uint32_t> u24_be();
  std::optional<std::uint32_t> u32_be();
  std::optional<std::uint64_t> u64_be();
  std::optional<std::uint64_t> u64_le();
  std::optional<std::uint16_t> u16_le();
  std::optional<std::uint32_t> u32_le();
  std::optional<ByteView> take(std::size_t n);
  // A part behind its 8-byte big-endian length; none, and the position kept, when the part
  // runs past the end.
  std::optional<ByteView> framed();
  // Everything from the position to the end.
  ByteView rest();

  template <std::size_t N>
  std::optional<std::array<std::uint8_t, N>> array() {
    auto view = take(N);
    if (!view) return std::nullopt;
    std::array<std::uint8_t, N> out{};
    std::copy(view->begin(), view->end(), out.begin());
    return out;
  }

 private:
  std::optional<std::uint64_t> be(std::size_t width);

  ByteView data_;
  std::size_t pos_ = 0;
};

// Over Bytes, or over SecretBytes for layouts that carry key material, whose growth steps
// then leave no copies in freed memory.
template <typename Buffer>
class BasicByteWriter {
 public:
  BasicByteWriter& u8(std::uint8_t v);
  BasicByteWriter& u16_be(std::uint16_t v);
  // The low 24 bits.
  BasicByteWriter& u24_be(std::uint32_t v);
  BasicByteWriter& u32_be(std::uint32_t v);
  BasicByteWriter& u64_be(std::uint64_t v);
  BasicByteWriter& u64_le(std::uint64_t v);
  BasicByteWriter& u16_le(std::uint16_t v);
  BasicByteWriter& u32_le(std::uint32_t v);
  BasicByteWriter& bytes(ByteView v);
  BasicByteWriter& text(std::string_view v) { return bytes(as_bytes(v)); }
  // A part behind its 8-byte big-endian length, the framing of transcripts and digests.
  BasicByteWriter& framed(ByteView v);
  BasicByteWriter& framed_text(std::string_view v) { return framed(as_bytes(v)); }

  // Room for `n` bytes in all, made at once: each growth step of a secret buffer is a copy and a wipe.
  BasicByteWriter& reserve(std::size_t n) {
    out_.reserve(n);
    return *this;
  }

  std::size_t size() const { return out_.size(); }
  const Buffer& view() const { return out_; }
  // Hands over the bytes and leaves the builder empty.
  Buffer finish() { return std::move(out_); }

 private:
  Buffer out_;
};

using ByteWriter = BasicByteWriter<Bytes>;
using SecretByteWriter = BasicByteWriter<SecretBytes>;
extern template class BasicByteWriter<Bytes>;
extern template class BasicByteWriter<SecretBytes>;

}  // namespace qv
