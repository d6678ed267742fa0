/*
 * Each contact is kept as JSON sealed under its peer's key, in a row found by an index derived
 * from the address text. Writes here go through put_contact, which replaces the whole record;
 * save_contact and update_contact_identity decide beforehand what survives of the stored one.
 * Usernames are inside the sealed part, so contacts_named opens all readable rows to build a name
 * index, which put_contact extends and a changed data version makes stale. Acceptance marks live
 * in meta, apart from the contact, and can therefore exist before it does.
 */
#include "qv/store/contatti/contatti.hpp"

#include <algorithm>
#include <tuple>

#include "qv/protocol/json.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/contatti/foto_contatti.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/sealed_blob.hpp"
#include "qv/store/base/versione.hpp"

namespace qv::store {

namespace {

// On the path of a new contact's first message: prepared ahead when a session starts.
const SqlAnticipata kLeggiIlContatto{"SELECT sealed FROM contacts WHERE peer_idx = ?1"};
// On conflict the sealed value alone changes. A row first added at 1000 keeps 1000 when a later
// put passes 0 or 5000, so its place in the listing is stable.
const SqlAnticipata kScriviIlContatto{
    "INSERT INTO contacts (peer_idx, sealed, added_at_ms) VALUES (?1, ?2, ?3)\n"
    "ON CONFLICT(peer_idx) DO UPDATE SET sealed = ?2"};

using protocol::Contact;

constexpr std::string_view kAccettataPrefix = "accettata:";
constexpr std::uint8_t kAccettata = 0x01;
constexpr std::size_t kProfileChangesKept = 16;

Result<Contact> open_contact(const Key32& key, ByteView sealed) {
  QV_TRY(auto plain, open_sealed_blob(key, sealed));
  auto contact = protocol::json::from_json<Contact>(as_text(plain));
  if (!contact) return std::unexpected(StoreError::serialization(contact.error().text()));
  return std::move(*contact);
}

// The meta key carries the peer index in hex instead of the address text.
std::string accettata_key(const Store& store, const protocol::IdentityAddress& address) {
  return std::string(kAccettataPrefix) + peer_idx_of(store, protocol::address_to_text(address)).hex();
}

bool is_placeholder_name(std::string_view username) {
  // A name that does not normalize is not treated as a placeholder.
  auto normalized = protocol::normalize_username(username);
  return normalized && protocol::looks_like_placeholder(*normalized);
}

// The marks that both merges take the same way.
void merge_marks(Contact& out, const Contact& stored, const Contact& incoming) {
  // The first two marks can only be gained. A request ends as soon as either side says it is none,
  // and a merge cannot turn it back on. The refusal comes from the stored side alone: stored
  // request and refused, merged with an incoming contact that is no request, leaves both false.
  out.gli_avevo_scritto = stored.gli_avevo_scritto || incoming.gli_avevo_scritto;
  out.mi_aveva_scritto = stored.mi_aveva_scritto || incoming.mi_aveva_scritto;
  out.richiesta = stored.richiesta && incoming.richiesta;
  out.rifiutata = stored.richiesta && stored.rifiutata && incoming.richiesta;
}

}  // namespace

Result<void> put_contact(Store& store, const Contact& contact, std::int64_t added_at_ms) {
  auto text = protocol::address_to_text(contact.address);
  // The first write for a peer creates its key; the readers below only look it up and take a
  // missing key as no contact.
  QV_TRY(auto key, scope_key_get_or_create(store, KeyScope::peer(text)));
  auto sealed = seal_blob(key.expose(), as_bytes(protocol::json::to_json(contact)), store.random());
  QV_TRY(auto stmt, store.connection().prepare(kScriviIlContatto));
  auto idx = peer_idx_of(store, text);
  stmt.bind_all(idx, sealed, added_at_ms);
  store.count_session_or_contact_write();
  QV_TRY_VOID(stmt.run());
  // Added, never moved: should this write roll back, the row is still found under its old name.
  if (auto& names = store.contact_names(); names.data_version) names.by_username[contact.username].insert(std::move(idx));
  return {};
}

Result<std::optional<Contact>> get_contact(Store& store, std::string_view address_text) {
  using Out = std::optional<Contact>;
  auto idx = peer_idx_of(store, address_text);
  QV_TRY(auto key, key_slot_lookup(store, idx));
  if (!key) return Out{};
  // The bytes are declared outside the block so that the statement is finished before the record
  // is opened.
  Bytes sealed;
  {
    QV_TRY(auto stmt, store.connection().prepare(kLeggiIlContatto));
    stmt.bind(1, idx);
    QV_TRY(bool row, stmt.step());
    if (!row) return Out{};
    QV_TRY(sealed, stmt.blob(0));
  }
  QV_TRY(auto contact, open_contact(key->expose(), sealed));
  return Out(std::move(contact));
}

Result<std::optional<Contact>> get_contact(Store& store, const protocol::IdentityAddress& address) {
  return get_contact(store, protocol::address_to_text(address));
}

namespace {

struct RigaDiContatto {
  IndiceCieco idx;
  Contact contact;
};

Result<std::vector<RigaDiContatto>> contact_rows(Store& store) {
  // The index breaks ties between rows added in the same millisecond, which keeps the order the
  // same from call to call.
  QV_TRY(auto stmt, store.connection().prepare("SELECT peer_idx, sealed FROM contacts ORDER BY added_at_ms ASC, peer_idx ASC"));
  std::vector<RigaDiContatto> out;
  while (true) {
    QV_TRY(bool row, stmt.step());
    if (!row) return out;
    auto idx = indice_cieco_at(stmt, 0);
    // Rows without a usable index or key are passed over, but a record that has its key and fails
    // to open ends the listing with an error.
    if (!idx) continue;
    QV_TRY(auto key, key_slot_lookup(store, *idx));
    if (!key) continue;
    QV_TRY(auto sealed, stmt.blob(1));
    QV_TRY(auto contact, open_contact(key->expose(), sealed));
    out.push_back({*idx, std::move(contact)});
  }
}

// The rows filed under the name that still carry it, in list_contacts' order.
Result<std::vector<Contact>> named_rows_of(Store& store, const std::set<IndiceCieco>& filed, std::string_view username) {
  struct Trovato {
    std::int64_t added_at_ms;
    // Points into the caller's set, which must not change until the sort is done; sorting moves
    // the pointers, not what they point to.
    const IndiceCieco* idx;
    Contact contact;
  };
  std::vector<Trovato> found;
  for (const auto& idx : filed) {
    QV_TRY(auto key, key_slot_lookup(store, idx));
    if (!key) continue;
    QV_TRY(auto stmt, store.connection().prepare("SELECT sealed, added_at_ms FROM contacts WHERE peer_idx = ?1"));
    stmt.bind(1, idx);
    QV_TRY(bool row, stmt.step());
    if (!row) continue;
    QV_TRY(auto sealed, stmt.blob_view(0));
    QV_TRY(auto added_at_ms, stmt.i64(1));
    QV_TRY(auto contact, open_contact(key->expose(), sealed));
    // The index keeps old names, so a contact renamed from a to b is filed under both. Comparing
    // with the opened record drops it from the answer for a.
    if (contact.username == username) found.push_back({added_at_ms, &idx, std::move(contact)});
  }
  // The set runs by index, not by time: with index 1 added at 200 and index 2 at 100, the second
  // must come first.
  std::ranges::sort(found, [](const Trovato& a, const Trovato& b) {
    return std::tie(a.added_at_ms, *a.idx) < std::tie(b.added_at_ms, *b.idx);
  });
  std::vector<Contact> out;
  for (auto& f : found) out.push_back(std::move(f.contact));
  return out;
}

}  // namespace

Result<std::vector<Contact>> list_contacts(Store& store) {
  QV_TRY(auto rows, contact_rows(store));
  std::vector<Contact> out;
  out.reserve(rows.size());
  for (auto& r : rows) out.push_back(std::move(r.contact));
  return out;
}

Result<std::vector<Contact>> contacts_named(Store& store, std::string_view username) {
  // The version is read before the rows. If another connection commits in between, the index
  // carries the older version and the next call rebuilds it.
  QV_TRY(auto version, store_version(store));
  auto& names = store.contact_names();
  // SQLite changes the data version for commits of other connections, not for this one's own,
  // which put_contact files in the index itself. A name missing from a current index is therefore
  // answered without opening a row.
  if (names.data_version == version.altrui) {
    const auto filed = names.by_username.find(username);
    if (filed == names.by_username.end()) return std::vector<Contact>{};
    return named_rows_of(store, filed->second, username);
  }
  QV_TRY(auto rows, contact_rows(store));
  ContactNameIndex built{version.altrui, {}};
  std::vector<Contact> out;
  for (auto& r : rows) {
    // The name is filed before the next line may move the contact away.
    built.by_username[r.contact.username].insert(r.idx);
    if (r.contact.username == username) out.push_back(std::move(r.contact));
  }
  // Inside a transaction the listing may show rows that a rollback takes back, or miss rows it
  // brings back: it answers this call and is not kept.
  if (store.connection().autocommit()) names = std::move(built);
  return out;
}

Result<void> save_contact(Store& store, const Contact& contact, std::int64_t added_at_ms) {
  QV_TRY(auto stored, get_contact(store, contact.address));
  if (!stored) {
    Contact fresh = contact;
    // A new contact starts unverified, whatever the caller passed.
    fresh.verified = false;
    if (fresh.richiesta) {
      QV_TRY(bool accepted, accettata_mark_exists(store, contact.address));
      if (accepted) {
        // The mark is spent on the first request it meets: it is deleted and the contact is saved
        // as an ordinary one. A contact that arrives as no request leaves the mark in place.
        QV_TRY_VOID(accettata_mark_delete(store, contact.address));
        fresh.richiesta = false;
      }
    }
    return put_contact(store, fresh, added_at_ms);
  }
  // A different identity must not reach the merge below, which would carry the old verification
  // over to it. On that path added_at_ms serves as the time of the change.
  if (stored->identity != contact.identity) {
    QV_TRY_VOID(update_contact_identity(store, contact, added_at_ms));
    return {};
  }
  // Starting from the stored record keeps what is not set below, such as shown names and photo
  // state, even if the incoming contact differs there.
  Contact merged = *stored;
  merged.address = contact.address;
  merged.identity = contact.identity;
  // A placeholder does not replace a real name, but it does replace another placeholder, and a
  // real name replaces either.
  bool keep_stored_name = is_placeholder_name(contact.username) && !is_placeholder_name(stored->username);
  if (!keep_stored_name) merged.username = contact.username;
  // With the same identity a save can add verification but not remove it; set_contact_verified can
  // do both.
  merged.verified = stored->verified || contact.verified;
  merge_marks(merged, *stored, contact);
  return put_contact(store, merged, added_at_ms);
}

Result<bool> update_contact_identity(Store& store, const Contact& contact, std::int64_t now_ms) {
  QV_TRY(auto stored, get_contact(store, contact.address));
  if (!stored) {
    QV_TRY_VOID(put_contact(store, contact, now_ms));
    // False covers a contact just created as well as an unchanged identity; true means that a
    // stored identity was replaced.
    return false;
  }
  bool changed = stored->identity != contact.identity;
  Contact merged = *stored;
  merged.address = contact.address;
  // The incoming username is taken as it is, without the placeholder check of save_contact.
  merged.username = contact.username;
  merged.identity = contact.identity;
  merge_marks(merged, *stored, contact);
  if (changed) {
    // Verification and profile data belonged to the old identity. The profile version returns to 0
    // because apply_peer_display_name wants a higher one: with 7 left in place, the new identity's
    // profile 1 would be ignored.
    merged.verified = false;
    merged.identity_changed_at_ms = static_cast<std::uint64_t>(now_ms);
    merged.nome_mostrato.reset();
    merged.nome_precedente.reset();
    merged.nome_cambiato_at_ms.reset();
    merged.cambi_nome_ms.clear();
    merged.profilo_versione = 0;
    merged.foto.reset();
    merged.foto_cambiata_at_ms.reset();
    merged.foto_versione = 0;
    merged.foto_rinnovo_chiesto = 0;
    merged.foto_pronta = false;
  }
  QV_TRY_VOID(put_contact(store, merged, now_ms));
  if (!changed) return false;
  QV_TRY_VOID(contact_photo_delete(store, contact.address));
  return true;
}

Result<bool> contact_identity_set(Store& store, const protocol::IdentityAddress& address,
                                  const protocol::IdentityPublic& identity, std::int64_t now_ms) {
  QV_TRY(auto stored, get_contact(store, address));
  if (!stored || stored->identity == identity) return false;
  // Unlike update_contact_identity, this keeps the names, photo and profile version and records no
  // time of change; only the verification is dropped. An unknown contact is not created.
  stored->identity = identity;
  stored->verified = false;
  QV_TRY_VOID(put_contact(store, *stored, now_ms));
  return true;
}

// Changes the contact in memory only, so the caller has to store it. Times are appended in call
// order, and a seventeenth entry pushes out the first, leaving the latest 16.
void profile_change_note(Contact& contact, std::uint64_t at_ms) {
  auto& times = contact.cambi_nome_ms;
  times.push_back(at_ms);
  if (times.size() > kProfileChangesKept)
    times.erase(times.begin(), times.end() - static_cast<std::ptrdiff_t>(kProfileChangesKept));
}

Result<void> accettata_mark_put(Store& store, const protocol::IdentityAddress& address) {
  const std::uint8_t value[] = {kAccettata};
  return meta_put(store, accettata_key(store, address), value);
}

Result<bool> accettata_mark_exists(Store& store, const protocol::IdentityAddress& address) {
  QV_TRY(auto value, meta_get(store, accettata_key(store, address)));
  // Presence alone counts; the stored byte is not compared.
  return value.has_value();
}

Result<void> accettata_mark_delete(Store& store, const protocol::IdentityAddress& address) {
  return meta_delete(store, accettata_key(store, address));
}

}  // namespace qv::store
