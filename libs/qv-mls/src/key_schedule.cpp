/*
 * Turns the secrets that feed an epoch into the named secrets the group uses during it.
 * derive_epoch_secrets mixes the previous init secret with the commit secret into a joiner secret,
 * then hands over to derive_epoch_secrets_from_joiner, which is also where someone entering
 * through a Welcome starts. The init secret produced for one epoch is the input of the next, and
 * the encoded group context is bound in, so members with differing contexts get different secrets.
 */
#include "qv/mls/key_schedule.hpp"

#include "qv/crypto/hash.hpp"
#include "qv/crypto/hpke.hpp"
#include "qv/mls/tls.hpp"

namespace qv::mls {
namespace {

HashSecret extract(const HashSecret& salt, const HashSecret& ikm) {
  return HashSecret(crypto::hkdf_sha256_extract(salt.view(), ikm.view()));
}

}  // namespace

std::expected<EpochSecrets, MlsError> derive_epoch_secrets_from_joiner(const HashSecret& joiner_secret,
                                                                       const HashSecret& psk_secret,
                                                                       const GroupContext& context) {
  QV_TRY(auto encoded_context, tls::encode(context));
  EpochSecrets out;
  out.joiner_secret = joiner_secret;
  const auto member = extract(joiner_secret, psk_secret);
  // This depends on the joiner and PSK secrets but not on the context, so a joiner can compute it
  // before decrypting the GroupInfo that holds the context.
  QV_TRY(out.welcome_secret, derive_welcome_secret(joiner_secret, psk_secret));
  QV_TRY(const auto epoch, expand_with_label<kHashSize>(member.view(), as_bytes("epoch"), encoded_context));
  const std::pair<HashSecret*, std::string_view> derived[] = {
      {&out.sender_data_secret, "sender data"}, {&out.encryption_secret, "encryption"},
      {&out.exporter_secret, "exporter"},       {&out.epoch_authenticator, "authentication"},
      {&out.external_secret, "external"},       {&out.confirmation_key, "confirm"},
      {&out.membership_key, "membership"},      {&out.resumption_psk, "resumption"},
      {&out.init_secret, "init"},
  };
  // All nine come from the same epoch secret and differ by label alone, so changing a label breaks
  // agreement with other members.
  for (const auto& [secret, name] : derived) {
    QV_TRY(*secret, derive_secret(epoch.view(), as_bytes(name)));
  }
  return out;
}

std::expected<EpochSecrets, MlsError> derive_epoch_secrets(const HashSecret& previous_init_secret,
                                                           const HashSecret& commit_secret,
                                                           const HashSecret& psk_secret,
                                                           const GroupContext& context) {
  QV_TRY(auto encoded_context, tls::encode(context));
  const auto prk = extract(previous_init_secret, commit_secret);
  QV_TRY(const auto joiner, expand_with_label<kHashSize>(prk.view(), as_bytes("joiner"), encoded_context));
  return derive_epoch_secrets_from_joiner(joiner, psk_secret, context);
}

std::expected<HashSecret, MlsError> derive_welcome_secret(const HashSecret& joiner_secret, const HashSecret& psk_secret) {
  return derive_secret(extract(joiner_secret, psk_secret).view(), as_bytes("welcome"));
}

std::expected<Bytes, MlsError> external_public_key(const HashSecret& external_secret) {
  // The same external secret yields the same pair, so members agree on the key; the private half
  // is dropped here.
  auto pair = crypto::hpke::derive_key_pair(external_secret.view());
  if (!pair) return std::unexpected(MlsError::from(pair.error()));
  return std::move(pair->public_key);
}

std::expected<SecretBytes, MlsError> export_secret(const HashSecret& exporter_secret, ByteView label,
                                                   ByteView context, std::uint16_t length) {
  QV_TRY(const auto secret, derive_secret(exporter_secret.view(), label));
  // Hashing brings a context of arbitrary size down to a fixed length; label and context enter in
  // separate steps.
  const auto context_hash = hash(context);
  return expand_with_label(secret.view(), as_bytes("exported"), context_hash, length);
}

}  // namespace qv::mls
