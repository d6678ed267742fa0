/*
 * Reads conversation history, searches, reactions and poll votes from the local store, and moves
 * the read position. The helpers above the public functions speak in store results; the public
 * ones open the store through store_entry and map the errors to ClientError. For a severed person,
 * pages, single rows and searches come back empty instead of failing. A conversation that is
 * hidden or locked is still read, with a flag that tells the store so.
 */
#include "qv/client/facciata/storia.hpp"

#include <set>

#include "comune.hpp"
#include "qv/client/client.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "qv/client/indirizzi.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/json.hpp"
#include "qv/store/account/notifiche.hpp"
#include "qv/store/allegati/riferimenti.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/conversazione.hpp"
#include "qv/store/contatti/discrezione.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/gruppi/reazioni_di_gruppo.hpp"
#include "qv/store/messaggi/cronologia.hpp"
#include "qv/store/messaggi/lapidi.hpp"
#include "qv/client/comune.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

namespace {

using Messaggi = std::vector<store::StoredMessage>;

// The contact whose canonical text is exactly `peer`, read from its own row: every event's row
// asks for it, and opening every contact made that row cost as much as the whole book.
std::expected<protocol::Contact, ClientError> contact_by_text(store::Store& store, std::string_view peer) {
  QV_TRY(auto contact, facciata::mappato(store::get_contact(store, peer)));
  // Another spelling of the same address is not its canonical text.
  if (!contact || protocol::address_to_text(contact->address) != peer) {
    // A missing row and another spelling give the same error code, which message_row relies on to
    // tell an unknown person from a store failure.
    return std::unexpected(errore<Codice::contatto_sconosciuto>(peer));
  }
  return std::move(*contact);
}

// The severed check comes first and yields an empty page, so the caller cannot tell a severed
// person from an empty conversation.
store::Result<Messaggi> page(store::Store& store, const protocol::Contact& contact,
                             std::optional<store::PageCursor> cursor, std::uint64_t limit) {
  QV_TRY(bool severed, store::reciso_exists(store, protocol::address_to_text(contact.address)));
  if (severed) return Messaggi{};
  QV_TRY(auto settings, store::discrezione_get(store, contact.address));
  // Either setting is enough to raise the flag: hidden but not locked gives true, neither gives
  // false.
  return store::conversation_page(store, contact.address, cursor, limit, settings.nascosta || settings.chat_bloccata);
}

// Applies the same two rules as page, so that a row asked for by its number is not shown where the
// page would leave it out.
store::Result<std::optional<store::StoredMessage>> row_of_page(store::Store& store, const protocol::Contact& contact,
                                                                std::int64_t riga) {
  QV_TRY(bool severed, store::reciso_exists(store, protocol::address_to_text(contact.address)));
  if (severed) return std::optional<store::StoredMessage>{};
  QV_TRY(auto settings, store::discrezione_get(store, contact.address));
  return store::conversation_row(store, contact.address, riga, settings.nascosta || settings.chat_bloccata);
}

store::Result<Messaggi> search_everywhere(store::Store& store, std::string_view query) {
  QV_TRY(auto severed, store::recisi_peer_set(store));
  QV_TRY(auto found, store::search_all_messages(store, query, kMaxRisultatiOvunque));
  // The cap was applied by the search and this removal comes after it, so the answer can be
  // shorter than the cap: with 10 hits, 3 of them from severed people, 7 remain. The severed set
  // is loaded once and then consulted for each hit.
  std::erase_if(found, [&](const store::StoredMessage& m) { return severed.contains(m.message.peer); });
  return found;
}

store::Result<std::vector<ReactionItem>> reactions_of_peer(store::Store& store, const protocol::IdentityAddress& peer) {
  // The limit counts messages, not reactions: only the newest kRigheConReazioni messages are
  // looked at, and one of them may contribute several items.
  QV_TRY(auto reactions, store::reactions_of_newest_messages(store, peer, kRigheConReazioni));
  std::vector<ReactionItem> out;
  out.reserve(reactions.size());
  for (auto& r : reactions) out.push_back({std::move(r.msg_uid), std::string(r.who.begin(), r.who.end()), std::move(r.reaction)});
  return out;
}

store::Result<std::vector<ReactionItem>> reactions_of_group(store::Store& store, std::string_view group_id) {
  std::vector<ReactionItem> out;
  // A group's rows keep their uids only sealed: they are opened only when some hold a reaction.
  QV_TRY(auto reacted, store::group_reacted_uids(store, group_id));
  // Leaves before any row is read and opened, which is the costly part.
  if (reacted.empty()) return out;
  QV_TRY(auto rows, store::group_message_rows_page<CodiceDelMessaggioDiGruppo>(store, group_id, kRigheConReazioni));
  for (const auto& row : rows) {
    // Reactions are listed per row only where the set says there are some. A reaction to a message
    // outside the page read above does not appear.
    if (!reacted.contains(row.record.uid)) continue;
    QV_TRY(auto reactions, store::group_reactions_list(store, group_id, row.record.uid));
    // The uid is copied because one message may hold several reactions; who and emoji belong to a
    // single item and can be moved.
    for (auto& [who, emoji] : reactions) out.push_back({row.record.uid, std::move(who), std::move(emoji)});
  }
  return out;
}

store::Result<std::optional<UltimoDelGruppo>> last_of_group(store::Store& store, std::string_view group_id) {
  QV_TRY(auto rows, store::group_message_rows_page<CodiceDelMessaggioDiGruppo>(store, group_id, 1));
  // A group without messages has no last one, which is a normal answer and not an error.
  if (rows.empty()) return std::optional<UltimoDelGruppo>{};
  const auto& newest = rows.back();
  // A negative time is raised to 0 before the cast: -5 would otherwise become an enormous unsigned
  // number.
  return UltimoDelGruppo{newest.record.body, static_cast<std::uint64_t>(std::max<std::int64_t>(newest.row.at_ms, 0)),
                         newest.row.outgoing};
}

// A poll with no votes gives an empty list. Each item pairs one voter with all the choices that
// voter made.
store::Result<std::vector<VotoDelSondaggio>> votes_of_poll(store::Store& store, std::string_view group_id,
                                                           std::string_view message_uid) {
  QV_TRY(auto rows, store::group_votes_list(store, group_id, message_uid));
  std::vector<VotoDelSondaggio> out;
  for (auto& [voter, choices] : rows) out.push_back({std::move(voter), std::move(choices)});
  return out;
}

}  // namespace

