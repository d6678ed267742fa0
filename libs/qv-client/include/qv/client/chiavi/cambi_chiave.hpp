#pragma once
// Whether a contact's new account key follows the stored one along the contact's chain, as the
// transparency log tells it; a change is applied with a system row and an event, or refused
// with a system row, an event and a `key_transparency` error, and the stored key stays.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "qv/client/chiavi/catena.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/messaggi/contact.hpp"

namespace qv::client {

namespace verdetto {
// The new key may be taken, with no head to record.
struct Accepted {
  bool operator==(const Accepted&) const = default;
};
struct AcceptedWithHead {
  std::optional<TestaCatena> head;
  bool operator==(const AcceptedWithHead&) const = default;
};
struct Refused {
  Rifiuto motivo;
  bool operator==(const Refused&) const = default;
};
// No verdict: the history was not had, so the known key stays until it can be.
struct Failed {
  ClientError errore;
  bool operator==(const Failed&) const = default;
};
}  // namespace verdetto

using Verdetto = std::variant<verdetto::Accepted, verdetto::AcceptedWithHead, verdetto::Refused, verdetto::Failed>;
using StoriaLetta = std::expected<StoriaAccount, ClientError>;

// The time the chain checks trust: the local clock brought to the service's.
std::uint64_t chain_now_ms(Engine& engine);

[[nodiscard]] boost::asio::awaitable<StoriaLetta> log_history_for_account(Engine& engine,
                                                                          protocol::IdentityAddress address);

// A failed history is never outweighed by a device list: whoever serves the list also serves
// the history, and could fail the one to move a contact to a key of its choice.
Verdetto judge_served_account_key(const protocol::IdentityAddress& address, const Key32& known_key,
                                  const protocol::IdentityPublic& new_key, const std::optional<TestaCatena>& stored_head,
                                  const protocol::SignedDeviceList* device_list, const StoriaLetta& history,
                                  std::uint64_t now_ms);

// Reads the account's history from the log, records the head it verifies and judges the new key.
[[nodiscard]] boost::asio::awaitable<std::expected<Verdetto, ClientError>> judge_contact_key(
    Engine& engine, protocol::IdentityAddress address, Key32 known_key, protocol::IdentityPublic new_key);

// True when the change was applied to the stored contact, false when there was nothing to apply.
[[nodiscard]] boost::asio::awaitable<std::expected<bool, ClientError>> check_contact_key_change(
    Engine& engine, protocol::Contact contact, protocol::IdentityPublic new_key);

struct ChiaveSullaCatena {
  PosizioneDellaChiave posizione;
  CatenaVerificata chain;
};
using ChiaveGiudicata = std::expected<ChiaveSullaCatena, Rifiuto>;

[[nodiscard]] std::expected<ChiaveGiudicata, ClientError> check_key_against_chain(Engine& engine,
                                                                   const protocol::IdentityAddress& address,
                                                                   const Key32& key, const StoriaAccount& history);

struct ChiaveRinfrescata {
  bool changed = false;
  std::optional<protocol::IdentityPublic> identity;
};
[[nodiscard]] boost::asio::awaitable<std::expected<ChiaveRinfrescata, ClientError>> refresh_contact_key(
    Engine& engine, protocol::IdentityAddress address, Key32 held_key);

[[nodiscard]] std::expected<void, ClientError> accept_contact_chain(Engine& engine, const protocol::IdentityAddress& address,
                                                      const std::optional<protocol::Contact>& contact,
                                                      const CatenaVerificata& chain);

// One transaction: the contact's key, the head with the new identity and the system row.
[[nodiscard]] std::expected<protocol::Contact, ClientError> apply_contact_key_rotation(Engine& engine,
                                                                        const protocol::Contact& contact,
                                                                        const protocol::IdentityPublic& new_key,
                                                                        const std::optional<TestaCatena>& head);

// Each reason of each peer writes its row and event once per process run.
void record_unauthorized_key_change(Engine& engine, const protocol::Contact& contact, const Rifiuto& reason);

// A re-entered contact's new key is taken when the log's chain leads to it from the stored one.
// The key directory's side of a contact's new account key.
class ConfermaChiaveAccount {
 public:
  virtual ~ConfermaChiaveAccount() = default;
  // Whether the contact's account chain in the transparency log leads from the old key to the
  // new one; a refusal is recorded as the key directory records an unauthorised change.
  [[nodiscard]] virtual boost::asio::awaitable<std::expected<bool, ClientError>> conferma(
      Engine& engine, protocol::IdentityAddress address, protocol::IdentityPublic vecchia,
      protocol::IdentityPublic nuova) = 0;
};

std::shared_ptr<ConfermaChiaveAccount> key_directory_confirmation();

}  // namespace qv::client
