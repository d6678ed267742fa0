/*
 * Builds the rows of the chat list from the stored contacts. summary_of composes a row,
 * conversation_item maps its store error, and the entries differ in which chats they let through:
 * conversation_even_hidden and reveal_hidden_chats can return hidden ones, the others leave them
 * out. Hidden and locked chats are treated as discreet, which withholds preview and photo inside
 * summary_of, not in each entry. The full and labelled lists are sorted for display, while
 * revealed chats keep the order they were read in.
 */
#include "qv/client/facciata/conversazioni.hpp"

#include <algorithm>

#include "comune.hpp"
#include "qv/client/client.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/engine.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/nome_file.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/contatti/aggiornamenti_contatti.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/messaggi/cronologia.hpp"
#include "qv/client/comune.hpp"
#include "facciata/motore_del_client.hpp"
#include "transazione.hpp"

namespace qv::client {

namespace {

// Copies the message's text and marks without asking whether the chat is discreet, so the caller
// must decide that first, as summary_of does.
void fill_preview(ConversationSummary& summary, const store::StoredMessage& last) {
  const auto& m = last.message;
  summary.anteprima = m.body;
  summary.anteprima_mia = last.outgoing;
  if (m.attachment) {
    summary.anteprima_allegato = protocol::clean_file_name(m.attachment->filename);
    if (m.attachment->voice) summary.anteprima_vocale_ms = m.attachment->voice->duration_ms;
  }
  summary.anteprima_a_vista = m.a_vista;
  summary.anteprima_a_tempo = m.a_tempo;
  summary.anteprima_chiamata = last.chiamata;
}

// Tested in this order, so that the severance is looked up only when it can still matter.
store::Result<bool> photo_shown(store::Store& store, const protocol::Contact& c, bool discreet) {
  if (discreet || c.mostra_cerchio) return false;
  if (!c.foto_pronta && !c.foto) return false;
  if (c.blocked || c.richiesta || c.rifiutata) return false;
  QV_TRY(bool severed, store::reciso_exists(store, protocol::address_to_text(c.address)));
  return !severed;
}

store::Result<ConversationSummary> summary_of(store::Store& store, const protocol::Contact& c, bool hidden,
                                              bool locked, std::uint64_t now_ms) {
  // A hidden chat is as discreet as a locked one, whatever its own lock says.
  const bool discreet = hidden || locked;
  ConversationSummary s;
  s.peer = protocol::address_to_text(c.address);
  s.chiave_invio = c.username;
  s.nome_mostrato = c.nome_mostrato;
  s.nome_tagliato = store::contact_name_cut(c);
  s.soprannome = c.soprannome;
  s.impronta = protocol::placeholder_tag_for_address(c.address);
  s.nome_precedente = c.nome_precedente;
  s.nome_cambiato_at_ms = c.nome_cambiato_at_ms;
  s.cambi_nome_recenti = recent_name_changes(c, now_ms);
  s.verified = c.verified;
  // Call rows show and count only where the call register does not stand in for them.
  QV_TRY(auto last, store::last_shown_message(store, c.address, discreet));
  if (last) {
    // A negative stored time becomes 0. Cast as it is, -1 would become the largest unsigned value
    // and put the chat above every newer one. With no message at all the field stays unset, which
    // sort_for_display relies on.
    s.ultimo_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(last->at_ms, 0));
    // A discreet chat keeps the time of its last message, so it still takes its place in the
    // order, but shows nothing of the content.
    if (!discreet) fill_preview(s, *last);
  }
  // Takes the same flag as the last-message query, so the count and the last row follow one rule
  // about call rows.
  QV_TRY(auto unread, store::count_unread(store, c.address, discreet));
  s.non_letti = static_cast<std::uint64_t>(std::max<std::int64_t>(unread, 0));
  s.pinned = c.pinned;
  s.muted_until_ms = c.muted_until_ms;
  s.archived = c.archived;
  s.manual_unread = c.manual_unread;
  s.identity_changed_at_ms = c.identity_changed_at_ms;
  s.blocked = c.blocked;
  s.pausa_fino_ms = c.pausa_fino_ms;
  s.sua_pausa_fino_ms = c.sua_pausa_fino_ms;
  // An outgoing last row answers without another look at the rows.
  if (last && last->outgoing) {
    s.gli_ho_scritto = true;
  } else {
    QV_TRY(s.gli_ho_scritto, store::has_written_to_peer(store, c));
  }
  s.richiesta = c.richiesta;
  // True for a hidden chat even when its own lock is off: hidden true and locked false give true
  // here and in the next field.
  s.chat_bloccata = discreet;
  s.nascosta = hidden;
  QV_TRY(s.foto, photo_shown(store, c, discreet));
  s.foto_versione = c.foto_versione;
  s.mostra_cerchio = c.mostra_cerchio;
  s.foto_cambiata_at_ms = c.foto_cambiata_at_ms;
  return s;
}

// None when the list leaves the contact out.
std::expected<std::optional<ConversationSummary>, ClientError> listed_summary(store::Store& store,
                                                                             const protocol::Contact& contact,
                                                                             std::uint64_t now_ms) {
  QV_TRY(auto settings, listed_peer_settings(store, contact));
  // Unlisted and hidden contacts give the same empty answer, so a caller cannot tell from it that
  // a hidden chat exists.
  if (!settings || settings->nascosta) return std::nullopt;
  QV_TRY(auto summary, conversation_item(store, contact, false, settings->chat_bloccata, now_ms));
  return summary;
}

// Finds the contact whose address yields this placeholder label. A known owner needs one lookup;
// without one, the contacts are walked and the first match is taken.
std::expected<std::optional<protocol::Contact>, ClientError> placeholder_owner(store::Store& store,
                                                                              std::string_view label,
                                                                              const protocol::IdentityAddress* owner) {
  if (owner != nullptr) {
    // A given owner that does not match ends the search here, with no fall back to walking the
    // contacts.
    if (protocol::placeholder_username_for_address(*owner) != label) return std::nullopt;
    return facciata::mappato(store::get_contact(store, *owner));
  }
  QV_TRY(auto contacts, facciata::mappato(store::list_contacts(store)));
  for (auto& c : contacts) {
    if (protocol::placeholder_username_for_address(c.address) == label) return std::move(c);
  }
  return std::nullopt;
}

}  // namespace

