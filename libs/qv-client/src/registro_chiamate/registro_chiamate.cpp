/*
 * Serves the call register by merging two halves kept in the store, one-to-one call messages and
 * group call entries, into pages with the newest first. call_log_scope decides which counterparts
 * and groups may appear, and paging, clearing and the unseen count all go through it. An item's id
 * names its half by a letter and its entry by a number, and comes back as a page cursor or as the
 * entry to remove. Operations that change the register push an event after releasing the store's
 * lock.
 */
#include "qv/client/registro_chiamate.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>

#include "qv/client/contatti.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/gruppi.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/contatti/aggiornamenti_contatti.hpp"
#include "qv/store/messaggi/registro_chiamate.hpp"

namespace qv::client {

namespace {

// Upper bound of one page: a request for 2000 entries is served as 500.
constexpr std::uint32_t kPaginaDelRegistro = 500;

// What the log may show: the counterparts by their address text, the local groups' names by id.
struct CallLogScope {
  std::map<std::string, protocol::Contact> counterparts;
  std::map<std::string, std::string> groups;

  std::vector<std::string> addresses() const {
    std::vector<std::string> out;
    for (const auto& [address, contact] : counterparts) out.push_back(address);
    return out;
  }
  std::vector<std::string> group_ids() const {
    std::vector<std::string> out;
    for (const auto& [id, name] : groups) out.push_back(id);
    return out;
  }
};

std::expected<CallLogScope, ClientError> call_log_scope(store::Store& store) {
  CallLogScope scope;
  QV_TRY(auto listable, hidden_peer_set(store));
  for (auto& [contact, settings] : listable) {
    // Hidden chats, locked chats and contacts still at the request stage stay out of the scope, so
    // their calls are neither listed, counted as unseen nor cleared.
    if (settings.nascosta || settings.chat_bloccata || contact.richiesta) continue;
    auto address = protocol::address_to_text(contact.address);
    scope.counterparts.insert_or_assign(std::move(address), std::move(contact));
  }
  QV_TRY(auto groups, gruppi::groups_list(store));
  for (auto& group : groups) scope.groups.insert_or_assign(std::move(group.id), std::move(group.name));
  return scope;
}

CallLogItem one_to_one_item(const store::CallRegisterRow& row, const protocol::Contact& contact, std::uint64_t now_ms) {
  CallLogItem item;
  // The letter keeps the two number ranges apart: message 7 is "m7" and group entry 7 is "g7".
  item.id = "m" + std::to_string(row.id);
  item.call_id = row.call.call_id;
  item.peer = row.peer;
  item.chiave_invio = contact.username;
  item.nome_mostrato = contact.nome_mostrato;
  item.nome_tagliato = store::contact_name_cut(contact);
  item.soprannome = contact.soprannome;
  item.impronta = protocol::placeholder_tag_for_address(contact.address);
  item.cambi_nome_recenti = recent_name_changes(contact, now_ms);
  item.at_ms = row.at_ms;
  item.esito = call_outcome_text(row.call.esito);
  // Only an answered call gets a duration; for other outcomes the field keeps its default.
  if (row.call.esito == protocol::EsitoLocale::Parlata) item.durata_s = row.call.durata_s;
  item.video = row.call.video;
  item.ho_chiamato_io = row.call.ho_chiamato_io;
  item.non_vista = row.non_vista;
  item.scritta_da_me = row.outgoing;
  return item;
}

CallLogItem group_item(const protocol::VoceDiGruppo& voce, const CallLogScope& scope) {
  CallLogItem item;
  item.id = "g" + std::to_string(voce.n);
  item.call_id = voce.call_id;
  item.group_id = voce.group_id;
  // A group that is not in the scope leaves the name unset and the entry still valid.
  if (auto group = scope.groups.find(voce.group_id); group != scope.groups.end()) item.nome_gruppo = group->second;
  item.at_ms = voce.at_ms;
  // These are the same words call_outcome_text gives for one-to-one calls; a group call has just
  // these two outcomes, joined or missed.
  item.esito = voce.entrato ? "parlata" : "persa";
  if (voce.entrato) item.durata_s = voce.durata_s;
  item.video = voce.video;
  item.ho_chiamato_io = voce.ho_aperto_io;
  item.non_vista = voce.non_vista;
  item.scritta_da_me = true;
  return item;
}

// Where each half of the register resumes after the cursor's entry, in the page's order: at the
// cursor's time the call-end messages come first, each kind by its number descending.
struct LimitiDellaPagina {
  store::CallCursor uno_a_uno;
  store::GroupCallCursor gruppi;
};

// With a cursor at time T and id "m40", messages at T resume below 40 and all group entries at T
// are still to come. With "g12", the messages at T are already behind, and group entries resume
// below 12.
LimitiDellaPagina bounds_after(std::uint64_t prima_di_ms, const CallLogKey& key) {
  constexpr auto kMassimoId = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  switch (key.tipo) {
    case CallLogKey::Tipo::messaggio:
      // The key's number is unsigned and the cursor's signed, so it is capped first; without the
      // cap a huge number would turn negative in the cast.
      return {{prima_di_ms, static_cast<std::int64_t>(std::min(key.numero, kMassimoId))},
              {prima_di_ms, std::numeric_limits<std::uint64_t>::max()}};
    case CallLogKey::Tipo::gruppo:
      return {{prima_di_ms, std::numeric_limits<std::int64_t>::min()}, {prima_di_ms, key.numero}};
    case CallLogKey::Tipo::illeggibile: break;
  }
  // An unreadable id gives no position within its time, so both halves skip that time and resume
  // with earlier entries.
  return {{prima_di_ms, std::numeric_limits<std::int64_t>::min()}, {prima_di_ms, 0}};
}

// "m" and a signed decimal within 64 bits, with at most one sign.
std::optional<std::int64_t> message_id_of(std::string_view id) {
  if (!id.starts_with('m')) return std::nullopt;
  auto cifre = id.substr(1);
  const bool piu = cifre.starts_with('+');
  if (piu) cifre.remove_prefix(1);
  // from_chars reads a minus but not a plus, so the plus is removed above and a minus is allowed
  // only without one: "m-5" gives -5, while "m+-5" is refused.
  const auto numero = !piu && cifre.starts_with('-') ? cifre.substr(1) : cifre;
  if (numero.empty() || numero.front() < '0' || numero.front() > '9') return std::nullopt;
  std::int64_t out = 0;
  const auto [fine, errore] = std::from_chars(cifre.data(), cifre.data() + cifre.size(), out);
  if (errore != std::errc{} || fine != cifre.data() + cifre.size()) return std::nullopt;
  return out;
}

void tell_log_changed(Engine& engine) { push_event(engine, eventi::RegistroChiamateCambiato{}); }

}  // namespace

std::expected<std::vector<CallLogItem>, ClientError> call_log_page(Engine& engine, std::uint32_t limite,
                                                                   const std::optional<CallLogCursor>& cursor) {
  const std::uint64_t limit = std::min(limite, kPaginaDelRegistro);
  const std::uint64_t now_ms = engine.orologio->unix_ms();
  // The lock is held to the end, so the scope and both halves come from the same state of the
  // store.
  auto store = engine.store.lock();
  QV_TRY(auto scope, call_log_scope(*store));
  std::vector<CallLogItem> page;
  // No entry shows a time before 1970: nothing stands before such a cursor.
  if (limit == 0 || (cursor && cursor->prima_di_ms < 0)) return page;
  std::optional<store::CallCursor> dopo_uno_a_uno;
  std::optional<store::GroupCallCursor> dopo_gruppi;
  if (cursor) {
    const auto limiti = bounds_after(static_cast<std::uint64_t>(cursor->prima_di_ms), parse_call_log_id(cursor->prima_di_id));
    dopo_uno_a_uno = limiti.uno_a_uno;
    dopo_gruppi = limiti.gruppi;
  }
  // Each half is asked for a full page, because all the newest entries may lie in one of them.
  // With a limit of 50, up to 100 entries are merged and the sort below picks the 50 to keep.
  QV_TRY(auto righe, client_result(store::call_register_page(*store, scope.addresses(), limit, dopo_uno_a_uno)));
  QV_TRY(auto voci, client_result(store::call_register_group_page(*store, scope.group_ids(), limit, dopo_gruppi)));
  for (const auto& riga : righe) {
    auto contact = scope.counterparts.find(riga.peer);
    if (contact != scope.counterparts.end()) page.push_back(one_to_one_item(riga, contact->second, now_ms));
  }
  for (const auto& voce : voci) page.push_back(group_item(voce, scope));
  // This order must agree with bounds_after, or entries sharing a time would be repeated or
  // skipped between pages.
  std::ranges::sort(page, [](const CallLogItem& a, const CallLogItem& b) {
    if (a.at_ms != b.at_ms) return a.at_ms > b.at_ms;
    return parse_call_log_id(a.id) > parse_call_log_id(b.id);
  });
  if (page.size() > limit) page.resize(limit);
  return page;
}

std::expected<bool, ClientError> call_log_remove(Engine& engine, std::string_view id) {
  bool removed = false;
  {
    auto store = engine.store.lock();
    // Tried before parse_call_log_id because it also takes negative message ids, which that
    // function reports as unreadable.
    if (auto message_id = message_id_of(id)) {
      QV_TRY(auto gone, client_result(store::call_register_remove(*store, *message_id)));
      removed = gone.has_value();
    } else if (auto key = parse_call_log_id(id); key.tipo == CallLogKey::Tipo::gruppo) {
      QV_TRY(removed, client_result(store::call_register_group_remove(*store, key.numero)));
    } else {
      // Reached by ids such as "x3" or "g-3". A well-formed id whose entry is gone is no error: it
      // returns false and pushes no event.
      return std::unexpected(errore<Codice::backup>("voce del registro sconosciuta: «" + std::string(id) + "»"));
    }
  }
  if (removed) tell_log_changed(engine);
  return removed;
}

std::expected<std::uint64_t, ClientError> call_log_clear(Engine& engine) {
  std::uint64_t removed = 0;
  {
    // This inner block ends the store's lock before the event is pushed. A failure inside it
    // returns at once, with no event.
    auto store = engine.store.lock();
    QV_TRY(auto scope, call_log_scope(*store));
    QV_TRY(auto calls, client_result(store::call_register_clear(*store, scope.addresses())));
    QV_TRY(auto group_calls, client_result(store::call_register_group_clear(*store, scope.group_ids())));
    removed = calls + group_calls;
  }
  // Sent even when nothing was removed, unlike in call_log_remove and call_log_mark_seen.
  tell_log_changed(engine);
  return removed;
}

// Returns how many entries changed from unseen to seen; a repeated call that finds none stays
// silent.
std::expected<std::uint64_t, ClientError> call_log_mark_seen(Engine& engine) {
  std::uint64_t seen = 0;
  {
    auto store = engine.store.lock();
    QV_TRY(seen, client_result(store::call_register_mark_seen(*store)));
  }
  if (seen > 0) tell_log_changed(engine);
  return seen;
}

// Counts within the same scope as the page, so a hidden chat's missed call does not raise the
// number.
std::expected<std::uint64_t, ClientError> call_log_unseen_count(Engine& engine) {
  auto store = engine.store.lock();
  QV_TRY(auto scope, call_log_scope(*store));
  QV_TRY(auto calls, client_result(store::call_register_unseen_count(*store, scope.addresses())));
  QV_TRY(auto group_calls, client_result(store::call_register_group_unseen_count(*store, scope.group_ids())));
  return calls + group_calls;
}

std::expected<bool, ClientError> call_log_row_unseen(Engine& engine, std::int64_t message_id) {
  auto store = engine.store.lock();
  return client_result(store::call_register_row_unseen(*store, message_id));
}

}  // namespace qv::client
