/*
 * Lists and saves the drafts of single and group chats, deletes a message from the store, and
 * reads a chat's disappearing timer. The store work runs inside store_entry, with store errors
 * mapped for the interface. Deleting has a second stage after the store step, which stops what an
 * outgoing message still had waiting and then checks the queue for orphans.
 */
#include "qv/client/facciata/bozze.hpp"

#include "comune.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/client.hpp"
#include "qv/client/indirizzi.hpp"
#include "qv/client/invio.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/store/contatti/conversazione.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/gruppi/bozze_di_gruppo.hpp"
#include "qv/store/messaggi/eliminazione_messaggi.hpp"
#include "qv/client/comune.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

namespace {

// Peer drafts come first and group drafts after them, each in the order the store gives; the two
// are not merged by time. The severed peers are read once, before the loop.
store::Result<std::vector<DraftItem>> drafts(store::Store& store) {
  QV_TRY(auto severed, store::recisi_peer_set(store));
  QV_TRY(auto peers, store::list_drafts(store));
  QV_TRY(auto groups, store::group_drafts_list(store));
  std::vector<DraftItem> out;
  for (auto& d : peers) {
    // The draft of a severed peer is left out of the list but not deleted from the store.
    if (severed.contains(d.peer)) continue;
    out.push_back({"peer", std::move(d.peer), std::move(d.text), d.at_ms});
  }
  for (auto& d : groups) out.push_back({"group", std::move(d.group_id), std::move(d.text), d.at_ms});
  return out;
}

// A time beyond the signed range is held at INT64_MAX, where a plain cast would make it negative:
// 9223372036854775808 is stored as 9223372036854775807.
std::int64_t as_stored(std::uint64_t ms) { return static_cast<std::int64_t>(std::min<std::uint64_t>(ms, INT64_MAX)); }

}  // namespace

std::expected<std::vector<DraftItem>, ClientError> draft_list(Client& client) {
  return store_entry(engine_of(client), [](store::Store& store) { return facciata::mappato(drafts(store)); });
}

std::expected<void, ClientError> set_draft(Client& client, std::string_view peer, std::string_view text) {
  // Text that is not UTF-8 is refused first, before the address is parsed and before anything is
  // written.
  if (auto readable = check_utf8(text); !readable) return readable;
  auto address = parse_address(peer);
  if (!address) return std::unexpected(address.error());
  Engine& engine = engine_of(client);
  return store_entry(engine, [&](store::Store& store) {
    return facciata::mappato(store::set_draft(store, *address, text, as_stored(facciata::adesso_ms(engine))));
  });
}

std::expected<void, ClientError> set_group_draft(Client& client, std::string_view group_id, std::string_view text) {
  if (auto readable = check_utf8(text); !readable) return readable;
  Engine& engine = engine_of(client);
  // The group id goes to the store as given; unlike a peer, it is not parsed here.
  return store_entry(engine, [&](store::Store& store) {
    return facciata::mappato(store::group_draft_put(store, group_id, text, as_stored(facciata::adesso_ms(engine))));
  });
}

std::expected<bool, ClientError> delete_for_me(Client& client, std::string_view peer, std::int64_t message_id) {
  auto address = parse_address(peer);
  if (!address) return std::unexpected(address.error());
  Engine& engine = engine_of(client);
  // Two layers come back: the outer one holds a failure, and the inner one is empty when there was
  // no such message, which the caller sees as false and not as an error.
  auto deleted = store_entry(engine, [&](store::Store& store) {
    return facciata::mappato(store::delete_message(store, protocol::address_to_text(*address), message_id));
  });
  if (!deleted) return std::unexpected(deleted.error());
  // Nothing more of a deleted outgoing message may leave, nor its upload still waiting.
  if (*deleted && (*deleted)->outgoing) {
    (void)mark_unsent(*engine.store.lock(), (*deleted)->id, (*deleted)->message.uid);
    check_waiting_attachments(shared_engine_of(client));
  }
  // Runs after any store step that succeeded, even when no message was found to delete.
  check_orphan_queue(engine);
  return deleted->has_value();
}

std::expected<std::uint32_t, ClientError> disappearing_timer(Client& client, std::string_view peer) {
  return store_entry(engine_of(client), [&](store::Store& store) -> std::expected<std::uint32_t, ClientError> {
    auto address = parse_address(peer);
    if (!address) return std::unexpected(address.error());
    return facciata::mappato(store::conversation_timer_get(store, *address));
  });
}

}  // namespace qv::client
