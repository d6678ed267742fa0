#include "qv/store/contatti/discrezione.hpp"

#include <algorithm>

#include "qv/crypto/cursor.hpp"
#include "qv/protocol/json.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/log.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/versione.hpp"

namespace qv::store {

namespace {

using protocol::Discrezione;
namespace json = protocol::json;

constexpr std::string_view kLocali = "locali";
constexpr std::string_view kTarget = "qv_store::store::discrezione";
constexpr std::size_t kMaxFasce = 4;
constexpr std::size_t kMaxLuoghi = 4;
constexpr std::uint16_t kUltimoMinuto = 1439;
constexpr std::size_t kChiave = 64;

bool minuti_validi(const protocol::FasciaOraria& f) { return f.da_min <= kUltimoMinuto && f.a_min <= kUltimoMinuto; }

bool hex_digit(std::uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool chiave_valida(ByteView key) { return key.size() == kChiave && std::ranges::all_of(key, hex_digit); }

StoreError invalid() { return {StoreError::Kind::InvalidValue}; }

// A record that fails the check loses its free keys, then its bad bands and whatever bands and
// places exceed the limits; none when even that does not make it storable.
std::optional<Discrezione> repaired(Discrezione record) {
  if (discrezione_to_json(record)) return record;
  record.extra.clear();
  if (discrezione_to_json(record)) return record;
  std::erase_if(record.orari, [](const auto& f) { return !minuti_validi(f); });
  if (record.orari.size() > kMaxFasce) record.orari.resize(kMaxFasce);
  if (record.luoghi.size() > kMaxLuoghi) record.luoghi.resize(kMaxLuoghi);
  if (discrezione_to_json(record)) return record;
  return std::nullopt;
}

void slot(ByteWriter& out, std::string_view json_text, std::size_t used) {
  out.u16_be(static_cast<std::uint16_t>(json_text.size())).text(json_text);
  out.bytes(Bytes(kSlotLocale - used - 2 - json_text.size(), 0));
}

// The record as stored, its entries checked.
Result<DiscrezioniLocali> checked(Store& store, ByteView stored) {
  QV_TRY(auto locali, locali_decode(stored));
  for (const auto& voce : locali.illeggibili)
    log_event({"warn", std::string(kTarget), std::string(kVoceMessaDaParte), voce.errore.text()});
  for (auto it = locali.voci.begin(); it != locali.voci.end();) {
    if (discrezione_to_json(it->second)) {
      ++it;
      continue;
    }
    auto fixed = repaired(std::move(it->second));
    log_event({"warn", std::string(kTarget), std::string(kVoceRiparata), it->first});
    if (fixed) {
      it->second = std::move(*fixed);
      ++it;
    } else {
      it = locali.voci.erase(it);
    }
  }
  // A slot that did not read may be a hidden chat's: every conversation left without an entry
  // stays hidden and locked rather than showing up.
  if (!locali.illeggibili.empty()) {
    QV_TRY(auto live, contacts_with_key(store));
    for (const auto& idx : live) {
      if (locali.voci.contains(idx)) continue;
      Discrezione chiusa;
      chiusa.nascosta = true;
      chiusa.chat_bloccata = true;
      locali.voci.emplace(idx, std::move(chiusa));
    }
  }
  return locali;
}

// The record opened, none when there is none: the copy the store keeps when its sealed bytes are
// still the stored ones (half a megabyte at a thousand chats, and each shown row asks it).
Result<const SecretBytes*> opened_record(Store& store) {
  auto& aperto = store.opened_chat_settings();
  QV_TRY(const auto versione, store_version(store));
  if (aperto.committed_at == versione) return &aperto.opened;
  aperto.committed_at.reset();
  QV_TRY(auto sealed, meta_get_sealed(store, kLocali));
  if (!sealed) return nullptr;
  if (aperto.sealed != *sealed) {
    QV_TRY(auto opened, open_sealed_blob(store.root_key(), *sealed));
    aperto = {std::move(*sealed), std::move(opened), std::nullopt};
  }
  if (!store.connection().writing()) aperto.committed_at = versione;
  return &aperto.opened;
}

Result<std::optional<DiscrezioniLocali>> load(Store& store) {
  using Out = std::optional<DiscrezioniLocali>;
  QV_TRY(const SecretBytes* stored, opened_record(store));
  if (!stored) return Out{};
  QV_TRY(auto locali, checked(store, *stored));
  return Out(std::move(locali));
}

// The record's header, from a record of whole slots.
Result<DiscrezioniLocali> header_of(ByteView stored) {
  if (stored.empty() || stored.size() % kSlotLocale != 0) return std::unexpected(invalid());
  ByteReader head(stored.first(kSlotLocale));
  auto length = head.u16_be();
  if (*length > kMaxIntestazioneLocale) return std::unexpected(invalid());
  auto header_json = head.take(*length);
  auto locali = json::from_json<DiscrezioniLocali>(
      std::string_view(reinterpret_cast<const char*>(header_json->data()), header_json->size()));
  if (!locali) return std::unexpected(StoreError::serialization(locali.error().text()));
  return std::move(*locali);
}

// One entry slot's key and record.
Result<std::pair<std::string, Discrezione>> slot_decode(ByteView slot) {
  ByteReader entry(slot);
  auto key = *entry.take(kChiave);
  if (!std::ranges::all_of(key, hex_digit)) return std::unexpected(invalid());
  auto size = entry.u16_be();
  if (*size > kMaxVoceLocale) return std::unexpected(invalid());
  auto text = entry.take(*size);
  auto record = json::from_json<Discrezione>(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
  if (!record) return std::unexpected(StoreError::serialization(record.error().text()));
  return std::pair(std::string(key.begin(), key.end()), std::move(*record));
}

// The peer's entry as the whole record would give it, decoding no other entry slot: the last
// slot under its key that reads, repaired as a load repairs it. None when no slot under its key
// reads or the entry cannot be kept: whether the peer then stays hidden depends on the other
// slots, which only the whole record tells.
Result<std::optional<Discrezione>> entry_of(ByteView stored, std::string_view idx) {
  using Out = std::optional<Discrezione>;
  // A record whose header does not read fails here as it fails whole.
  QV_TRY_VOID(header_of(stored));
  Out found;
  for (std::size_t at = kSlotLocale; at < stored.size(); at += kSlotLocale) {
    const auto slot = stored.subspan(at, kSlotLocale);
    if (!std::ranges::equal(slot.first(kChiave), as_bytes(idx))) continue;
    if (auto entry = slot_decode(slot)) found = std::move(entry->second);
  }
  if (!found || discrezione_to_json(*found)) return found;
  // One that cannot be kept is dropped by the whole record, which then says what the peer gets.
  auto fixed = repaired(std::move(*found));
  if (fixed) log_event({"warn", std::string(kTarget), std::string(kVoceRiparata), std::string(idx)});
  return fixed;
}

// Adds the slots to those kept aside, each once, so that a save that failed after this and is
// made again stores nothing twice.
Result<void> keep_aside(Store& store, std::span<const VoceIlleggibile> illeggibili) {
  if (illeggibili.empty()) return {};
  QV_TRY(auto stored, meta_get(store, kLocaliMesseDaParte));
  Bytes aside = stored ? Bytes(stored->begin(), stored->end()) : Bytes{};
  for (const auto& voce : illeggibili) {
    bool kept = false;
    for (std::size_t at = 0; !kept && at + kSlotLocale <= aside.size(); at += kSlotLocale)
      kept = std::ranges::equal(ByteView(aside).subspan(at, kSlotLocale), voce.slot);
    if (!kept) aside.insert(aside.end(), voce.slot.begin(), voce.slot.end());
  }
  return meta_put(store, kLocaliMesseDaParte, aside);
}

Result<DiscrezioniLocali> load_or_empty(Store& store) {
  QV_TRY(auto locali, load(store));
  return locali ? std::move(*locali) : DiscrezioniLocali{};
}

// Live list, container, change, save: the body of every operation that writes on its own.
template <typename Change>
Result<void> rewrite(Store& store, Change&& change) {
  QV_TRY(auto live, contacts_with_key(store));
  QV_TRY(auto locali, load_or_empty(store));
  change(locali);
  return discrezione_save_all(store, locali, live);
}

// The entries are named by the hex of the index, as meta keys are.
std::string peer_idx(const Store& store, const protocol::IdentityAddress& peer) {
  return peer_idx_of(store, protocol::address_to_text(peer)).hex();
}

}  // namespace

Result<std::string> discrezione_to_json(const Discrezione& record) {
  if (record.orari.size() > kMaxFasce || record.luoghi.size() > kMaxLuoghi) return std::unexpected(invalid());
  if (!std::ranges::all_of(record.orari, minuti_validi)) return std::unexpected(invalid());
  auto text = json::to_json(record);
  if (text.size() > kMaxVoceLocale) return std::unexpected(StoreError::value_too_large(text.size()));
  return text;
}

std::optional<Discrezione> discrezione_from_text(std::string_view text) {
  auto record = json::from_json<Discrezione>(text);
  if (!record) return std::nullopt;
  return repaired(std::move(*record));
}

Result<Bytes> locali_encode(const DiscrezioniLocali& locali) {
  auto header = json::to_json(locali);
  if (header.size() > kMaxIntestazioneLocale) return std::unexpected(StoreError::value_too_large(header.size()));
  ByteWriter out;
  slot(out, header, 0);
  for (const auto& [key, record] : locali.voci) {
    if (!chiave_valida(as_bytes(key))) return std::unexpected(invalid());
    QV_TRY(auto text, discrezione_to_json(record));
    out.text(key);
    slot(out, text, kChiave);
  }
  return out.finish();
}

Result<DiscrezioniLocali> locali_decode(ByteView stored) {
  QV_TRY(auto locali, header_of(stored));
  ByteReader in(stored.subspan(kSlotLocale));
  while (!in.at_end()) {
    auto slot = *in.take(kSlotLocale);
    auto entry = slot_decode(slot);
    if (entry)
      locali.voci.insert_or_assign(std::move(entry->first), std::move(entry->second));
    else
      locali.illeggibili.push_back({Bytes(slot.begin(), slot.end()), std::move(entry.error())});
  }
  return locali;
}

Result<std::vector<std::string>> contacts_with_key(Store& store) {
  QV_TRY(auto stmt, store.connection().prepare("SELECT lower(hex(c.peer_idx)) FROM contacts c JOIN key_slots k ON k.scope_idx = c.peer_idx"));
  return stmt.collect([](const Statement& row) { return row.text(0); });
}

Result<std::optional<DiscrezioniLocali>> discrezione_load_all(Store& store) { return load(store); }

Result<void> discrezione_save_all(Store& store, DiscrezioniLocali& locali, std::span<const std::string> live) {
  std::erase_if(locali.voci, [&](const auto& entry) { return std::ranges::find(live, entry.first) == live.end(); });
  for (const auto& idx : live) locali.voci.try_emplace(idx);
  if (locali.versione == 0) locali.versione = 1;
  QV_TRY_VOID(keep_aside(store, locali.illeggibili));
  locali.illeggibili.clear();
  QV_TRY(auto encoded, locali_encode(locali));
  return meta_put(store, kLocali, encoded);
}

// Asked for every event a chat's row is shown for: at a thousand chats, decoding and checking
// every entry was most of the cost of a row, then opening the whole record again.
Result<Discrezione> discrezione_get(Store& store, const protocol::IdentityAddress& peer) {
  QV_TRY(const SecretBytes* stored, opened_record(store));
  if (!stored) return Discrezione{};
  const auto idx = peer_idx(store, peer);
  QV_TRY(auto entry, entry_of(*stored, idx));
  if (entry) return std::move(*entry);
  QV_TRY(auto locali, checked(store, *stored));
  auto found = locali.voci.find(idx);
  return found == locali.voci.end() ? Discrezione{} : found->second;
}

Discrezione discrezione_lookup(const Store& store, const DiscrezioniPerConversazione& voci,
                               const protocol::IdentityAddress& peer) {
  auto found = voci.find(peer_idx(store, peer));
  return found == voci.end() ? Discrezione{} : found->second;
}

Result<bool> discrezione_set(Store& store, const protocol::IdentityAddress& peer, const Discrezione& record) {
  QV_TRY_VOID(discrezione_to_json(record));
  auto idx = peer_idx(store, peer);
  return in_write_transaction(store, [&](Store& s) -> Result<bool> {
    QV_TRY(auto live, contacts_with_key(s));
    if (std::ranges::find(live, idx) == live.end()) return false;
    QV_TRY(auto locali, load_or_empty(s));
    locali.voci.insert_or_assign(idx, record);
    QV_TRY_VOID(discrezione_save_all(s, locali, live));
    return true;
  });
}

Result<std::uint64_t> discrezione_import(Store& store,
                                         std::span<const std::pair<protocol::IdentityAddress, Discrezione>> items) {
  if (items.empty()) return 0;
  QV_TRY(auto live, contacts_with_key(store));
  QV_TRY(auto locali, load_or_empty(store));
  std::uint64_t taken = 0;
  for (const auto& [peer, record] : items) {
    auto idx = peer_idx(store, peer);
    if (std::ranges::find(live, idx) == live.end() || !discrezione_to_json(record)) continue;
    auto existing = locali.voci.find(idx);
    if (existing != locali.voci.end() && existing->second != Discrezione{} && existing->second.at_ms >= record.at_ms)
      continue;
    locali.voci.insert_or_assign(idx, record);
    ++taken;
  }
  QV_TRY_VOID(discrezione_save_all(store, locali, live));
  return taken;
}

Result<std::optional<json::Value>> discrezione_extra_get(Store& store, std::string_view key) {
  using Out = std::optional<json::Value>;
  QV_TRY(auto locali, load(store));
  if (!locali) return Out{};
  auto found = locali->extra.find(key);
  return found == locali->extra.end() ? Out{} : Out(found->second);
}

Result<void> discrezione_extra_set(Store& store, std::string_view key, const json::Value& value) {
  return in_write_transaction(store, [&](Store& s) {
    return rewrite(s, [&](DiscrezioniLocali& locali) {
      if (value.is_null()) {
        if (auto found = locali.extra.find(key); found != locali.extra.end()) locali.extra.erase(found);
      } else {
        locali.extra.insert_or_assign(std::string(key), value);
      }
    });
  });
}

Result<void> discrezione_reconcile(Store& store) {
  return in_write_transaction(store, [](Store& s) { return rewrite(s, [](DiscrezioniLocali&) {}); });
}

Result<void> discrezione_refresh(Store& store) {
  QV_TRY(auto locali, load(store));
  if (!locali) return {};
  QV_TRY(auto live, contacts_with_key(store));
  return discrezione_save_all(store, *locali, live);
}

}  // namespace qv::store
