/*
 * Parses an age X25519 recipient and encrypts a byte string to it in the age v1 format. A random
 * file key is wrapped under a key agreed between a fresh ephemeral secret and the recipient, and
 * the same file key then yields the header MAC key and, with a random nonce, the payload key.
 * Output is built in one writer in file order, which matters because the MAC is computed over what
 * has been written so far.
 */
#include "qv/crypto/age.hpp"

#include <algorithm>
#include <string>

#include "qv/crypto/aead.hpp"
#include "qv/crypto/base64.hpp"
#include "qv/crypto/bech32.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hash.hpp"

namespace qv::crypto {
namespace {

constexpr std::string_view kVersionLine = "age-encryption.org/v1";
constexpr std::string_view kStanzaLabel = "age-encryption.org/v1/X25519";
constexpr std::size_t kBodyLineLength = 64;

std::string_view trim(std::string_view line) {
  constexpr std::string_view kBlanks = " \t\n\v\f\r";
  auto first = line.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  auto last = line.find_last_not_of(kBlanks);
  return line.substr(first, last - first + 1);
}

// The age header uses standard base64 without padding, so the rules are fixed here for the share,
// the wrapped key and the MAC.
std::string b64(ByteView bytes) { return base64_encode(bytes, {.alphabet = Base64Alphabet::Standard, .padded = false}); }

std::expected<SecretKey32, CryptoError> hkdf32(ByteView salt, ByteView ikm, std::string_view info) {
  SecretKey32 out;
  if (!hkdf_sha256(salt, ikm, as_bytes(info), out.mut())) return std::unexpected(CryptoError::invalid_key_material());
  return out;
}

// The stanza body in lines of 64 characters; a last line of exactly 64 is followed by an
// empty one, so the reader knows the body has ended.
void write_body(ByteWriter& out, std::string_view body) {
  for (std::size_t at = 0;; at += kBodyLineLength) {
    auto line = body.substr(at, kBodyLineLength);
    out.text(line).u8('\n');
    if (line.size() < kBodyLineLength) break;
  }
}

// Twelve bytes: an 11-byte big-endian counter, whose top three bytes stay zero, then the
// final-chunk flag. Chunk 1 as the last one ends in 01 01. The flag lets a reader notice a file
// cut off at a chunk boundary.
Nonce12 chunk_nonce(std::uint64_t index, bool last) {
  auto bytes = ByteWriter{}.bytes(std::array<std::uint8_t, 3>{}).u64_be(index).u8(last ? 1 : 0).finish();
  Nonce12 nonce{};
  std::copy(bytes.begin(), bytes.end(), nonce.begin());
  return nonce;
}

}  // namespace

// Accepts text with blank lines and # comments around exactly one recipient line; no such line, or
// a second one, is an error.
std::expected<Key32, CryptoError> parse_age_recipient(std::string_view text) {
  std::string_view recipient;
  std::size_t lines = 0;
  while (true) {
    auto end = text.find('\n');
    // When no newline is left, end is npos and substr takes the remainder, so a last line without
    // a newline still counts.
    auto line = trim(text.substr(0, end));
    if (!line.empty() && line.front() != '#') {
      recipient = line;
      ++lines;
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  if (lines != 1) return std::unexpected(CryptoError::invalid_key_material());
  // Bech32 allows an all-upper-case text; a recipient is written in lower case only.
  if (std::any_of(recipient.begin(), recipient.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
    return std::unexpected(CryptoError::invalid_key_material());
  }
  auto decoded = bech32_decode(recipient);
  if (!decoded || decoded->hrp != "age") return std::unexpected(CryptoError::invalid_key_material());
  if (decoded->data.size() != 32) return std::unexpected(CryptoError::invalid_length(32, decoded->data.size()));
  Key32 key{};
  std::copy(decoded->data.begin(), decoded->data.end(), key.begin());
  return key;
}

// The header passed in must run from the version line through the three dashes, without the space
// that follows them.
std::expected<Digest32, CryptoError> age_header_mac(const AgeFileKey& file_key, ByteView header) {
  QV_TRY(const auto mac_key, hkdf32({}, file_key.view(), "header"));
  return hmac_sha256(mac_key.view(), header);
}

std::expected<Bytes, CryptoError> age_encrypt(const Key32& recipient, ByteView plaintext, RandomSource& rng) {
  AgeFileKey file_key;
  rng.fill(file_key.mut());
  SecretKey32 ephemeral;
  rng.fill(ephemeral.mut());

  auto share = x25519_public(ephemeral);
  QV_TRY(auto shared, x25519(ephemeral, recipient));

  // The salt ties the wrapping key to both public values; share first and recipient second is the
  // order a reader has to repeat.
  auto salt = ByteWriter{}.bytes(share).bytes(recipient).finish();
  QV_TRY(const auto wrap_key, hkdf32(salt, shared.view(), kStanzaLabel));
  // A fixed nonce is acceptable because the wrapping key comes from a new ephemeral secret and
  // seals just this one message.
  auto body = aead_seal(wrap_key.expose(), Nonce12{}, {}, file_key.view());

  ByteWriter out;
  out.text(kVersionLine).u8('\n');
  out.text("-> X25519 ").text(b64(share)).u8('\n');
  write_body(out, b64(body));
  out.text("---");
  QV_TRY(const auto mac, age_header_mac(file_key, out.view()));
  out.u8(' ').text(b64(mac)).u8('\n');

  auto nonce = rng.array<16>();
  out.bytes(nonce);
  QV_TRY(const auto payload_key, hkdf32(nonce, file_key.view(), "payload"));

  // An empty plaintext is one empty final chunk; a multiple of the chunk size ends full.
  std::size_t chunks = plaintext.empty() ? 1 : (plaintext.size() + kAgeChunkSize - 1) / kAgeChunkSize;
  for (std::size_t i = 0; i < chunks; ++i) {
    // With a chunk size of C, C + 1 bytes give chunks of C and 1. The min also yields the
    // zero-length chunk for empty plaintext.
    auto chunk = plaintext.subspan(i * kAgeChunkSize, std::min(kAgeChunkSize, plaintext.size() - i * kAgeChunkSize));
    out.bytes(aead_seal(payload_key.expose(), chunk_nonce(i, i + 1 == chunks), {}, chunk));
  }
  return out.finish();
}

}  // namespace qv::crypto
