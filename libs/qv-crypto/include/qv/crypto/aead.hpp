#pragma once
// The system's authenticated cipher: ChaCha20-Poly1305 (RFC 8439), tag appended.

#include <cstddef>
#include <expected>
#include <functional>
#include <span>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/error.hpp"

namespace qv::crypto {

inline constexpr std::size_t kAeadTagSize = 16;

Bytes aead_seal(const Key32& key, const Nonce12& nonce, ByteView aad, ByteView plaintext);
[[nodiscard]] std::expected<Bytes, CryptoError> aead_open(const Key32& key, const Nonce12& nonce, ByteView aad,
                                            ByteView sealed);

// aead_seal in two steps, for associated data that is known only once the plaintext is
// encrypted: the ciphertext with room for the tag, then the tag written into that room.
// The bytes are those of aead_seal.
Bytes aead_encrypt_untagged(const Key32& key, const Nonce12& nonce, ByteView plaintext);
void aead_write_tag(const Key32& key, const Nonce12& nonce, ByteView aad, Bytes& sealed);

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
