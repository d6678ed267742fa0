#pragma once
// The key schedule: from the previous epoch's init secret, the commit secret and the PSK
// secret to every secret of the new epoch, and the exporter.

#include <cstdint>
#include <expected>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/mls/crypto.hpp"
#include "qv/mls/error.hpp"
#include "qv/mls/group.hpp"

namespace qv::mls {

struct EpochSecrets {
  HashSecret joiner_secret;
  HashSecret welcome_secret;
  HashSecret sender_data_secret;
  HashSecret encryption_secret;
  HashSecret exporter_secret;
  HashSecret epoch_authenticator;
  HashSecret external_secret;
  HashSecret confirmation_key;
  HashSecret membership_key;
  HashSecret resumption_psk;
  HashSecret init_secret;
};

// An absent commit secret or PSK secret is passed as zeros (HashSecret{}).
[[nodiscard]] std::expected<EpochSecrets, MlsError> derive_epoch_secrets(const HashSecret& previous_init_secret,
                                                           const HashSecret& commit_secret,
                                                           const HashSecret& psk_secret,
                                                           const GroupContext& context);

// What a joiner derives from the joiner secret of a Welcome.
[[nodiscard]] std::expected<EpochSecrets, MlsError> derive_epoch_secrets_from_joiner(const HashSecret& joiner_secret,
                                                                       const HashSecret& psk_secret,
                                                                       const GroupContext& context);

// The welcome secret alone, which opens a Welcome's GroupInfo before its context is known.
[[nodiscard]] std::expected<HashSecret, MlsError> derive_welcome_secret(const HashSecret& joiner_secret, const HashSecret& psk_secret);

// The public half of the key pair that the KEM derives from the external secret.
[[nodiscard]] std::expected<Bytes, MlsError> external_public_key(const HashSecret& external_secret);

// MLS-Exporter(label, context, length).
[[nodiscard]] std::expected<SecretBytes, MlsError> export_secret(const HashSecret& exporter_secret, ByteView label,
                                                   ByteView context, std::uint16_t length);

}  // namespace qv::mls
