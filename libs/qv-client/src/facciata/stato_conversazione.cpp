/*
 * Applies a change of conversation state and carries out what a block or its removal brings with
 * it. A new block runs in a fixed order: photo and stories are withdrawn from the peer, the state
 * is written, then what came from the peer is dropped locally. A change that found its
 * conversation is finally passed on to the user's own devices.
 */
#include "qv/client/facciata/stato_conversazione.hpp"

#include "comune.hpp"
#include "qv/client/client.hpp"
#include "qv/client/facciata/porte.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/facciata/foto_profilo_stato.hpp"
#include "qv/client/indirizzi.hpp"
#include "qv/client/porte.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/client/comune.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

namespace {

std::expected<std::optional<protocol::Contact>, ClientError> stored_contact_of(Engine& engine,
                                                                               const protocol::IdentityAddress& peer) {
  return store_entry(engine, [&](store::Store& store) { return facciata::mappato(store::get_contact(store, peer)); });
}

// Our photo and stories leave the peer while it is still a contact.
boost::asio::awaitable<void> withdraw_from(Engine& engine, protocol::IdentityAddress peer) {
  co_await withdraw_photo_from(engine, peer);
  co_await engine.dintorni_del_blocco->withdraw_stories_from(engine, peer);
}

// The first-contact permissions still waiting to be taken back are revoked at the service.
void revoke_pending_permissions(Client& client) {
  Engine& engine = engine_of(client);
  auto stato = load_primo_contatto_locked(engine);
  if (!stato) {
    facciata::annota(esecuzione::Livello::Avviso, "primo contatto: permessi da togliere non letti",
                       {{"errore", error_text(stato.error())}});
    return;
  }
  std::vector<std::string> digests;
  for (const auto& [digest, dal_ms] : stato->da_togliere) digests.push_back(digest);
  // With nothing pending, the service is not contacted.
  if (digests.empty()) return;
  auto removed = esecuzione::block_on(client.runtime(), remove_permissions(engine, std::move(digests), std::nullopt));
  // A failed revocation is only logged: the block is already written and stays in force.
  if (!removed) {
    facciata::annota(esecuzione::Livello::Info, "primo contatto: revoca rimandata",
                       {{"errore", error_text(removed.error())}});
  }
}

// Runs once the block is in the store. None of these steps reports a failure to the caller.
void clean_up_after_block(Client& client, const protocol::IdentityAddress& peer) {
  Engine& engine = engine_of(client);
  drop_peer_photo(engine, peer);
  engine.dintorni_del_blocco->drop_stories_from(engine, peer);
  revoke_pending_permissions(client);
  engine.dintorni_del_blocco->drop_direct_delivery_contact(engine, peer);
}

}  // namespace

// Returns whether the patch found a conversation to change; false is not an error.
std::expected<bool, ClientError> set_conversation_state(Client& client, std::string_view peer,
                                                        const ConversationStatePatch& patch) {
  auto address = parse_address(peer);
  if (!address) return std::unexpected(address.error());
  Engine& engine = engine_of(client);
  const std::uint64_t now = facciata::adesso_ms(engine);

  auto before = stored_contact_of(engine, *address);
  if (!before) return std::unexpected(before.error());
  // A missing contact counts as not blocked. Blocking someone already blocked skips the withdrawal
  // below but repeats the clean-up after the write.
  const bool was_blocked = *before && (*before)->blocked;
  // Must precede the patch, since the withdrawal counts on the peer still being a contact.
  // patch.blocked is optional: left unset it equals neither true nor false, so no blocking step
  // runs.
  if (patch.blocked == true && !was_blocked) esecuzione::block_on(client.runtime(), withdraw_from(engine, *address));

  struct Dopo {
    bool found = false;
    std::optional<protocol::Contact> contact;
  };
  // The patch and the reading back share one store entry, so the contact passed on below is the
  // row as the patch left it.
  auto after = store_entry(engine, [&](store::Store& store) -> std::expected<Dopo, ClientError> {
    auto found = facciata::mappato(store::conversation_state_patch(store, *address, patch, now));
    if (!found) return std::unexpected(found.error());
    auto contact = facciata::mappato(store::get_contact(store, *address));
    if (!contact) return std::unexpected(contact.error());
    return Dopo{*found, std::move(*contact)};
  });
  if (!after) return std::unexpected(after.error());

  if (patch.blocked == true) {
    if (!after->found) return false;
    clean_up_after_block(client, *address);
  } else if (patch.blocked == false) {
    // This lock lasts to the end of the branch and is released before the sync below. A failed
    // readmission is logged and the unblock stands.
    auto store = engine.store.lock();
    if (auto readmitted = engine.dintorni_del_blocco->readmit_to_direct_delivery(*store, *address, now); !readmitted) {
      facciata::annota(esecuzione::Livello::Info, "consegna diretta: riammissione non scritta",
                       {{"errore", error_text(readmitted.error())}});
    }
  }
  if (after->contact && after->found) {
    // The time stored with the state is preferred, so the own devices receive the one in the row;
    // the clock serves only when the row has none.
    const std::uint64_t at = after->contact->stato_at_ms.value_or(now);
    sync_contact_state_to_own_devices(engine, *after->contact, at);
  }
  return after->found;
}

}  // namespace qv::client
