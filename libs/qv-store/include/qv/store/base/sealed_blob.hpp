#pragma once
// The one on-disk form of every payload: a 32-byte random salt, then the ChaCha20-Poly1305
// ciphertext and tag under a key derived from the parent key and the salt.

#include "qv/crypto/random.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/protocol/comune/labels.hpp"
#include "qv/store/base/sqlite.hpp"

namespace qv::store {

inline constexpr std::size_t kSaltSize = 32;
inline constexpr std::size_t kSealOverhead = kSaltSize + 16;

// HMAC-SHA256 under the parent key over the store's label, 0x00, the data and 0x01.
SecretKey32 derive_blob_key(const Key32& parent, ByteView data);

// The same derivation keyed once under one parent key, for the many blobs of a page.
class BlobKeys {
 public:
  explicit BlobKeys(const Key32& parent) : mac_(parent, protocol::KdfLabel::LocalStore) {}
  SecretKey32 derive(ByteView data) const;

 private:
  protocol::LabelledMac mac_;
};

Bytes seal_blob(const Key32& parent, ByteView payload, RandomSource& rng = buffered_random());
Bytes seal_blob(const BlobKeys& keys, ByteView payload, RandomSource& rng = buffered_random());

// CannotOpen for every blob that does not open: too short, another key, any altered byte.
[[nodiscard]] Result<SecretBytes> open_sealed_blob(const Key32& parent, ByteView blob);
[[nodiscard]] Result<SecretBytes> open_sealed_blob(const BlobKeys& keys, ByteView blob);

}  // namespace qv::store
