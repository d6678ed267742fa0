/*
 * Converts between bytes and hexadecimal text, writing lower case and reading either case.
 * Decoding goes through one lookup table and one template, which serves both the plain and the
 * secret container; the encoders share write_hex in the same way. A failed decode returns a typed
 * error, except through from_hex, which keeps only the fact of failure.
 */
#include "qv/crypto/hex.hpp"

#include <array>
#include <cstdint>
#include <utility>

namespace qv {
namespace {

// Each byte's value as a digit, or -1: one load a character, where the keys of a stored session
// (some ten thousand digits) are read for every message.
constexpr std::array<std::int8_t, 256> kValori = [] {
  std::array<std::int8_t, 256> t{};
  t.fill(-1);
  for (int c = 0; c < 10; ++c) t[static_cast<std::size_t>('0' + c)] = static_cast<std::int8_t>(c);
  for (int c = 0; c < 6; ++c) {
    t[static_cast<std::size_t>('a' + c)] = static_cast<std::int8_t>(10 + c);
    t[static_cast<std::size_t>('A' + c)] = static_cast<std::int8_t>(10 + c);
  }
  return t;
}();

// The cast matters where char is signed: a byte of 0x80 or more would otherwise index before the
// table.
int hex_value(char c) { return kValori[static_cast<unsigned char>(c)]; }

template <class Out>
std::expected<Out, HexDecodeError> decode_into(std::string_view text) {
  // The length is judged before any character, so "abz" is reported as odd, not for its z; empty
  // text decodes to nothing.
  if (text.size() % 2 != 0) return std::unexpected(HexDecodeError{HexDecodeError::Kind::OddLength});
  Out out(text.size() / 2);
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
    // For "a7" this is 10 << 4 | 7, or 0xa7.
    out[i / 2] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

// Sized once and written in place: a push per digit cost more than the digits.
template <class Out>
Out encode_into(ByteView bytes) {
  Out out(bytes.size() * 2, '\0');
  write_hex(bytes, std::span<char>(out.data(), out.size()));
  return out;
}

}  // namespace

// out must have room for two characters a byte; no terminator is written.
void write_hex(ByteView bytes, std::span<char> out) {
  static constexpr char digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 0x0f];
  }
}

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
