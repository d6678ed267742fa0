/*
 * Folds the PSKs into one secret, each round keyed by that PSK's derived input and mixing in the
 * previous result, so order and count both change the outcome.
 */
#include "qv/mls/psk.hpp"

#include "qv/crypto/hash.hpp"
#include "qv/mls/tls.hpp"

namespace qv::mls {

std::expected<HashSecret, MlsError> psk_secret(std::span<const ResolvedPsk> psks) {
  HashSecret secret;
  const HashSecret zero;
  // Index and count are written as 16-bit fields, so a longer list would be truncated by the cast.
  if (psks.size() > 0xffff) return std::unexpected(MlsError::encode("troppe PSK"));
  const auto count = static_cast<std::uint16_t>(psks.size());
  for (std::uint16_t i = 0; i < count; ++i) {
    const HashSecret extracted(crypto::hkdf_sha256_extract(zero.view(), psks[i].secret));
    tls::Writer label;
    tls::write(label, psks[i].id);
    label.u16(i);
    label.u16(count);
    QV_TRY(const auto encoded, label.finish());
    QV_TRY(const auto input, expand_with_label<kHashSize>(extracted.view(), as_bytes("derived psk"), encoded));
    secret = HashSecret(crypto::hkdf_sha256_extract(input.view(), secret.view()));
  }
  return secret;
}

}  // namespace qv::mls
