/*
 * Encodes and decodes integers and vectors whose length header takes 1, 2 or 4 bytes. A Writer
 * remembers a failure and reports it from finish or finish_secret, while a Reader returns an error
 * from the call that met it.
 */
#include "qv/mls/tls.hpp"

namespace qv::mls::tls {

// The top two bits of the first byte give the header width. A length of 100 is past 0x3f, so it
// becomes 0x4064, the bytes 40 64.
void Writer::varint(std::size_t length) {
  if (length < 0x40) {
    u8(static_cast<std::uint8_t>(length));
  } else if (length < 0x4000) {
    u16(static_cast<std::uint16_t>(0x4000 | length));
  } else if (length <= kMaxVectorLength) {
    u32(static_cast<std::uint32_t>(0x80000000u | length));
  } else {
    fail(MlsError::encode(fmt::format("vettore di {} byte oltre il limite di 2^30", length)));
  }
}

std::expected<Bytes, MlsError> Writer::finish() {
  if (error_) return std::unexpected(*error_);
  const auto& bytes = out_.view();
  return Bytes(bytes.begin(), bytes.end());
}

std::expected<SecretBytes, MlsError> Writer::finish_secret() {
  if (error_) return std::unexpected(*error_);
  return out_.finish();
}

namespace {

// A read past the end of the input.
template <typename T>
std::expected<T, MlsError> present(std::optional<T> value) {
  if (!value) return std::unexpected(MlsError::decode("dati troncati"));
  return *value;
}

}  // namespace

std::expected<std::uint8_t, MlsError> Reader::u8() { return present(in_.u8()); }
std::expected<std::uint16_t, MlsError> Reader::u16() { return present(in_.u16_be()); }
std::expected<std::uint32_t, MlsError> Reader::u32() { return present(in_.u32_be()); }
std::expected<std::uint64_t, MlsError> Reader::u64() { return present(in_.u64_be()); }
std::expected<ByteView, MlsError> Reader::take(std::size_t n) { return present(in_.take(n)); }

std::expected<std::size_t, MlsError> Reader::varint() {
  QV_TRY(auto first, u8());
  const unsigned prefix = first >> 6;
  if (prefix == 3) return std::unexpected(MlsError::decode("prefisso di lunghezza 11"));
  std::size_t value = first & 0x3f;
  // Prefix 0, 1 or 2 gives 1, 2 or 4 bytes. For 40 64 the prefix is 1, value starts at 0, and the
  // second byte makes it 100.
  const std::size_t width = std::size_t{1} << prefix;
  for (std::size_t i = 1; i < width; ++i) {
    QV_TRY(auto next, u8());
    value = value << 8 | next;
  }
  // The header must be the shortest one that holds the length.
  if (prefix == 1 && value < 0x40) return std::unexpected(MlsError::decode("lunghezza non minima"));
  // One encoding per length keeps equal data equal in bytes, which hashes and signatures rely on.
  // 80 00 00 05 is refused because 5 fits one byte.
  if (prefix == 2 && value < 0x4000) return std::unexpected(MlsError::decode("lunghezza non minima"));
  return value;
}

// The result is a view into the input and must not outlive it.
std::expected<ByteView, MlsError> Reader::vector() {
  QV_TRY(auto length, varint());
  return take(length);
}

}  // namespace qv::mls::tls
