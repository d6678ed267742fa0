#include "qv/mls/key_schedule.hpp"

#include "qv/crypto/hash.hpp"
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
  out.welcome_secret = derive_secret(member.view(), as_bytes("welcome"));
  const auto epoch = expand_with_label<kHashSize>(member.view(), as_bytes("epoch"), encoded_context);
  out.sender_data_secret = derive_secret(epoch.view(), as_bytes("sender data"));
  out.encryption_secret = derive_secret(epoch.view(), as_bytes("encryption"));
  out.exporter_secret = derive_secret(epoch.view(), as_bytes("exporter"));
  out.epoch_authenticator = derive_secret(epoch.view(), as_bytes("authentication"));
  out.external_secret = derive_secret(epoch.view(), as_bytes("external"));
  out.confirmation_key = derive_secret(epoch.view(), as_bytes("confirm"));
  out.membership_key = derive_secret(epoch.view(), as_bytes("membership"));
  out.resumption_psk = derive_secret(epoch.view(), as_bytes("resumption"));
  out.init_secret = derive_secret(epoch.view(), as_bytes("init"));
  return out;
}

std::expected<EpochSecrets, MlsError> derive_epoch_secrets(const HashSecret& previous_init_secret,
                                                           const HashSecret& commit_secret,
                                                           const HashSecret& psk_secret,
                                                           const GroupContext& context) {
  QV_TRY(auto encoded_context, tls::encode(context));
  const auto prk = extract(previous_init_secret, commit_secret);
  const auto joiner = expand_with_label<kHashSize>(prk.view(), as_bytes("joiner"), encoded_context);
  return derive_epoch_secrets_from_joiner(joiner, psk_secret, context);
}

std::expected<SecretBytes, MlsError> export_secret(const HashSecret& exporter_secret, ByteView label,
                                                   ByteView context, std::uint16_t length) {
  const auto secret = derive_secret(exporter_secret.view(), label);
  const auto context_hash = hash(context);
  return expand_with_label(secret.view(), as_bytes("exported"), context_hash, length);
}

}  // namespace qv::mls