std::expected<Messaggi, ClientError> messages_before(Client& client, std::string_view peer,
                                                     std::optional<store::PageCursor> cursor, std::uint64_t limit) {
  return store_entry(engine_of(client), [&](store::Store& store) -> std::expected<Messaggi, ClientError> {
    // The peer must be given in canonical text, here and in mark_read; the functions that use
    // parse_address leave the spelling to the parser.
    auto contact = contact_by_text(store, peer);
    if (!contact) return std::unexpected(contact.error());
    return facciata::mappato(page(store, *contact, cursor, limit));
  });
}

std::expected<std::optional<store::StoredMessage>, ClientError> message_row(Client& client, std::int64_t riga) {
  using RigaTrovata = std::optional<store::StoredMessage>;
  return store_entry(engine_of(client), [&](store::Store& store) -> std::expected<RigaTrovata, ClientError> {
    // This first reading serves to learn whose message it is. The row returned is read again
    // through row_of_page, which applies the rules for severed, hidden and locked conversations.
    auto row = facciata::mappato(store::get_message(store, riga));
    // Passes on both a store error and a row that does not exist, each unchanged.
    if (!row || !*row) return row;
    auto contact = contact_by_text(store, (*row)->message.peer);
    if (!contact) {
      // A message whose peer has no matching contact is answered as not found; other errors remain
      // errors.
      if (contact.error().codice() == Codice::contatto_sconosciuto) return RigaTrovata{};
      return std::unexpected(contact.error());
    }
    return facciata::mappato(row_of_page(store, *contact, riga));
  });
}