std::expected<ConversationSummary, ClientError> conversation_item(store::Store& store,
                                                                  const protocol::Contact& contact,
                                                                  bool hidden, bool locked, std::uint64_t now_ms) {
  return facciata::mappato(summary_of(store, contact, hidden, locked, now_ms));
}

void sort_for_display(std::vector<ConversationSummary>& summaries) {
  // Pinned chats first, then those with a message, then the newest, then by sending key. A pinned
  // chat last active at 100 stands above an unpinned one at 900, which stands above one at 500 and
  // one with no message.
  std::ranges::stable_sort(summaries, [](const ConversationSummary& a, const ConversationSummary& b) {
    if (a.pinned != b.pinned) return a.pinned;
    // Must stay ahead of the next test: past this line both times are set or both are missing, and
    // two missing ones compare equal, so an empty value is not dereferenced.
    if (a.ultimo_ms.has_value() != b.ultimo_ms.has_value()) return a.ultimo_ms.has_value();
    if (a.ultimo_ms != b.ultimo_ms) return *a.ultimo_ms > *b.ultimo_ms;
    // std::string compares its bytes as unsigned characters.
    return a.chiave_invio < b.chiave_invio;
  });
}

std::expected<std::vector<ConversationSummary>, ClientError> conversations(Client& client) {
  Engine& engine = engine_of(client);
  // The clock is read once, so recent name changes are judged against the same moment in every
  // row.
  const std::uint64_t now_ms = facciata::adesso_ms(engine);
  using Elenco = std::expected<std::vector<ConversationSummary>, ClientError>;
  // One read transaction for the whole list: each statement on its own would take and let go of
  // the file's locks, some four times a chat.
  return store_entry(engine, [&](store::Store& s) {
    return in_read_transaction(s, [&](store::Store& store) -> Elenco {
      // What comes back pairs listable contacts with their settings, hidden or not, so the loop
      // has to skip the hidden ones itself.
      auto listable = hidden_peer_set(store);
      if (!listable) return std::unexpected(listable.error());
      std::vector<ConversationSummary> out;
      out.reserve(listable->size());
      for (const auto& [contact, settings] : *listable) {
        if (settings.nascosta) continue;
        auto summary = conversation_item(store, contact, false, settings.chat_bloccata, now_ms);
        // One row that cannot be built fails the whole list; a shortened list is not returned as
        // if it were complete.
        if (!summary) return std::unexpected(summary.error());
        out.push_back(std::move(*summary));
      }
      sort_for_display(out);
      return out;
    });
  });
}

