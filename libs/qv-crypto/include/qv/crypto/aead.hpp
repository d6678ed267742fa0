#pragma once
// The system's authenticated cipher: ChaCha20-Poly1305 (RFC 8439), tag appended.

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/error.hpp"
#include "qv/crypto/poly1305.hpp"
#include "qv/crypto/secret.hpp"

namespace qv::crypto {

inline constexpr std::size_t kAeadTagSize = 16;

Bytes aead_seal(const Key32& key, const Nonce12& nonce, ByteView aad, ByteView plaintext);
[[nodiscard]] std::expected<Bytes, CryptoError> aead_open(const Key32& key, const Nonce12& nonce, ByteView aad,
                                            ByteView sealed);

// aead_seal in pieces, for a long plaintext whose associated data is known only once it is
// encrypted: each piece is encrypted and its share of the tag summed, pieces at once on
// different threads, and the associated data joins them when the tag is written. The bytes
// are those of aead_seal.
class AeadSealInPieces {
 public:
  AeadSealInPieces(const Key32& key, const Nonce12& nonce, std::size_t plaintext_size, std::size_t pieces);

  std::size_t pieces() const { return sums_.size(); }
  // Room for the ciphertext and its tag, which the pieces fill.
  Bytes room() const { return Bytes(plaintext_size_ + kAeadTagSize); }
  // Encrypts one piece of `plaintext` into `sealed`, the room, and sums it. Each piece once,
  // from any thread.
  void seal(std::size_t piece, ByteView plaintext, std::span<std::uint8_t> sealed);
  // Once every piece is sealed.
  void write_tag(ByteView aad, std::span<std::uint8_t> sealed) const;

 private:
  SecretKey32 key_;
  Nonce12 nonce_;
  Poly1305 mac_;
  std::size_t plaintext_size_;
  std::size_t piece_size_;
  std::vector<std::optional<Poly1305::Sum>> sums_;
};

// aead_open into `out` (the sealed size less the tag) that decrypts before it checks the
// tag, handing each piece of the plaintext to `piece` as soon as it is ready, so that other
// work on it can start. Pieces are `piece_size` bytes, a multiple of 64, but the last. When
// the tag does not check, what `piece` saw must be dropped and `out`, which holds
// plaintext nobody vouches for, wiped once nothing reads it.
[[nodiscard]] std::expected<void, CryptoError> aead_open_in_pieces(const Key32& key, const Nonce12& nonce,
                                                                   ByteView aad, ByteView sealed,
                                                                   std::span<std::uint8_t> out,
                                                                   std::size_t piece_size,
                                                                   const std::function<void(ByteView)>& piece);

}  // namespace qv::crypto
