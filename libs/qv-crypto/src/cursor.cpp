/*
 * Reads and writes fixed-width integers and length-prefixed byte runs. The reader moves a position
 * over a view it does not own and returns nullopt when too little input is left; the writer
 * appends to its buffer and returns itself so that calls can be chained. Integer reads all go
 * through one big-endian routine, and the little-endian ones reverse its result.
 */
#include "qv/crypto/cursor.hpp"

#include <type_traits>

namespace qv {

// The length test comes before any read, so a failed call leaves the position where it was. Width
// may be at most 8, or the leading bytes would be shifted out.
std::optional<std::uint64_t> ByteReader::be(std::size_t width) {
  if (remaining() < width) return std::nullopt;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v = v << 8 | data_[pos_ + i];
  pos_ += width;
  return v;
}

std::optional<std::uint8_t> ByteReader::u8() {
  auto v = be(1);
  if (!v) return std::nullopt;
  return static_cast<std::uint8_t>(*v);
}

std::optional<std::uint16_t> ByteReader::u16_be() {
  auto v = be(2);
  if (!v) return std::nullopt;
  return static_cast<std::uint16_t>(*v);
}

std::optional<std::uint32_t> ByteReader::u24_be() {
  auto v = be(3);
  if (!v) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

std::optional<std::uint32_t> ByteReader::u32_be() {
  auto v = be(4);
  if (!v) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

std::optional<std::uint64_t> ByteReader::u64_be() { return be(8); }

std::optional<std::uint64_t> ByteReader::u64_le() {
  auto v = be(8);
  if (!v) return std::nullopt;
  std::uint64_t out = 0;
  // Takes bytes from the low end of v, so the last byte read becomes the most significant.
  for (int i = 0; i < 8; ++i) out = out << 8 | (*v >> (8 * i) & 0xff);
  return out;
}

std::optional<std::uint16_t> ByteReader::u16_le() {
  auto v = be(2);
  if (!v) return std::nullopt;
  // Bytes 34 12 arrive as 0x3412 and come out as 0x1234.
  return static_cast<std::uint16_t>((*v >> 8) | (*v & 0xff) << 8);
}

std::optional<std::uint32_t> ByteReader::u32_le() {
  auto v = be(4);
  if (!v) return std::nullopt;
  std::uint32_t out = 0;
  for (int i = 0; i < 4; ++i) out = out << 8 | static_cast<std::uint32_t>(*v >> (8 * i) & 0xff);
  return out;
}

// The result points into the reader's input without copying, so that input must outlive it.
std::optional<ByteView> ByteReader::take(std::size_t n) {
  if (remaining() < n) return std::nullopt;
  auto view = data_.subspan(pos_, n);
  pos_ += n;
  return view;
}

std::optional<ByteView> ByteReader::framed() {
  const std::size_t start = pos_;
  auto length = u64_be();
  if (!length) return std::nullopt;
  // Compared as 64 bits before the cast to size_t, so an oversized length cannot wrap to a small
  // one. Rewinding past the prefix makes a failed call consume nothing.
  if (*length > remaining()) {
    pos_ = start;
    return std::nullopt;
  }
  return take(static_cast<std::size_t>(*length));
}

// Leaves the reader at the end, so a second call returns an empty view.
ByteView ByteReader::rest() {
  auto view = data_.subspan(pos_);
  pos_ = data_.size();
  return view;
}

template <typename Buffer>
BasicByteWriter<Buffer>& BasicByteWriter<Buffer>::u8(std::uint8_t v) {
  out_.push_back(v);
  return *this;
}

template <typename Buffer>
BasicByteWriter<Buffer>& BasicByteWriter<Buffer>::u16_be(std::uint16_t v) {
  out_.push_back(static_cast<std::uint8_t>(v >> 8));
  out_.push_back(static_cast<std::uint8_t>(v));
  return *this;
}

template <typename Buffer>
BasicByteWriter<Buffer>& BasicByteWriter<Buffer>::u24_be(std::uint32_t v) {
  // Only the low 24 bits are written: 0x01020304 becomes 02 03 04, so callers must keep values
  // below 2^24.
  for (int shift = 16; shift >= 0; shift -= 8) out_.push_back(static_cast<std::uint8_t>(v >> shift));
  return *this;
}

template <typename Buffer>
BasicByteWriter<Buffer>& BasicByteWriter<Buffer>::u32_be(std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out_.push_back(static_cast<std::uint8_t>(v >> shift));
  return *this;
}

template <typename Buffer>
BasicByteWriter<Buffer>& BasicByteWriter<Buffer>::u64_be(std::uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) out_.push_back(static_cast<std::uint8_t>(v >> shift));
  return *this;
}

template <typename Buffer>
BasicByteWriter<Buffer>& BasicByteWriter<Buffer>::u64_le(std::uint64_t v) {
  for (int shift = 0; shift < 64; shift += 8) out_.push_back(static_cast<std::uint8_t>(v >> shift));
  return *this;
}

template <typename Buffer>
BasicByteWriter<Buffer>& BasicByteWriter<Buffer>::u16_le(std::uint16_t v) {
  out_.push_back(static_cast<std::uint8_t>(v));
  out_.push_back(static_cast<std::uint8_t>(v >> 8));
  return *this;
}

template <typename Buffer>
BasicByteWriter<Buffer>& BasicByteWriter<Buffer>::u32_le(std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out_.push_back(static_cast<std::uint8_t>(v >> shift));
  return *this;
}

template <typename Buffer>
BasicByteWriter<Buffer>& BasicByteWriter<Buffer>::bytes(ByteView v) {
  // Secret buffers grow through append_secret, other buffers by a plain insert.
  if constexpr (std::is_same_v<Buffer, SecretBytes>) {
    append_secret(out_, v);
  } else {
    out_.insert(out_.end(), v.begin(), v.end());
  }
  return *this;
}

// Mirrors the reader's framed: an 8-byte big-endian length, then the bytes. An empty view still
// writes its eight zero bytes.
template <typename Buffer>
BasicByteWriter<Buffer>& BasicByteWriter<Buffer>::framed(ByteView v) {
  return u64_be(v.size()).bytes(v);
}

// The member templates are defined in this source file, so a writer over another buffer type needs
// its own instantiation here to link.
template class BasicByteWriter<Bytes>;
template class BasicByteWriter<SecretBytes>;

}  // namespace qv
