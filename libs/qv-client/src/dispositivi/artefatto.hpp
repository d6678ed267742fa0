#pragma once
// The identity backup artefact: one identity key pair with the address, user name and device
// it belongs to, sealed under a key that Argon2id derives from a passphrase. A rotating
// re-entry deposits the new account key so, under its PIN key.

#include <expected>
#include <optional>
#include <string_view>

#include "dispositivi/custodi.hpp"
#include "dispositivi/esportazione.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"

namespace qv::client {

struct Engine;

inline constexpr std::string_view kScopoDelDeposito = "backup";

IntestazioneArtefatto backup_artefact_header(std::uint64_t created_at_ms, const Key32& salt);

// The passphrase is the secret's 64 hex digits; a failure of the export writer is `backup`.
[[nodiscard]] std::expected<Bytes, ClientError> write_backup_artefact(Engine& engine, const protocol::IdentityAddress& address,
                                                        std::string_view username, const Uuid& device,
                                                        const protocol::IdentityKeyPair& keys,
                                                        const SecretKey32& passphrase_secret,
                                                        const std::optional<ChiaveEd25519>& riserva);

}  // namespace qv::client
