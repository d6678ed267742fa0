#pragma once
// Every one-to-one conversation's discretion settings, together in one meta value "locali":
// a 512-byte header slot, then one 512-byte slot per conversation that still has a contact
// with a key, in ascending order of its peer_idx.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/registri/discrezione.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

using DiscrezioniPerConversazione = std::map<std::string, protocol::Discrezione, std::less<>>;

// An entry slot that did not read (a key that is not hexadecimal, a length past the slot, a
// record that does not parse), as it was stored.
struct VoceIlleggibile {
  Bytes slot;
  StoreError errore;
  bool operator==(const VoceIlleggibile&) const = default;
};

struct DiscrezioniLocali {
  std::uint8_t versione = 1;
  // The header's free keys; the client keeps "epoca_codice" there.
  protocol::json::FreeKeys extra;
  // By peer_idx.
  DiscrezioniPerConversazione voci;
  // Out of the entries, so that one bad slot stops no load or save; the next save keeps them
  // aside under "locali_messe_da_parte".
  std::vector<VoceIlleggibile> illeggibili;
  bool operator==(const DiscrezioniLocali&) const = default;
};

inline constexpr std::size_t kSlotLocale = 512;
inline constexpr std::size_t kMaxIntestazioneLocale = 510;
inline constexpr std::size_t kMaxVoceLocale = 446;

// Logged with the entry's peer_idx when a loaded entry had to be repaired.
inline constexpr std::string_view kVoceRiparata = "voce locale non valida riparata al caricamento";
// Logged with the reason when a loaded entry slot did not read.
inline constexpr std::string_view kVoceMessaDaParte = "voce locale illeggibile messa da parte";
// The unreadable entry slots that saves took out of "locali", one after the other.
inline constexpr std::string_view kLocaliMesseDaParte = "locali_messe_da_parte";

// The peer's entry, or the default record.
[[nodiscard]] Result<protocol::Discrezione> discrezione_get(Store& store, const protocol::IdentityAddress& peer);
protocol::Discrezione discrezione_lookup(const Store& store, const DiscrezioniPerConversazione& voci,
                                         const protocol::IdentityAddress& peer);
// False, and nothing written, when the conversation has no contact with a key.
[[nodiscard]] Result<bool> discrezione_set(Store& store, const protocol::IdentityAddress& peer, const protocol::Discrezione& record);
// None when "locali" is missing. An entry that could no longer be stored is repaired, or
// dropped when it cannot be, so that one bad entry does not stop every later save; a slot
// that does not read is logged and left among the unreadable ones.
[[nodiscard]] Result<std::optional<DiscrezioniLocali>> discrezione_load_all(Store& store);
// Makes the entries match the live conversations (the container is changed even when the
// write fails), keeps the unreadable slots aside, then writes "locali". Runs in the caller's
// transaction.
[[nodiscard]] Result<void> discrezione_save_all(Store& store, DiscrezioniLocali& locali, std::span<const std::string> live);
// Records from an archive; an entry is replaced only by a newer one, or when it is the default.
// Returns how many were taken.
[[nodiscard]] Result<std::uint64_t> discrezione_import(Store& store,
                                         std::span<const std::pair<protocol::IdentityAddress, protocol::Discrezione>> items);
[[nodiscard]] Result<std::optional<protocol::json::Value>> discrezione_extra_get(Store& store, std::string_view key);
// A JSON null removes the key.
[[nodiscard]] Result<void> discrezione_extra_set(Store& store, std::string_view key, const protocol::json::Value& value);
// In a write transaction of its own; writes even when "locali" was missing.
[[nodiscard]] Result<void> discrezione_reconcile(Store& store);
// In the caller's transaction; only when "locali" exists.
[[nodiscard]] Result<void> discrezione_refresh(Store& store);
// The peer_idx of every conversation with both a contact row and a key.
[[nodiscard]] Result<std::vector<std::string>> contacts_with_key(Store& store);

// Tolerant reading: a record that could not be stored is repaired when it can be.
std::optional<protocol::Discrezione> discrezione_from_text(std::string_view text);
// The stored JSON of a record, after its validity check.
[[nodiscard]] Result<std::string> discrezione_to_json(const protocol::Discrezione& record);
[[nodiscard]] Result<Bytes> locali_encode(const DiscrezioniLocali& locali);
// Records are not checked here: what was stored is what is read. A slot that does not read
// goes among the unreadable ones; only a fault of the whole value or its header fails.
[[nodiscard]] Result<DiscrezioniLocali> locali_decode(ByteView stored);

}  // namespace qv::store

namespace qv::protocol::json {

// The header slot's JSON.
template <>
struct Record<store::DiscrezioniLocali> {
  static constexpr std::string_view expecting = "struct DiscrezioniLocali";
  static constexpr auto fields = Fields{
      field("versione", &store::DiscrezioniLocali::versione),
      field("", &store::DiscrezioniLocali::extra, flatten),
  };
  // Each entry has a slot of its own after the header.
  static constexpr auto unlisted = std::tuple{&store::DiscrezioniLocali::voci, &store::DiscrezioniLocali::illeggibili};
};

}  // namespace qv::protocol::json
