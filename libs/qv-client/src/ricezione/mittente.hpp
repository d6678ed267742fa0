#pragma once
// Who really sent a delivery: a known contact's new identity proven by its chain or by the log,
// a new sender's name and device checked against what the service serves and the log proves,
// a sync copy's device found in our own signed list, and a sending device revoked in its
// sender's verified list.

#include <array>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "ricezione/apertura.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/messaggi/contact.hpp"
#include "qv/protocol/fiducia/kt_risposte.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/trasporto/api/errore_api.hpp"

namespace qv::client {

// What the log says of an account's key.
struct KeyVerdict {
  enum class Tipo : std::uint8_t { Provata, NessunVerdetto, Rifiutata };
  Tipo tipo = Tipo::NessunVerdetto;
  Key32 key{};
  std::string reason;

  bool operator==(const KeyVerdict&) const = default;
};

// Never fails: the log that cannot be asked gives no verdict.
[[nodiscard]] boost::asio::awaitable<KeyVerdict> check_account_key_in_log(Engine& engine,
                                                                          protocol::IdentityAddress address);
// The same over the history the service served for the account's ACI.
[[nodiscard]] boost::asio::awaitable<KeyVerdict> check_account_key_in_served_log(
    Engine& engine, protocol::IdentityAddress address,
    std::expected<protocol::KtHistoryResponse, trasporto::ErroreApi> served);

// A live entry of that device with exactly those keys.
bool lists_device_with(const protocol::SignedDeviceList& list, const Uuid& device, const protocol::IdentityPublic& identity);
// 1: the list is another address's; 2: no live entry with those keys; 0: none of these.
int check_served_device_list(const protocol::SignedDeviceList& list, const protocol::IdentityAddress& address,
                             const protocol::IdentityPublic& identity);
// Revoked when named, and every row with its id carries a revocation.
bool device_revoked_in(const protocol::SignedDeviceList& list, const Uuid& device);

// Succeeds when the contact's new keys are proven; the contact may take them on the way.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> check_identity_change(
    Engine& engine, protocol::Contact contact, protocol::IdentityPublic new_identity, Uuid sender_device);

struct MittenteNuovo {
  std::string sender_name;
  bool name_verified = false;
  // The record the delivery's write stores.
  protocol::Contact contact;
};

// For a new session with someone else: what the service serves of its account, asked for while
// its first delivery is opened (the key's history in the log, the device list, and the same for
// the username its handshake claims), then checked against the handshake's identity, which any
// session the opening keeps or adopts for the pair has too. The answer is the name to show and
// the contact record to store, or the refusal. It writes no session, so that it may run beside
// the opening; a refusal is for `refuse_new_sender` once that is done.
[[nodiscard]] boost::asio::awaitable<std::expected<MittenteNuovo, ClientError>> ask_and_check_new_sender(
    Engine& engine, OpenRequest request);
// The refusal to tell, once the opening is over: a session stored for the pair, kept there or
// from before, is deleted with it.
[[nodiscard]] ClientError refuse_new_sender(Engine& engine, const OpenRequest& request, ClientError refusal);
// Inside the delivery's write transaction.
[[nodiscard]] std::expected<void, ClientError> save_new_sender(store::Store& store, const MittenteNuovo& sender,
                                                               std::uint64_t now_ms);
// Once that transaction committed: the `contact_added` event. The session's own number stands in
// where the account keys are not at hand; it is worked out only then, as each half of a number
// costs thousands of hashes.
void announce_new_sender(Engine& engine, const MittenteNuovo& sender,
                         const std::function<std::string()>& session_safety_number);

// A copy that says it comes from one of our own devices: its device's identity is that of the
// session made for it, which the delivery's write has yet to store, or the stored session's. A
// refusal deletes the pair's stored session when one was made.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> check_sync_copy(
    Engine& engine, store::Identity own, Uuid sender_device, std::optional<protocol::IdentityPublic> new_session_identity);

// True only when a list whose signature holds says the device is revoked; `contact` is the sender's
// as the opening read it. For senders other than us: copies from our own devices are proven by
// `check_sync_copy`. `checked_unchanged`: the store is as the last delivery of this device,
// which passed this check, left it; unless the list is asked for again, the answer stands.
[[nodiscard]] boost::asio::awaitable<bool> sender_device_revoked(Engine& engine, protocol::IdentityAddress sender,
                                                                 Uuid device, std::optional<protocol::Contact> contact,
                                                                 bool checked_unchanged);

// The next sender device check of that address asks for its list again; none forgets every one.
void forget_device_list_check(Engine& engine, const protocol::IdentityAddress* address);

}  // namespace qv::client
