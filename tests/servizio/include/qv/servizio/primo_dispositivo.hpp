#pragma once
// The account's first device, the one the desktop client is linked to: it holds the account
// key, publishes the account and its prekeys, and links a new device from its device-link code
// by naming it in the signed device list and leaving the sealed provisioning envelope in the
// service's mailbox.

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "qv/crypto/secret.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/servizio/stato.hpp"

namespace qv::protocol {
struct Busta;
}

namespace qv::servizio {

class PrimoDispositivo {
 public:
  // Creates the account at the service.
  PrimoDispositivo(Stato& stato, std::string nome_utente);

  const protocol::IdentityAddress& indirizzo() const { return indirizzo_; }
  const Uuid& id() const { return id_; }
  const Key32& chiave_account() const { return identita_.verifying; }
  const protocol::IdentityPublic& identita() const { return identita_; }
  const protocol::SignedDeviceList& elenco() const { return elenco_; }

  // Publishes a signed prekey, a KEM prekey of last resort and `una_volta` one-time prekeys.
  [[nodiscard]] std::expected<void, std::string> pubblica_prechiavi(std::uint32_t una_volta);
  // Publishes the digest of the account's access key, the key every linked device is given.
  [[nodiscard]] std::expected<void, std::string> pubblica_accesso();
  // Reads the code, names the new device in the next device list and deposits its envelope;
  // returns the new device's id.
  [[nodiscard]] std::expected<Uuid, std::string> collega(std::string_view codice);
  // Publishes the next list with this device revoked: the account's linked devices are all it has.
  [[nodiscard]] std::expected<void, std::string> revoca_se_stesso();
  // Publishes the next list with this capability mask on the device's entry, every other entry
  // as it was, under the account key's capability signature.
  [[nodiscard]] std::expected<void, std::string> firma_capacita(const Uuid& dispositivo, std::uint64_t capacita);

 private:
  [[nodiscard]] std::expected<void, std::string> chiedi(std::string percorso, std::string corpo);

  Stato& stato_;
  std::string nome_utente_;
  protocol::IdentityAddress indirizzo_;
  Uuid id_;
  SecretKey32 firma_;
  protocol::IdentityPublic identita_;
  Key32 accesso_{};
  protocol::SignedDeviceList elenco_;
};

// The envelope as the new device opens it: hex of the ephemeral key, then the sealed, framed JSON.
std::string sigilla_busta(const protocol::Busta& busta, std::span<const std::uint8_t, 96> codice);

}  // namespace qv::servizio