std::expected<std::optional<ConversationSummary>, ClientError> conversation(Client& client, std::string_view peer) {
  Engine& engine = engine_of(client);
  const std::uint64_t now_ms = facciata::adesso_ms(engine);
  return store_entry(engine, [&](store::Store& store) -> std::expected<std::optional<ConversationSummary>, ClientError> {
    QV_TRY(auto contact, facciata::mappato(store::get_contact(store, peer)));
    // Another spelling of the same address is not the text the list carries.
    if (!contact || protocol::address_to_text(contact->address) != peer) return std::nullopt;
    return listed_summary(store, *contact, now_ms);
  });
}

std::expected<std::optional<ConversationSummary>, ClientError> conversation_even_hidden(Client& client,
                                                                                      std::string_view peer) {
  Engine& engine = engine_of(client);
  const std::uint64_t now_ms = facciata::adesso_ms(engine);
  return store_entry(engine, [&](store::Store& store) -> std::expected<std::optional<ConversationSummary>, ClientError> {
    QV_TRY(auto contact, facciata::mappato(store::get_contact(store, peer)));
    if (!contact || protocol::address_to_text(contact->address) != peer) return std::nullopt;
    QV_TRY(auto settings, listed_peer_settings(store, *contact));
    if (!settings) return std::nullopt;
    // The hidden setting is passed on, so a hidden chat comes back marked as such and without
    // preview or photo. A contact the list leaves out for other reasons still gives none.
    QV_TRY(auto summary, conversation_item(store, *contact, settings->nascosta, settings->chat_bloccata, now_ms));
    return summary;
  });
}

std::expected<std::vector<ConversationSummary>, ClientError> conversations_labelled(
    Client& client, std::string_view label, const protocol::IdentityAddress* owner) {
  Engine& engine = engine_of(client);
  const std::uint64_t now_ms = facciata::adesso_ms(engine);
  return store_entry(engine, [&](store::Store& store) -> std::expected<std::vector<ConversationSummary>, ClientError> {
    QV_TRY(auto contacts, facciata::mappato(store::contacts_named(store, label)));
    // A placeholder label is worked out from an address, so the contact it belongs to may not be
    // among those stored under that name and is looked up separately.
    if (protocol::is_placeholder_username(label)) {
      QV_TRY(auto proprietario, placeholder_owner(store, label, owner));
      const bool named = proprietario && std::ranges::any_of(contacts, [&](const protocol::Contact& c) {
                           return c.address == proprietario->address;
                         });
      // Added only when the lookup by name did not already find the same address, so one contact
      // does not give two rows.
      if (proprietario && !named) contacts.push_back(std::move(*proprietario));
    }
    std::vector<ConversationSummary> out;
    for (const auto& contact : contacts) {
      // Hidden chats drop out here, also when the label matches them exactly.
      QV_TRY(auto summary, listed_summary(store, contact, now_ms));
      if (summary) out.push_back(std::move(*summary));
    }
    sort_for_display(out);
    return out;
  });
}

std::expected<std::vector<ConversationSummary>, ClientError> reveal_hidden_chats(Engine& engine,
                                                                                std::string_view search) {
  // The lock is held until the function returns, so the pairs and the rows built from them are
  // read under the same hold.
  auto store = engine.store.lock();
  const std::uint64_t now_ms = engine.orologio->unix_ms();
  auto pairs = hidden_peer_set(*store);
  if (!pairs) return std::unexpected(pairs.error());
  std::vector<ConversationSummary> out;
  for (const auto& [contact, settings] : *pairs) {
    // A search that matches nothing gives an empty list and no error, the same answer as when
    // there are no hidden chats.
    if (!hidden_chat_matches(settings, contact, search)) continue;
    auto item = conversation_item(*store, contact, true, settings.chat_bloccata, now_ms);
    if (!item) return std::unexpected(item.error());
    out.push_back(std::move(*item));
  }
  return out;
}

std::expected<std::vector<ConversationSummary>, ClientError> reveal_hidden_chats(Client& client,
                                                                                std::string_view search) {
  return reveal_hidden_chats(engine_of(client), search);
}

}  // namespace qv::client
