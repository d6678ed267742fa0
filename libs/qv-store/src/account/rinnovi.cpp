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
  return handshake_prefix(signed_id) + blind_index(store.root_key(), "handshake_accettato", digest);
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

struct Candidate {
  PrekeyKind kind;
  std::uint32_t id;
};

// The value that orders a candidate against newer keys.
std::uint32_t order_value(PrekeyKind kind, std::uint32_t id) {
  return kind == PrekeyKind::Kem && id == kLastResortIniziale ? 0 : id;
}

std::uint32_t entry_field(PrekeyKind kind, const RenewalEntry& e) {
  return kind == PrekeyKind::Signed ? e.signed_id : e.kem_id;
}

// The earliest time t of an entry newer than r with t at least `from`.
std::optional<std::uint64_t> first_newer(PrekeyKind kind, const std::vector<RenewalEntry>& list, std::uint32_t r,
                                         std::uint64_t from) {
  std::optional<std::uint64_t> best;
  for (const auto& e : list) {
    auto field = entry_field(kind, e);
    if (kind == PrekeyKind::Kem && field == kLastResortIniziale) continue;
    if (field <= r || e.t_ms < from) continue;
    if (!best || e.t_ms < *best) best = e.t_ms;
  }
  return best;
}

bool contains(const std::vector<std::uint32_t>& ids, std::uint32_t id) { return std::ranges::find(ids, id) != ids.end(); }

Result<std::uint64_t> prune_body(Store& store, std::uint64_t now_ms) {
  QV_TRY(auto pub, renewal_list_read(store, kRinnoviPubblicati));
  QV_TRY(auto att, renewal_list_read(store, kRinnoviTentati));
  QV_TRY(auto signed_ids, prekey_ids_of_kind(store, PrekeyKind::Signed));
  QV_TRY(auto kem_ids, prekey_ids_of_kind(store, PrekeyKind::Kem));

  std::vector<std::vector<Candidate>> lists(2);
  for (auto id : signed_ids) lists[0].push_back({PrekeyKind::Signed, id});
  for (auto id : kem_ids) {
    QV_TRY(bool last_resort, is_last_resort_kem_id(store, id));
    if (last_resort) lists[1].push_back({PrekeyKind::Kem, id});
  }

  std::uint64_t deleted = 0;
  for (const auto& list : lists) {
    if (list.empty()) continue;
    std::uint32_t newest = 0;
    for (const auto& c : list) newest = std::max(newest, order_value(c.kind, c.id));
    for (const auto& c : list) {
      if (c.kind == PrekeyKind::Kem && c.id < kPrimoRinnovoId) continue;
      auto r = order_value(c.kind, c.id);
      if (r == newest) continue;
      std::optional<std::uint64_t> own;
      for (const auto& e : pub)
        if (entry_field(c.kind, e) == c.id && (!own || e.t_ms < *own)) own = e.t_ms;
      auto from = add_sat(own.value_or(0), kDopoPubblicazioneMs);
      auto p = first_newer(c.kind, pub, r, from);
      auto a = first_newer(c.kind, att, r, from);
      if (!p && !a) continue;
      std::uint64_t available = std::numeric_limits<std::uint64_t>::max();
      if (p) available = *p;
      if (a) available = std::min(available, add_sat(*a, kTentativoDisponibileMs));
      if (now_ms < add_sat(available, kTrattenutaMs)) continue;
      QV_TRY_VOID(prekey_secret_delete(store, c.kind, c.id));
      if (c.kind == PrekeyKind::Signed) QV_TRY_VOID(handshake_accepted_clear(store, c.id));
      ++deleted;
    }
  }
  if (deleted == 0) return deleted;

  QV_TRY(auto s_left, prekey_ids_of_kind(store, PrekeyKind::Signed));
  QV_TRY(auto k_left, prekey_ids_of_kind(store, PrekeyKind::Kem));
  if (!pub.empty()) {
    std::uint64_t tmax = 0;
    for (const auto& e : pub) tmax = std::max(tmax, e.t_ms);
    std::vector<RenewalEntry> kept;
    for (const auto& e : pub)
      if (e.t_ms == tmax || contains(s_left, e.signed_id) || contains(k_left, e.kem_id)) kept.push_back(e);
    QV_TRY_VOID(renewal_list_write(store, kRinnoviPubblicati, kept));
  }
  QV_TRY(auto att_now, renewal_list_read(store, kRinnoviTentati));
  if (!att_now.empty()) {
    std::uint32_t amin = att_now.front().signed_id;
    for (const auto& e : att_now) amin = std::min(amin, e.signed_id);
    bool older_signed = std::ranges::any_of(s_left, [amin](std::uint32_t id) { return id < amin; });
    std::vector<RenewalEntry> kept;
    for (const auto& e : att_now)
      if (contains(s_left, e.signed_id) || contains(k_left, e.kem_id) || (e.signed_id == amin && older_signed))
        kept.push_back(e);
    QV_TRY_VOID(renewal_list_write(store, kRinnoviTentati, kept));
  }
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
  QV_TRY(auto value, meta_get(store, "corredo_da_ripubblicare"));
  return value.has_value();
}

Result<bool> corredo_rifatto_present(Store& store) {
  QV_TRY(auto value, meta_get(store, "corredo_rifatto_24_settembre"));
  return value.has_value();
}

}  // namespace qv::store
