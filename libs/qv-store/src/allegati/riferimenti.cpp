/*
 * Finds which attachments the stored messages name. Message bodies are sealed, so no query can
 * look for an id: the scans walk both message tables, open each body they can and read the
 * references inside. One walker feeds both scans through a callback that can stop it early. A body
 * that opens but does not parse is searched as plain text by the scans, so an id in it still
 * counts as named. Looking up what was sent to one peer reads only that peer's outgoing rows,
 * newest first.
 */
#include "qv/store/allegati/riferimenti.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "qv/protocol/json.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/sealed_blob.hpp"
#include "messaggi/righe_sigillate.hpp"

namespace qv::store {

namespace {

namespace json = protocol::json;

using Refs = std::array<const protocol::AttachmentRef*, 4>;

template <class T>
const T* present(const std::optional<T>& value) {
  return value ? &*value : nullptr;
}

// The pointers lead into the arguments and are good only as long as those live. Absent references
// stay as null, so callers must check each one, and this order is also the order of the ids and
// hits built from it.
Refs refs_in_order(const std::optional<protocol::AttachmentRef>& attachment,
                   const std::optional<protocol::AttachmentRef>& a_vista_rif,
                   const std::optional<protocol::AnteprimaLink>& anteprima,
                   const std::optional<protocol::MessageBody>& speciale) {
  return {present(attachment), present(a_vista_rif), anteprima ? present(anteprima->immagine) : nullptr,
          speciale ? attachment_ref_of_body(*speciale) : nullptr};
}

std::optional<protocol::SealedMessageAttachments> read_refs(ByteView plain) {
  auto refs = json::from_json<protocol::SealedMessageAttachments>(as_text(plain));
  if (!refs) return std::nullopt;
  return std::move(*refs);
}

// Plain substring search: the id "12" is also found inside "3128", so it can name too many ids but
// does not miss one written out in the text.
bool holds_text(ByteView plain, std::string_view id) { return as_text(plain).find(id) != std::string_view::npos; }

// Every stored message body that opens, one-to-one rows first, each conversation's and
// group's key looked up once. Rows without a key or that do not open name nothing and are
// passed over. `visit` (group or none, row id, plaintext) answers whether to go on.
template <class Visit>
Result<void> for_each_opened_body(Store& store, Visit&& visit) {
  {
    // An empty value records that no key was found, so later rows of that conversation skip the
    // lookup. Rows without a peer index share one entry of their own.
    std::map<std::optional<IndiceCieco>, std::optional<SecretKey32>> keys;
    QV_TRY(auto stmt, store.connection().prepare("SELECT id, peer_idx, sealed_body FROM messages"));
    while (true) {
      QV_TRY(bool row, stmt.step());
      if (!row) break;
      QV_TRY(auto riga, stmt.i64(0));
      auto peer_idx = indice_cieco_at(stmt, 1);
      QV_TRY(auto sealed, stmt.blob(2));
      auto key = keys.find(peer_idx);
      if (key == keys.end()) {
        QV_TRY(auto found, key_slot_lookup(store, peer_idx));
        key = keys.emplace(std::move(peer_idx), std::move(found)).first;
      }
      if (!key->second) continue;
      auto plain = open_sealed_blob(key->second->expose(), sealed);
      if (!plain) continue;
      // Stopping here ends the whole walk, the group rows included.
      if (!visit(std::optional<std::string_view>{}, riga, ByteView(*plain))) return {};
    }
  }
  std::map<std::string, std::optional<SecretKey32>, std::less<>> keys;
  QV_TRY(auto stmt, store.connection().prepare("SELECT id, group_id, sealed FROM group_messages"));
  while (true) {
    QV_TRY(bool row, stmt.step());
    if (!row) return {};
    QV_TRY(auto riga, stmt.i64(0));
    QV_TRY(auto group_id, stmt.text(1));
    QV_TRY(auto sealed, stmt.blob(2));
    auto key = keys.find(group_id);
    if (key == keys.end()) {
      QV_TRY(auto found, scope_key_get(store, scope_gruppo(group_id)));
      key = keys.emplace(std::move(group_id), std::move(found)).first;
    }
    if (!key->second) continue;
    auto plain = open_sealed_blob(key->second->expose(), sealed);
    if (!plain) continue;
    // The view is of the map's own key, since group_id may have been moved from by now.
    if (!visit(std::optional<std::string_view>(key->first), riga, ByteView(*plain))) return {};
  }
}

// The candidates that one opened body names; a body that does not parse names every
// candidate whose id occurs in its text.
void scan_row_references(ByteView plain, const std::set<std::string>& candidates, std::set<std::string>& found) {
  if (auto refs = read_refs(plain)) {
    for (auto& id : attachment_ids_of_refs(*refs))
      if (candidates.contains(id)) found.insert(std::move(id));
    return;
  }
  // Every text contains the empty string, so an empty id is kept out; otherwise any body that does
  // not parse would name it.
  for (const auto& id : candidates)
    if (!id.empty() && holds_text(plain, id)) found.insert(id);
}

// Gives one entry per reference to the id, so a body naming it both as attachment and as preview
// image gives two. An empty entry means that the id occurs in a body that does not parse, where
// there is no reference to hand out.
std::vector<std::optional<protocol::AttachmentRef>> refs_named(ByteView plain, std::string_view wanted) {
  std::vector<std::optional<protocol::AttachmentRef>> out;
  auto refs = read_refs(plain);
  if (!refs) {
    if (holds_text(plain, wanted)) out.emplace_back();
    return out;
  }
  for (const auto* ref : refs_in_order(refs->attachment, refs->a_vista_rif, refs->anteprima, refs->speciale))
    if (ref && ref->id == wanted) out.emplace_back(*ref);
  return out;
}

}  // namespace

// Follows the wrapping kinds through inner until it reaches one that is not a wrapper: an
// Inoltrato around a Sticker gives the sticker's reference. The pointer leads into body, so body
// must outlive it.
const protocol::AttachmentRef* attachment_ref_of_body(const protocol::MessageBody& body) {
  using B = protocol::MessageBody;
  return std::visit(
      [](const auto& kind) -> const protocol::AttachmentRef* {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, B::Attachment> || std::is_same_v<K, B::Sticker> ||
                      std::is_same_v<K, B::Cronologia>)
          return &kind.attachment;
        else if constexpr (std::is_same_v<K, B::Inoltrato> || std::is_same_v<K, B::DaUnAgente> ||
                           std::is_same_v<K, B::Sync>)
          return attachment_ref_of_body(*kind.inner);
        else
          return nullptr;
      },
      body.value);
}

