/*
 * Edits to a contact load its sealed record, change it in memory and write it back whole through
 * put_contact, so two edits of one contact must follow each other. A shown name can come from an
 * invite or from profiles with rising version numbers; both take the same cleaning and keep a flag
 * for text that was cut. Refusing a request gathers the conversation's attachment ids, deletes its
 * rows and keeps the contact, marked as refused. The ids go back to the caller, because the rows
 * that named them are gone by then.
 */
#include "qv/store/contatti/aggiornamenti_contatti.hpp"

#include <algorithm>
#include <array>

#include "qv/protocol/json.hpp"
#include "qv/protocol/messaggi/sealed_message.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/regole/testo/caratteri.hpp"
#include "qv/regole/testo/testo_visibile.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/recupero.hpp"
#include "qv/store/allegati/riferimenti.hpp"
#include "qv/store/base/sealed_blob.hpp"

namespace qv::store {

namespace {

using protocol::Contact;
using Refused = std::optional<std::vector<std::string>>;

// Each statement takes the peer index alone as ?1, which lets one loop run them all. The contacts
// table is left out on purpose: that row has to survive to carry the refused mark.
constexpr std::array<std::string_view, 5> kRefusedTables = {
    "DELETE FROM messages WHERE peer_idx = ?1",   "DELETE FROM reactions WHERE peer_idx = ?1",
    "DELETE FROM read_marks WHERE peer_idx = ?1", "DELETE FROM drafts WHERE peer_idx = ?1",
    "DELETE FROM letture WHERE peer_idx = ?1",
};

std::optional<std::string> cleaned(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return regole::clean_visible_text(*text);
}

// Row by row, so that a long conversation is neither cut short nor held in memory whole.
Result<std::vector<std::string>> conversation_attachment_ids(Store& store, const IndiceCieco& peer_idx,
                                                             const Key32& key) {
  QV_TRY(auto stmt, store.connection().prepare(
                        "SELECT sealed_body FROM messages WHERE peer_idx = ?1 ORDER BY at_ms DESC, id DESC"));
  stmt.bind(1, peer_idx);
  std::vector<std::string> ids;
  while (true) {
    QV_TRY(bool row, stmt.step());
    if (!row) return ids;
    QV_TRY(auto sealed, stmt.blob(0));
    // A body that fails to open or parse ends the whole call with an error, so a partial list is
    // never passed off as complete.
    QV_TRY(auto plain, open_sealed_blob(key, sealed));
    auto message = protocol::json::from_json<protocol::SealedMessageAttachments>(as_text(plain));
    if (!message) return std::unexpected(StoreError::serialization(message.error().text()));
    // Messages holding a, b and then b, c give a, b, c: a shared id is listed once, at the place
    // of its newest message.
    for (auto& id : attachment_ids_of_refs(*message))
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
  }
}

Result<std::vector<std::string>> ids_of_request(Store& store, const protocol::IdentityAddress& address) {
  auto idx = peer_idx_of(store, protocol::address_to_text(address));
  QV_TRY(auto key, key_slot_lookup(store, idx));
  // A peer without a key slot gives an empty list, not an error.
  if (!key) return std::vector<std::string>{};
  return conversation_attachment_ids(store, idx, key->expose());
}

}  // namespace

Result<void> set_contact_verified(Store& store, const protocol::IdentityAddress& address, bool verified) {
  QV_TRY(auto contacts, list_contacts(store));
  for (auto& contact : contacts) {
    if (contact.address != address) continue;
    contact.verified = verified;
    // The 0 has no effect on a row that exists, since the upsert leaves added_at_ms alone. An
    // address that matches no contact ends in success with nothing written.
    return put_contact(store, contact, 0);
  }
  return {};
}

Result<bool> contact_set_soprannome(Store& store, const protocol::IdentityAddress& address,
                                    const std::optional<std::string>& soprannome, std::int64_t added_at_ms) {
  QV_TRY(auto contact, get_contact(store, address));
  if (!contact) return false;
  // An absent text clears the field.
  contact->soprannome = cleaned(soprannome);
  QV_TRY_VOID(put_contact(store, *contact, added_at_ms));
  return true;
}

namespace {

// A name as the contact keeps it: in its display form, none when reserved, and whether it was cut.
struct KeptName {
  std::optional<std::string> name;
  bool cut = false;
};

KeptName kept_name(const std::optional<std::string>& given, bool arrived_cut) {
  auto candidate = cleaned(given);
  // The check runs on the cleaned text, the form that would be stored, so a reserved name that
  // shows only after cleaning is dropped too.
  if (candidate && protocol::is_reserved_username(*candidate)) candidate.reset();
  // The question is put to the raw text, because the candidate has already been through cleaning.
  // Reading *given is sound here: a candidate exists only when a name was given.
  const bool cut = candidate && (arrived_cut || regole::display_form_cuts(*given));
  return {std::move(candidate), cut};
}

}  // namespace

Result<PeerNameOutcome> apply_peer_display_name(Store& store, const protocol::IdentityAddress& address,
                                                const protocol::Profilo& profile, bool arrived_cut,
                                                std::int64_t now_ms) {
  using EsitoDelNome = PeerNameOutcome::Kind;
  QV_TRY(auto contact, get_contact(store, address));
  // Versions must rise. With 3 stored, a profile numbered 3 or 2 returns the default outcome and
  // writes nothing, so a late or repeated profile cannot bring an old name back.
  if (!contact || profile.versione <= contact->profilo_versione) return PeerNameOutcome{};
  auto [candidate, cut] = kept_name(profile.nome_mostrato, arrived_cut);
  // The outcome names the person as she reads, a cut name with its mark.
  const auto as_read = [](const std::optional<std::string>& name, bool marked) {
    return name ? std::optional<std::string>(regole::with_cut_mark(*name, marked)) : name;
  };
  PeerNameOutcome outcome;
  // This refers into the contact, so it has to be compared and copied before nome_mostrato is
  // overwritten below.
  const auto& stored = contact->nome_mostrato;
  if (stored != candidate) {
    if (!stored) {
      outcome = {EsitoDelNome::FirstName, std::nullopt, as_read(candidate, cut)};
    } else {
      // The old name's cut mark is worked out before nome_tagliato takes the new value. A name
      // that was withdrawn, with no candidate left, also counts as Changed.
      outcome = {EsitoDelNome::Changed, as_read(stored, contact_name_cut(*contact)), as_read(candidate, cut)};
      auto now = static_cast<std::uint64_t>(now_ms);
      contact->nome_precedente = stored;
      contact->nome_cambiato_at_ms = now;
      profile_change_note(*contact, now);
    }
  }
  // These are stored even when the name is the same: the cut flag may differ, and the version must
  // advance to turn away older profiles.
  contact->nome_tagliato = cut;
  contact->nome_mostrato = std::move(candidate);
  contact->profilo_versione = profile.versione;
  QV_TRY_VOID(put_contact(store, *contact, now_ms));
  return outcome;
}

Result<void> take_invite_display_name(Store& store, const protocol::IdentityAddress& address, std::string_view name,
                                      std::int64_t now_ms) {
  QV_TRY(auto contact, get_contact(store, address));
  // An invite's name counts only while no profile version is recorded. The version stays 0
  // afterwards, so a profile numbered 1 still replaces it.
  if (!contact || contact->profilo_versione != 0) return {};
  auto [candidate, cut] = kept_name(std::string(name), false);
  // A reserved name in an invite leaves the stored name as it was, whereas in a profile it clears
  // it.
  if (!candidate) return {};
  // An invite carries its maker's name in the display form, without saying whether that cut it.
  contact->nome_tagliato = cut || regole::kept_name_cut(name, std::nullopt);
  contact->nome_mostrato = std::move(candidate);
  return put_contact(store, *contact, now_ms);
}

bool contact_name_cut(const protocol::Contact& contact) {
  if (!contact.nome_mostrato) return contact.nome_tagliato.value_or(false);
  return regole::kept_name_cut(*contact.nome_mostrato, contact.nome_tagliato);
}

Result<bool> mark_name_change_seen(Store& store, const protocol::IdentityAddress& address, std::int64_t added_at_ms) {
  QV_TRY(auto contact, get_contact(store, address));
  if (!contact) return false;
  contact->nome_precedente.reset();
  contact->nome_cambiato_at_ms.reset();
  // One call acknowledges the photo change together with the name change.
  contact->foto_cambiata_at_ms.reset();
  QV_TRY_VOID(put_contact(store, *contact, added_at_ms));
  return true;
}

Result<Refused> refuse_request_in_txn(Store& store, const protocol::IdentityAddress& address) {
  QV_TRY(auto contact, get_contact(store, address));
  // An empty optional means that nothing was refused; an empty vector inside it means a refusal
  // whose conversation had no attachments.
  if (!contact || !contact->richiesta) return Refused{};
  // The ids must be read before the loop below deletes the messages that hold them.
  QV_TRY(auto ids, ids_of_request(store, address));
  auto idx = peer_idx_of(store, protocol::address_to_text(address));
  QV_TRY_VOID(maintenance_token_renew(store));
  for (auto sql : kRefusedTables) {
    QV_TRY(auto stmt, store.connection().prepare(sql));
    stmt.bind(1, idx);
    QV_TRY_VOID(stmt.run());
  }
  // The request mark stays set beside this one, as merge_marks keeps a refusal only on a contact
  // that is still a request.
  contact->rifiutata = true;
  contact->manual_unread = false;
  QV_TRY_VOID(put_contact(store, *contact, 0));
  return Refused(std::move(ids));
}

std::vector<std::string> request_attachment_ids(Store& store, const protocol::IdentityAddress& address) {
  auto contact = get_contact(store, address);
  if (!contact || !*contact || !(*contact)->richiesta) return {};
  auto ids = ids_of_request(store, address);
  // A read failure gives the same empty list as a contact that is not a request.
  if (!ids) return {};
  return std::move(*ids);
}

Result<Refused> refuse_request(Store& store, const protocol::IdentityAddress& address) {
  QV_TRY(auto refused, in_write_transaction(store, [&](Store& s) { return refuse_request_in_txn(s, address); }));
  // This waits until the transaction has returned without error, and is skipped when nothing was
  // refused.
  if (refused) maintenance_run_logged(store);
  return refused;
}

Result<void> clear_refused_mark(Store& store, const protocol::IdentityAddress& address) {
  QV_TRY(auto contact, get_contact(store, address));
  if (!contact) return {};
  return clear_refused_mark(store, std::move(*contact));
}

// The record is written back as passed in, so the caller's copy must be current or newer changes
// are overwritten.
Result<void> clear_refused_mark(Store& store, protocol::Contact contact) {
  if (!contact.rifiutata) return {};
  contact.rifiutata = false;
  return put_contact(store, contact, 0);
}

}  // namespace qv::store
