#include "qv/crypto/hex.hpp"

#include <utility>

namespace qv {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <class Out>
std::expected<Out, HexDecodeError> decode_into(std::string_view text) {
  if (text.size() % 2 != 0) return std::unexpected(HexDecodeError{HexDecodeError::Kind::OddLength});
  Out out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = hex_value(text[i]);
    if (hi < 0) {
      return std::unexpected(HexDecodeError{HexDecodeError::Kind::InvalidCharacter,
                                            static_cast<unsigned char>(text[i]), i});
    }
    int lo = hex_value(text[i + 1]);
    if (lo < 0) {
      return std::unexpected(HexDecodeError{HexDecodeError::Kind::InvalidCharacter,
                                            static_cast<unsigned char>(text[i + 1]), i + 1});
    }
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

template <class Out>
Out encode_into(ByteView bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  Out out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0f]);
  }
  return out;
}

}  // namespace

std::string to_hex(ByteView bytes) { return encode_into<std::string>(bytes); }

SecretString to_hex_secret(ByteView bytes) { return encode_into<SecretString>(bytes); }

std::expected<Bytes, HexDecodeError> decode_hex(std::string_view text) { return decode_into<Bytes>(text); }

std::expected<SecretBytes, HexDecodeError> decode_hex_secret(std::string_view text) {
  return decode_into<SecretBytes>(text);
}

std::optional<Bytes> from_hex(std::string_view text) {
  auto bytes = decode_hex(text);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace qv