std::expected<void, ClientError> mark_read(Client& client, std::string_view peer, std::uint64_t fino_a_ms) {
  return store_entry(engine_of(client), [&](store::Store& store) -> std::expected<void, ClientError> {
    auto contact = contact_by_text(store, peer);
    if (!contact) return std::unexpected(contact.error());
    // The store takes a signed time. Without the cap, UINT64_MAX would turn into -1 and the
    // position would lie before every message.
    const auto fino = static_cast<std::int64_t>(std::min<std::uint64_t>(fino_a_ms, INT64_MAX));
    // The position is raised first; if that fails, the manual unread mark is left as it was.
    if (auto raised = facciata::mappato(store::advance_read_position(store, contact->address, fino)); !raised) {
      return raised;
    }
    store::ConversationPatch patch;
    // The patch carries the time read up to, not the present clock, so the state change is dated
    // with the moment the caller named.
    patch.at_ms = fino_a_ms;
    patch.manual_unread = false;
    auto patched = facciata::mappato(store::conversation_state_patch(store, contact->address, patch, fino_a_ms));
    if (!patched) return std::unexpected(patched.error());
    return {};
  });
}

std::expected<std::vector<std::string>, ClientError> peer_read_marks(Client& client, std::string_view peer) {
  return store_entry(engine_of(client), [&](store::Store& store) -> std::expected<std::vector<std::string>, ClientError> {
    auto address = parse_address(peer);
    if (!address) return std::unexpected(address.error());
    // With read receipts off for this peer the answer is an empty list, and the stored marks are
    // not consulted. The setting is looked up by canonical text, hence the conversion back from
    // the parsed address.
    if (!store::read_receipts_on(store, protocol::address_to_text(*address))) return std::vector<std::string>{};
    return facciata::mappato(store::read_marks_of_peer(store, *address));
  });
}

std::expected<Messaggi, ClientError> search_peer(Client& client, std::string_view peer, std::string_view query) {
  auto address = parse_address(peer);
  // A malformed address is refused before the store is opened.
  if (!address) return std::unexpected(address.error());
  return store_entry(engine_of(client), [&](store::Store& store) {
    // The inner lambda gives QV_TRY a function returning store::Result to leave from; its outcome
    // is then mapped once, whichever way it ended.
    return facciata::mappato([&]() -> store::Result<Messaggi> {
      QV_TRY(bool severed, store::reciso_exists(store, protocol::address_to_text(*address)));
      if (severed) return Messaggi{};
      return store::search_conversation(store, *address, query, kMaxRisultatiNellaConversazione);
    }());
  });
}

std::expected<std::vector<store::GroupMessageRecord<protocol::SealedGroupMessage>>, ClientError> search_group(
    Client& client, std::string_view group_id, std::string_view query) {
  return store_entry(engine_of(client), [&](store::Store& store) {
    // Uses the same cap as search_peer. The codec given as template argument is the one the other
    // group readers here use, so rows are decoded alike.
    return facciata::mappato(store::group_messages_search<CodiceDelMessaggioDiGruppo>(
        store, group_id, query, kMaxRisultatiNellaConversazione));
  });
}

std::expected<Messaggi, ClientError> search_messages(Client& client, std::string_view query) {
  return store_entry(engine_of(client), [&](store::Store& store) { return facciata::mappato(search_everywhere(store, query)); });
}

std::expected<std::optional<UltimoDelGruppo>, ClientError> group_last(Client& client, std::string_view group_id) {
  // Absence has two levels: an error when the store fails, an empty optional when the group has no
  // messages.
  return store_entry(engine_of(client), [&](store::Store& store) { return facciata::mappato(last_of_group(store, group_id)); });
}

std::expected<std::vector<VotoDelSondaggio>, ClientError> poll_votes(Client& client, std::string_view group_id,
                                                                     std::string_view message_uid) {
  return store_entry(engine_of(client),
                     [&](store::Store& store) { return facciata::mappato(votes_of_poll(store, group_id, message_uid)); });
}

std::expected<std::vector<ReactionItem>, ClientError> group_reaction_list(Client& client, std::string_view group_id) {
  return store_entry(engine_of(client),
                     [&](store::Store& store) { return facciata::mappato(reactions_of_group(store, group_id)); });
}

std::expected<std::vector<ReactionItem>, ClientError> peer_reaction_list(Client& client, std::string_view peer) {
  return store_entry(engine_of(client), [&](store::Store& store) -> std::expected<std::vector<ReactionItem>, ClientError> {
    auto address = parse_address(peer);
    if (!address) return std::unexpected(address.error());
    // Reached only with a parsed address; a peer with no reactions gives an empty list.
    return facciata::mappato(reactions_of_peer(store, *address));
  });
}

}  // namespace qv::client