std::vector<std::string> attachment_ids_of_body(const std::optional<protocol::AttachmentRef>& attachment,
                                                const std::optional<protocol::AttachmentRef>& a_vista_rif,
                                                const std::optional<protocol::AnteprimaLink>& anteprima,
                                                const std::optional<protocol::MessageBody>& speciale) {
  std::vector<std::string> ids;
  // An id named twice is listed once, at its first place.
  for (const auto* ref : refs_in_order(attachment, a_vista_rif, anteprima, speciale))
    if (ref && std::find(ids.begin(), ids.end(), ref->id) == ids.end()) ids.push_back(ref->id);
  return ids;
}

std::vector<std::string> attachment_ids_of_refs(const protocol::SealedMessageAttachments& refs) {
  return attachment_ids_of_body(refs.attachment, refs.a_vista_rif, refs.anteprima, refs.speciale);
}

// An empty list can mean that the blob did not open, that it did not parse or that it names
// nothing; the caller cannot tell which.
std::vector<std::string> attachment_ids_of_sealed_body(const Key32& key, ByteView sealed) {
  auto plain = open_sealed_blob(key, sealed);
  if (!plain) return {};
  auto refs = read_refs(*plain);
  if (!refs) return {};
  return attachment_ids_of_refs(*refs);
}

