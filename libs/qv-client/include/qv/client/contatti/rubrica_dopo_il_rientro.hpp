#pragma once
// A contact who re-entered their account comes back with a new account key; their signed
// device list carries the proof. The new key replaces the old one only when the contact's
// account chain or the key directory's checks confirm it: a list is public data, and the
// service alone could have written one.

#include <expected>
#include <memory>
#include <optional>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/messaggi/contact.hpp"

namespace qv::client {

struct Engine;

// The key directory's side of a contact's new account key.
class ConfermaChiaveAccount {
 public:
  virtual ~ConfermaChiaveAccount() = default;
  // Whether the contact's account chain or the transparency log vouches for the new key.
  virtual std::expected<bool, ClientError> conferma(Engine& engine, const protocol::IdentityAddress& address,
                                                    const protocol::IdentityPublic& nuova) = 0;
  // Records a change that nothing vouched for, as the key directory records an unauthorised one.
  virtual void cambio_rifiutato(Engine& engine, const protocol::IdentityAddress& address,
                                const protocol::IdentityPublic& vecchia, const protocol::IdentityPublic& nuova) = 0;
};

// Until the key directory answers: nothing is confirmed, and each refusal is logged.
std::shared_ptr<ConfermaChiaveAccount> nessuna_conferma_ancora();

inline constexpr std::string_view kChiaveRimessa = "rubrica: rimessa la chiave dell'account di un contatto rientrato";
inline constexpr std::string_view kChiaveNonConfermata =
    "rubrica: nuova chiave dell'account di un contatto non confermata, si tiene la vecchia";

// The new account identity that the list proves, or none.
std::optional<protocol::IdentityPublic> reentered_account_key(const protocol::IdentityPublic& old,
                                                              const protocol::SignedDeviceList& list);
// None when there is no contact for the address.
std::expected<std::optional<protocol::Contact>, ClientError> refresh_reentered_contact(
    Engine& engine, const protocol::IdentityAddress& address);
// Failures are logged; the pass goes on.
void refresh_reentered_contacts(Engine& engine);

}  // namespace qv::client
