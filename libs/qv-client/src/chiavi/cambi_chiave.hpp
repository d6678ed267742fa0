#pragma once
// Whether a contact's new account key follows the stored one along the contact's chain, as the
// transparency log tells it; a change is applied with a system row and an event, or refused
// with a system row, an event and a `key_transparency` error, and the stored key stays.

#include <expected>
#include <optional>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "qv/client/chiavi.hpp"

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

// One transaction: the contact's key, the head with the new identity and the system row.
[[nodiscard]] std::expected<protocol::Contact, ClientError> apply_contact_key_rotation(Engine& engine,
                                                                        const protocol::Contact& contact,
                                                                        const protocol::IdentityPublic& new_key,
                                                                        const std::optional<TestaCatena>& head);

}  // namespace qv::client
