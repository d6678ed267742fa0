/*
 * Writes the identity backup: it turns the secret into a passphrase, derives a key from that with
 * a fresh salt, and hands header, key and identity frame to the export writer held in the engine's
 * device state. A failed derivation and a failed write both come back as a backup error.
 */
#include "dispositivi/artefatto.hpp"

#include <fmt/format.h>

#include "dispositivi/comune.hpp"
#include "dispositivi/stato_dell_area.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/passphrase.hpp"

namespace qv::client {

// The salt travels in the header as hex, since whoever opens the artefact needs it, along with the
// passphrase, to derive the key again. The note tells a reader without this program how the body
// is laid out.
IntestazioneArtefatto backup_artefact_header(std::uint64_t created_at_ms, const Key32& salt) {
  std::string note = fmt::format(
      "Artefatto morvane, scopo «{}». Sequenza di frame CBOR (RFC 8949) preceduti dalla loro lunghezza su 4 byte "
      "big-endian. Il corpo {}.",
      kScopoDelDeposito, "e cifrato: la chiave si deriva dalla passphrase con Argon2id e il sale qui sopra");
  return {1, std::string(kScopoDelDeposito), created_at_ms, to_hex(salt), std::move(note)};
}

std::expected<Bytes, ClientError> write_backup_artefact(Engine& engine, const protocol::IdentityAddress& address,
                                                        std::string_view username, const Uuid& device,
                                                        const protocol::IdentityKeyPair& keys,
                                                        const SecretKey32& passphrase_secret,
                                                        const std::optional<ChiaveEd25519>& riserva) {
  const std::uint64_t now = dispositivi::local_ms(engine);
  const SecretString passphrase = to_hex_secret(passphrase_secret.view());
  Key32 salt{};
  system_random().fill(salt);
  // Derived from the hex text, not from the 32 raw bytes: the same digits must be given on
  // reading.
  auto key = crypto::passphrase_key(as_bytes(std::string_view(passphrase.data(), passphrase.size())), salt);
  if (!key) return std::unexpected(errore<Codice::backup>(key.error().text()));
  // Without a reserve key the last field stays unset, which differs from an empty seed.
  FrameIdentita frame{protocol::address_to_text(address),
                      std::string(username),
                      device.text(),
                      to_hex_secret(keys.signing_seed.view()),
                      to_hex_secret(keys.dh_secret.view()),
                      {},
                      riserva ? std::optional(to_hex_secret(riserva->seme.view())) : std::nullopt};
  // The header must carry the very salt used for the derivation above; another one would leave the
  // body impossible to open.
  auto written = stato_di(engine.dispositivi).esportazione->write_identity_artefact(backup_artefact_header(now, salt), *key, frame);
  if (!written) return std::unexpected(errore<Codice::backup>(std::move(written).error()));
  return std::move(*written);
}

}  // namespace qv::client
