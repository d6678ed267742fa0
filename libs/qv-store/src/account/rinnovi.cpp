#include "qv/store/account/rinnovi.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "qv/crypto/cursor.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/account/prekey.hpp"
#include "qv/store/base/recupero.hpp"
#include "base/decimale.hpp"
#include "qv/protocol/comune/utf8.hpp"

namespace qv::store {

namespace {

// A superseded key stays until its successor has been available this long.
constexpr std::uint64_t kTrattenutaMs = 3'024'000'000;
constexpr std::uint64_t kDopoPubblicazioneMs = 3'600'000;
// An attempt without a confirmation counts as available this long after it.
constexpr std::uint64_t kTentativoDisponibileMs = 1'209'600'000;

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::string handshake_prefix(std::uint32_t signed_id) {
  return "handshake_accettato:" + std::to_string(signed_id) + ":";
}

std::string handshake_key(const Store& store, std::uint32_t signed_id, ByteView digest) {
  return handshake_prefix(signed_id) + blind_index(store.root_key(), "handshake_accettato", digest).hex();
}

std::optional<RenewalEntry> parse_entry(std::string_view item) {
  std::string_view parts[3];
  for (std::size_t i = 0; i < 3; ++i) {
    auto colon = item.find(':');
    if (colon == std::string_view::npos && i < 2) return std::nullopt;
    parts[i] = item.substr(0, colon);
    item = colon == std::string_view::npos ? std::string_view{} : item.substr(colon + 1);
  }
  auto s = parse_decimal<std::uint32_t>(parts[0]);
  auto k = parse_decimal<std::uint32_t>(parts[1]);
  auto t = parse_decimal<std::uint64_t>(parts[2]);
  if (!s || !k || !t) return std::nullopt;
  return RenewalEntry{*s, *k, *t};
}

// The stored keys of one kind that pruning weighs, in stored order.
struct Candidates {
  PrekeyKind kind;
  std::vector<std::uint32_t> ids;
};

// The value that orders a key against newer keys: the first bundle's last-resort key has the
// largest id but is the oldest.
std::uint32_t order_value(PrekeyKind kind, std::uint32_t id) {
  return kind == PrekeyKind::Kem && id == kLastResortIniziale ? 0 : id;
}

std::uint32_t entry_field(PrekeyKind kind, const RenewalEntry& e) {
  return kind == PrekeyKind::Signed ? e.signed_id : e.kem_id;
}

// The earliest time of an entry with a key newer than `order`, made at `from` or later.
std::optional<std::uint64_t> first_newer(PrekeyKind kind, const std::vector<RenewalEntry>& list, std::uint32_t order,
                                         std::uint64_t from) {
  std::optional<std::uint64_t> best;
  for (const auto& e : list) {
    auto field = entry_field(kind, e);
    // The first bundle's last-resort key is never newer than anything.
    if (kind == PrekeyKind::Kem && field == kLastResortIniziale) continue;
    if (field <= order || e.t_ms < from) continue;
    if (!best || e.t_ms < *best) best = e.t_ms;
  }
  return best;
}

bool holds_id(const std::vector<std::uint32_t>& ids, std::uint32_t id) { return std::ranges::find(ids, id) != ids.end(); }

// The two renewal records as pruning first reads them.
struct RenewalRecords {
  std::vector<RenewalEntry> published;
  std::vector<RenewalEntry> attempted;
};

// When the key was first published; 0 when it never was.
std::uint64_t published_at_ms(PrekeyKind kind, std::uint32_t id, const std::vector<RenewalEntry>& published) {
  std::optional<std::uint64_t> first;
  for (const auto& e : published) {
    if (entry_field(kind, e) == id && (!first || e.t_ms < *first)) first = e.t_ms;
  }
  return first.value_or(0);
}

// When peers could first have fetched a newer key of the same kind: its confirmed publication,
// or an attempt once a confirmation that may have been lost would surely have come. Only keys
// from an hour after this one's own publication count. None while there is no newer key.
std::optional<std::uint64_t> successor_available_ms(PrekeyKind kind, std::uint32_t id, const RenewalRecords& records) {
  const auto order = order_value(kind, id);
  const auto from = add_sat(published_at_ms(kind, id, records.published), kDopoPubblicazioneMs);
  const auto published = first_newer(kind, records.published, order, from);
  const auto attempted = first_newer(kind, records.attempted, order, from);
  if (!published && !attempted) return std::nullopt;
  std::uint64_t available = std::numeric_limits<std::uint64_t>::max();
  if (published) available = *published;
  if (attempted) available = std::min(available, add_sat(*attempted, kTentativoDisponibileMs));
  return available;
}

// A peer that fetched the bundle before the newer key came may still start a conversation with
// this one, so its secret goes only once the newer key has been available for the hold time.
bool superseded_long_enough(PrekeyKind kind, std::uint32_t id, const RenewalRecords& records, std::uint64_t now_ms) {
  const auto available = successor_available_ms(kind, id, records);
  return available && now_ms >= add_sat(*available, kTrattenutaMs);
}

Result<Candidates> last_resort_kem_candidates(Store& store) {
  QV_TRY(auto kem_ids, prekey_ids_of_kind(store, PrekeyKind::Kem));
  Candidates out{PrekeyKind::Kem, {}};
  for (auto id : kem_ids) {
    QV_TRY(bool last_resort, is_last_resort_kem_id(store, id));
    if (last_resort) out.ids.push_back(id);
  }
  return out;
}

// Deletes the superseded secrets of one kind; the number deleted.
Result<std::uint64_t> delete_superseded(Store& store, const Candidates& candidates, const RenewalRecords& records,
                                        std::uint64_t now_ms) {
  if (candidates.ids.empty()) return std::uint64_t{0};
  std::uint32_t newest = 0;
  for (auto id : candidates.ids) newest = std::max(newest, order_value(candidates.kind, id));
  std::uint64_t deleted = 0;
  for (auto id : candidates.ids) {
    // A KEM id below the renewal ids is a one-time key: it leaves when used, not here.
    if (candidates.kind == PrekeyKind::Kem && id < kPrimoRinnovoId) continue;
    // The newest key of a kind is the one peers fetch now.
    if (order_value(candidates.kind, id) == newest) continue;
    if (!superseded_long_enough(candidates.kind, id, records, now_ms)) continue;
    QV_TRY_VOID(prekey_secret_delete(store, candidates.kind, id));
    // A handshake marker only answers for a signed prekey that still exists.
    if (candidates.kind == PrekeyKind::Signed) QV_TRY_VOID(handshake_accepted_clear(store, id));
    ++deleted;
  }
  return deleted;
}

// A published entry stays while one of its secrets is stored, and the latest one stays in any
// case: it tells when the current bundle went out.
Result<void> trim_published(Store& store, const std::vector<RenewalEntry>& published,
                            const std::vector<std::uint32_t>& signed_left, const std::vector<std::uint32_t>& kem_left) {
  if (published.empty()) return {};
  std::uint64_t latest = 0;
  for (const auto& e : published) latest = std::max(latest, e.t_ms);
  std::vector<RenewalEntry> kept;
  for (const auto& e : published) {
    if (e.t_ms == latest || holds_id(signed_left, e.signed_id) || holds_id(kem_left, e.kem_id)) kept.push_back(e);
  }
  return renewal_list_write(store, kRinnoviPubblicati, kept);
}

// An attempt stays while one of its secrets is stored; the oldest one also stays while an older
// signed key is stored, since it is the newer key that will let pruning retire that one.
Result<void> trim_attempted(Store& store, const std::vector<std::uint32_t>& signed_left,
                            const std::vector<std::uint32_t>& kem_left) {
  QV_TRY(auto attempted, renewal_list_read(store, kRinnoviTentati));
  if (attempted.empty()) return {};
  std::uint32_t oldest = attempted.front().signed_id;
  for (const auto& e : attempted) oldest = std::min(oldest, e.signed_id);
  const bool older_signed = std::ranges::any_of(signed_left, [oldest](std::uint32_t id) { return id < oldest; });
  std::vector<RenewalEntry> kept;
  for (const auto& e : attempted) {
    if (holds_id(signed_left, e.signed_id) || holds_id(kem_left, e.kem_id) || (e.signed_id == oldest && older_signed)) {
      kept.push_back(e);
    }
  }
  return renewal_list_write(store, kRinnoviTentati, kept);
}

Result<std::uint64_t> prune_body(Store& store, std::uint64_t now_ms) {
  RenewalRecords records;
  QV_TRY(records.published, renewal_list_read(store, kRinnoviPubblicati));
  QV_TRY(records.attempted, renewal_list_read(store, kRinnoviTentati));
  QV_TRY(auto signed_ids, prekey_ids_of_kind(store, PrekeyKind::Signed));
  QV_TRY(auto last_resort, last_resort_kem_candidates(store));

  QV_TRY(auto deleted, delete_superseded(store, Candidates{PrekeyKind::Signed, std::move(signed_ids)}, records, now_ms));
  QV_TRY(auto deleted_kem, delete_superseded(store, last_resort, records, now_ms));
  deleted += deleted_kem;
  // Nothing went, so both records still describe what is stored.
  if (deleted == 0) return deleted;

  QV_TRY(auto signed_left, prekey_ids_of_kind(store, PrekeyKind::Signed));
  QV_TRY(auto kem_left, prekey_ids_of_kind(store, PrekeyKind::Kem));
  QV_TRY_VOID(trim_published(store, records.published, signed_left, kem_left));
  QV_TRY_VOID(trim_attempted(store, signed_left, kem_left));
  // Deleted secrets linger in the write-ahead log until the next maintenance clears it.
  QV_TRY_VOID(maintenance_token_renew(store));
  return deleted;
}

}  // namespace

Result<std::vector<RenewalEntry>> renewal_list_read(Store& store, std::string_view key) {
  QV_TRY(auto value, meta_get(store, key));
  if (!value || !protocol::is_utf8(*value)) return std::vector<RenewalEntry>{};
  return parse_comma_list(as_text(*value), parse_entry);
}

Result<void> renewal_list_write(Store& store, std::string_view key, const std::vector<RenewalEntry>& list) {
  std::string text;
  for (const auto& e : list) {
    if (!text.empty()) text += ',';
    text += fmt::format("{}:{}:{}", e.signed_id, e.kem_id, e.t_ms);
  }
  return meta_put(store, key, as_bytes(text));
}

Result<void> renewal_forget(Store& store, const RenewalEntry& entry) {
  QV_TRY_VOID(prekey_secret_delete(store, PrekeyKind::Signed, entry.signed_id));
  // A KEM id below the renewal ids is a one-time key that may still be published.
  if (entry.kem_id >= kPrimoRinnovoId) QV_TRY_VOID(prekey_secret_delete(store, PrekeyKind::Kem, entry.kem_id));
  return handshake_accepted_clear(store, entry.signed_id);
}

Result<void> renewal_attempt_record(Store& store, std::uint32_t signed_id, std::uint32_t kem_id, std::uint64_t t_ms) {
  QV_TRY(auto list, renewal_list_read(store, kRinnoviTentati));
  list.push_back({signed_id, kem_id, t_ms});
  std::ranges::stable_sort(list, {}, &RenewalEntry::signed_id);
  if (list.size() >= 5) {
    auto excess = list.size() - 4;
    for (std::size_t i = 0; i < excess; ++i) QV_TRY_VOID(renewal_forget(store, list[i]));
    // The oldest entry stays listed although its secrets are gone.
    std::vector<RenewalEntry> kept{list.front()};
    kept.insert(kept.end(), list.end() - 4, list.end());
    list = std::move(kept);
  }
  return renewal_list_write(store, kRinnoviTentati, list);
}

Result<void> renewal_published_record(Store& store, std::uint32_t signed_id, std::uint32_t kem_id,
                                      std::uint64_t t_ms) {
  QV_TRY(auto published, renewal_list_read(store, kRinnoviPubblicati));
  published.push_back({signed_id, kem_id, t_ms});
  QV_TRY_VOID(renewal_list_write(store, kRinnoviPubblicati, published));
  QV_TRY(auto attempts, renewal_list_read(store, kRinnoviTentati));
  std::erase_if(attempts, [signed_id](const RenewalEntry& e) { return e.signed_id == signed_id; });
  return renewal_list_write(store, kRinnoviTentati, attempts);
}

Result<bool> handshake_accepted_exists(Store& store, std::uint32_t signed_id, ByteView digest) {
  QV_TRY(auto value, meta_get(store, handshake_key(store, signed_id, digest)));
  return value.has_value();
}

Result<void> handshake_accepted_put(Store& store, std::uint32_t signed_id, ByteView digest) {
  return meta_put(store, handshake_key(store, signed_id, digest), as_bytes("1"));
}

Result<void> handshake_accepted_clear(Store& store, std::uint32_t signed_id) {
  QV_TRY(auto stmt, store.connection().prepare("DELETE FROM meta WHERE k GLOB ?1"));
  stmt.bind(1, handshake_prefix(signed_id) + "*");
  return stmt.run();
}

Result<std::uint64_t> prekeys_prune(Store& store, std::uint64_t now_ms) {
  return joining_write_transaction(store, [now_ms](Store& s) { return prune_body(s, now_ms); });
}

Result<std::uint64_t> prekey_rinnovate_get(Store& store) {
  QV_TRY(auto value, meta_get(store, "prekey_rinnovate"));
  if (!value || value->size() != 8) return std::uint64_t{0};
  ByteReader reader(*value);
  return reader.u64_be().value_or(0);
}

Result<bool> corredo_da_ripubblicare_present(Store& store) {
  QV_TRY(auto value, meta_get(store, kCorredoDaRipubblicare));
  return value.has_value();
}

Result<bool> corredo_rifatto_present(Store& store) {
  QV_TRY(auto value, meta_get(store, "corredo_rifatto_24_settembre"));
  return value.has_value();
}

}  // namespace qv::store
