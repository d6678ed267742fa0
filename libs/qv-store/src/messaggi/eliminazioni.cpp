/*
 * Keeps EliminazioneRimandata records as JSON in the meta table, one per message row, under a
 * fixed prefix followed by the row id. Put, get and remove reach a record directly by its row id,
 * and marking it sent is a get, a change of uscita and a put. The list works backwards: it finds
 * keys by prefix, parses the row id out of each and fetches the record through get.
 */
#include "qv/store/messaggi/eliminazioni.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "base/decimale.hpp"
#include "qv/protocol/json.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::store {

namespace {

constexpr std::string_view kDeletionPrefix = "eliminazione_per_tutti:";

// Row 42 gives "eliminazione_per_tutti:42"; riga_of reads the number back, so the two must change
// together.
std::string deletion_key(std::int64_t riga) { return fmt::format("{}{}", kDeletionPrefix, riga); }

// Text without a leading minus goes to parse_decimal; negative ids are handled here.
std::optional<std::int64_t> riga_of(std::string_view rest) {
  if (rest.empty() || rest.front() != '-') return parse_decimal<std::int64_t>(rest);
  auto digits = rest.substr(1);
  // Turns away a lone "-", "--5" and "-1x" before any number is read.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::int64_t value = 0;
  // Reads the sign together with the digits, so the lowest 64-bit value still parses although its
  // magnitude alone would not fit. Anything lower sets ec and gives nullopt.
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (ec != std::errc{} || end != rest.data() + rest.size()) return std::nullopt;
  return value;
}

}  // namespace

Result<void> eliminazione_per_tutti_put(Store& store, const EliminazioneRimandata& record) {
  return meta_put(store, deletion_key(record.riga), as_bytes(protocol::json::to_json(record)));
}

Result<std::optional<EliminazioneRimandata>> eliminazione_per_tutti_get(Store& store, std::int64_t riga) {
  using Out = std::optional<EliminazioneRimandata>;
  QV_TRY(auto value, meta_get(store, deletion_key(riga)));
  if (!value) return Out{};
  auto record = protocol::json::from_json<EliminazioneRimandata>(
      as_text(*value));
  // A record that does not parse is an error, unlike an absent one. Through QV_TRY it also ends
  // eliminazione_per_tutti_list, which then returns no partial list.
  if (!record) return std::unexpected(StoreError::serialization(record.error().text()));
  return Out(std::move(*record));
}

Result<std::vector<EliminazioneRimandata>> eliminazione_per_tutti_list(Store& store) {
  std::vector<std::string> keys;
  {
    // LIKE ignores ASCII case and reads "_" as any character: every key is checked again below.
    QV_TRY(auto stmt, store.connection().prepare("SELECT k FROM meta WHERE k LIKE ?1 ORDER BY k ASC"));
    // GCC 12 -O2 falsely reports this string join out of bounds (the PCH drops libstdc++'s pragma).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
    stmt.bind(1, std::string(kDeletionPrefix) + "%");
#pragma GCC diagnostic pop
    QV_TRY(keys, stmt.collect([](const Statement& row) { return row.text(0); }));
  }
  std::vector<EliminazioneRimandata> out;
  for (const auto& key : keys) {
    if (!std::string_view(key).starts_with(kDeletionPrefix)) continue;
    auto riga = riga_of(std::string_view(key).substr(kDeletionPrefix.size()));
    // A key whose tail is not a row id is passed over without an error.
    if (!riga) continue;
    QV_TRY(auto record, eliminazione_per_tutti_get(store, *riga));
    if (record) out.push_back(std::move(*record));
  }
  // The query sorts keys as text, which puts 10 before 9; this restores numeric order.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.riga < b.riga; });
  return out;
}

Result<void> eliminazione_per_tutti_mark_sent(Store& store, std::int64_t riga) {
  QV_TRY(auto record, eliminazione_per_tutti_get(store, riga));
  // With no record there is nothing to mark: the call succeeds and creates none.
  if (!record) return {};
  record->uscita = true;
  return eliminazione_per_tutti_put(store, *record);
}

Result<void> eliminazione_per_tutti_remove(Store& store, std::int64_t riga) { return meta_delete(store, deletion_key(riga)); }

}  // namespace qv::store
