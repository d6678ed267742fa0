#pragma once
// The system's authenticated cipher: ChaCha20-Poly1305 (RFC 8439), tag appended.

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/error.hpp"
#include "qv/crypto/poly1305.hpp"

namespace qv::crypto {

inline constexpr std::size_t kAeadTagSize = 16;

Bytes aead_seal(const Key32& key, const Nonce12& nonce, ByteView aad, ByteView plaintext);
[[nodiscard]] std::expected<Bytes, CryptoError> aead_open(const Key32& key, const Nonce12& nonce, ByteView aad,
                                            ByteView sealed);

// aead_seal in two steps, for associated data that is known only once the plaintext is
// encrypted: the ciphertext with room for the tag, then the tag written into that room.
// The bytes are those of aead_seal.
Bytes aead_encrypt_untagged(const Key32& key, const Nonce12& nonce, ByteView plaintext);

// The second step. The ciphertext's share of the tag is summed first, in pieces, which
// different threads may sum at once while the associated data is still being made; the
// associated data joins them at the end.
class AeadTagInPieces {
 public:
  AeadTagInPieces(const Key32& key, const Nonce12& nonce, std::size_t ciphertext_size, std::size_t pieces);

  std::size_t pieces() const { return sums_.size(); }
  // `sealed` is aead_encrypt_untagged's output. Each piece once.
  void sum(std::size_t piece, ByteView sealed);
  // Once no other thread sums: sums the pieces left, then writes the tag into `sealed`.
  void write_tag(ByteView aad, Bytes& sealed);

 private:
  Poly1305 mac_;
  std::size_t ciphertext_size_;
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
