/*
 * Decides whether a known contact may go on under an identity we did not have for it. The first
 * way is the peer's chain, checked from the identity and device list we hold; if it lists the
 * sending device, the list is kept and the contact stays as it is. Failing that, the key log must
 * prove the same account key we already hold, and a list signed by it must name both the old
 * identity and the new device. Otherwise the user gets the refusal and nothing is written.
 */
#include <algorithm>

#include <fmt/format.h>

#include "qv/client/chiavi/elenchi.hpp"
#include "qv/client/chiavi/identita.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "ricezione/mittente.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/trasporto/api/dispositivi.hpp"

namespace qv::client {

namespace {

ClientError identity_refusal(const protocol::Contact& contact) {
  return errore<Codice::elenco_dispositivi>(fmt::format(
      "«{}» ha scritto con un'identita diversa da quella che conoscevamo, e non si sostituisce da sola. Se ha "
      "reinstallato l'app e normale: azzera la conversazione e riscrivigli, poi confronta il numero di sicurezza a "
      "voce. Se non l'ha reinstallata, qualcuno si e messo in mezzo.",
      contact.username));
}

void keep_list(Engine& engine, const protocol::SignedDeviceList& list) {
  const std::string json = protocol::json::to_json(list);
  auto store = engine.store.lock();
  (void)store::put_device_list(*store, list.address, as_bytes(json));
}

// Revoked entries count too, unlike in lists_device_with: the old identity only has to be part of
// this account's list, and may have been retired since.
bool lists_identity(const protocol::SignedDeviceList& list, const protocol::IdentityPublic& identity) {
  return std::ranges::any_of(list.devices, [&](const auto& d) { return d.identity == identity; });
}

// A contact is kept under its account's identity, which every send resolves by: the new keys when
// the sending device holds the account key, else the account's live entry in the list. A linked
// device's keys in its place would fail every later check of the account's lists.
std::optional<protocol::IdentityPublic> account_identity(const protocol::SignedDeviceList& list, const Key32& account_key,
                                                         const protocol::IdentityPublic& new_identity) {
  // Example: a linked device writes with verifying key B while the account key is A. B is not A,
  // so the live entry whose verifying key is A is returned, and the contact keeps the account's
  // identity.
  if (new_identity.verifying == account_key) return new_identity;
  const auto it = std::ranges::find_if(
      list.devices, [&](const auto& d) { return d.active() && d.identity.verifying == account_key; });
  if (it == list.devices.end()) return std::nullopt;
  return it->identity;
}

}  // namespace

boost::asio::awaitable<std::expected<void, ClientError>> check_identity_change(Engine& engine, protocol::Contact contact,
                                                                              protocol::IdentityPublic new_identity,
                                                                              Uuid sender_device) {
  // Stays empty when no list is stored or the read fails; the chain check then runs without one.
  std::optional<protocol::SignedDeviceList> last_seen;
  {
    auto store = engine.store.lock();
    if (auto list = stored_device_list(*store, contact.address); list) last_seen = std::move(*list);
  }
  auto proven = co_await check_peer_chain(engine, contact.address, contact.identity, last_seen);
  if (proven && lists_device_with(proven->device_list, sender_device, new_identity)) {
    keep_list(engine, proven->device_list);
    co_return std::expected<void, ClientError>{};
  }

  // A failed chain check is not yet a refusal. The log must prove a key, and that key must equal
  // the contact's own, so a replaced account key is never accepted here.
  const auto verdict = co_await check_account_key_in_log(engine, contact.address);
  if (verdict.tipo != KeyVerdict::Tipo::Provata || verdict.key != contact.identity.verifying) {
    co_return std::unexpected(identity_refusal(contact));
  }
  auto served = co_await trasporto::fetch_device_list_of(*engine.net, contact.address.aci.text());
  if (!served || !protocol::verify_device_list(*served, verdict.key) || !(served->address == contact.address) ||
      !lists_identity(*served, contact.identity) || !lists_device_with(*served, sender_device, new_identity)) {
    co_return std::unexpected(identity_refusal(contact));
  }
  bool changed = false;
  {
    auto store = engine.store.lock();
    auto stored = stored_device_list(*store, contact.address);
    // A stored list is kept only if it verifies under the same key and its epoch is higher: stored
    // 7 against served 6 stays, while 7 against 7 is overwritten by the served one.
    const bool keep_stored = stored && *stored && protocol::verify_device_list(**stored, verdict.key) &&
                             (*stored)->epoch > served->epoch;
    if (!keep_stored) (void)store::put_device_list(*store, contact.address, as_bytes(protocol::json::to_json(*served)));
    const auto identity = account_identity(*served, verdict.key, new_identity);
    // With no live entry for the account key there is nothing to put in the contact, which stays
    // as it was; the new device is accepted all the same.
    if (!identity) co_return std::expected<void, ClientError>{};
    protocol::Contact updated = contact;
    updated.identity = *identity;
    auto written = store::update_contact_identity(*store, updated, static_cast<std::int64_t>(engine.orologio->unix_ms()));
    if (!written) co_return std::unexpected(client_error_from_store(written.error()));
    changed = *written;
  }
  // Sent after the store lock is released, and only if the write changed the row, so a repeated
  // check does not announce the same change twice.
  if (changed) push_event(engine, eventi::SafetyNumberChanged{protocol::address_to_text(contact.address), contact.username});
  co_return std::expected<void, ClientError>{};
}

}  // namespace qv::client
