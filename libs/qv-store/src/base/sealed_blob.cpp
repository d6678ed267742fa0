/*
 * Seals a payload under a one-off key derived from a parent key and a fresh random salt, and
 * stores the salt in front of the sealed bytes. Opening takes the salt back off the front, derives
 * the same key and authenticates the rest.
 */
#include "qv/store/base/sealed_blob.hpp"

#include "qv/crypto/aead.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/protocol/comune/labels.hpp"

namespace qv::store {

namespace {
// A constant nonce holds only because each seal draws its own salt and so its own key.
constexpr Nonce12 kZeroNonce{};
}

SecretKey32 derive_blob_key(const Key32& parent, ByteView data) {
  return SecretKey32(protocol::hmac_label(parent, protocol::KdfLabel::LocalStore, data));
}

SecretKey32 BlobKeys::derive(ByteView data) const { return SecretKey32(mac_.of(data)); }

Bytes seal_blob(const Key32& parent, ByteView payload, RandomSource& rng) {
  return seal_blob(BlobKeys(parent), payload, rng);
}

Bytes seal_blob(const BlobKeys& keys, ByteView payload, RandomSource& rng) {
  auto salt = rng.array<kSaltSize>();
  auto key = keys.derive(salt);
  auto sealed = crypto::aead_seal(key.expose(), kZeroNonce, salt, payload);
  ByteWriter out;
  out.bytes(salt).bytes(sealed);
  return out.finish();
}

Result<SecretBytes> open_sealed_blob(const Key32& parent, ByteView blob) {
  return open_sealed_blob(BlobKeys(parent), blob);
}

Result<SecretBytes> open_sealed_blob(const BlobKeys& keys, ByteView blob) {
  ByteReader reader(blob);
  auto salt = reader.take(kSaltSize);
  // A blob shorter than the salt gives the same error as one that fails authentication.
  if (!salt) return std::unexpected(StoreError::cannot_open());
  auto key = keys.derive(*salt);
  auto opened = crypto::aead_open(key.expose(), kZeroNonce, *salt, reader.rest());
  if (!opened) return std::unexpected(StoreError::cannot_open());
  SecretBytes payload = secret_bytes_of(*opened);
  secure_wipe(opened->data(), opened->size());
  return payload;
}

}  // namespace qv::store