Result<bool> count_caricamento(Store& store, std::string_view id) {
  QV_TRY(auto stmt, store.connection().prepare("SELECT COUNT(*) FROM meta WHERE k = ?1"));
  stmt.bind(1, "caricamento:" + std::string(id));
  // COUNT(*) gives a row even when nothing matches, so a missing row is an error and not a zero.
  QV_TRY_VOID(stmt.require_row());
  QV_TRY(auto count, stmt.i64(0));
  return count > 0;
}

Result<std::set<std::string>> attachment_refs_all(Store& store, const std::set<std::string>& candidates) {
  std::set<std::string> found;
  if (candidates.empty()) return found;
  QV_TRY_VOID(for_each_opened_body(store, [&](std::optional<std::string_view>, std::int64_t, ByteView plain) {
    scan_row_references(plain, candidates, found);
    // Only candidates enter found, so equal sizes mean that all are found and no further row need
    // be opened: with three candidates the walk ends at the body that names the last of them.
    return found.size() < candidates.size();
  }));
  return found;
}

std::vector<std::optional<protocol::AttachmentRef>> attachment_refs_of_sealed(const Key32& key, ByteView sealed,
                                                                              std::string_view wanted) {
  auto plain = open_sealed_blob(key, sealed);
  if (!plain) return {};
  return refs_named(*plain, wanted);
}

Result<std::vector<RiferimentoTrovato>> attachment_refs_scan(Store& store, std::string_view wanted) {
  std::vector<RiferimentoTrovato> hits;
  // An empty id would match every body that does not parse.
  if (wanted.empty()) return hits;
  QV_TRY_VOID(for_each_opened_body(store, [&](std::optional<std::string_view> group, std::int64_t riga, ByteView plain) {
    for (auto& ref : refs_named(plain, wanted))
      hits.push_back({group ? std::optional<std::string>(*group) : std::nullopt, riga, std::move(ref)});
    return true;
  }));
  return hits;
}

Result<std::optional<std::pair<protocol::AttachmentRef, std::uint64_t>>> sent_attachment_to_peer(
    Store& store, const protocol::IdentityAddress& peer, std::string_view wanted) {
  using Out = std::optional<std::pair<protocol::AttachmentRef, std::uint64_t>>;
  auto address = protocol::address_to_text(peer);
  QV_TRY(auto key, scope_key_get(store, KeyScope::peer(address)));
  // Without the peer's key none of its rows can be opened, so the answer is none rather than an
  // error.
  if (!key) return Out{};
  QV_TRY(auto stmt, store.connection().prepare(
                        "SELECT sealed_body, at_ms FROM messages WHERE peer_idx = ?1 AND outgoing = 1\n"
                        "             ORDER BY id DESC"));
  stmt.bind(1, peer_idx_of(store, address));
  while (true) {
    QV_TRY(bool row, stmt.step());
    if (!row) return Out{};
    QV_TRY(auto sealed, stmt.blob(0));
    QV_TRY(auto at_ms, stmt.i64(1));
    // Unlike in the scans, a row that fails to open here ends the call with an error.
    QV_TRY(auto message, detail::open_record<protocol::SealedMessage>(key->expose(), sealed));
    if (message.deleted || !message.attachment || message.attachment->id != wanted) continue;
    // A negative time becomes 0 before the cast, as -1 would otherwise turn into the largest
    // unsigned value.
    return Out(std::pair(std::move(*message.attachment), static_cast<std::uint64_t>(std::max<std::int64_t>(at_ms, 0))));
  }
}

Result<std::optional<protocol::AttachmentRef>> sent_attachment_ref_to_peer(Store& store,
                                                                          const protocol::IdentityAddress& peer,
                                                                          std::string_view wanted) {
  using Out = std::optional<protocol::AttachmentRef>;
  QV_TRY(auto sent, sent_attachment_to_peer(store, peer, wanted));
  if (!sent) return Out{};
  return Out(std::move(sent->first));
}

}  // namespace qv::store
