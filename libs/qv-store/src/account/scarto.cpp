/*
 * Keeps two kinds of small record in the store's meta entries: one JSON value under a fixed key,
 * and one 64-bit time for each pair of peer and tag. Both readers turn an absent or unreadable
 * value into an empty optional, so a caller sees an error only when the store read itself fails.
 */
#include "qv/store/account/scarto.hpp"

#include "qv/crypto/cursor.hpp"
#include "qv/protocol/json.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::store {

namespace {

constexpr std::string_view kScarto = "scarto_dell_orologio_v1";

}  // namespace

Result<std::optional<FinestraDelloScarto>> load_scarto_dell_orologio(Store& store) {
  using Out = std::optional<FinestraDelloScarto>;
  QV_TRY(auto value, meta_get(store, kScarto));
  if (!value) return Out{};
  auto finestra = protocol::json::from_json<FinestraDelloScarto>(as_text(*value));
  if (!finestra) return Out{};
  return Out(*finestra);
}

Result<void> save_scarto_dell_orologio(Store& store, const FinestraDelloScarto& finestra) {
  return meta_put(store, kScarto, as_bytes(protocol::json::to_json(finestra)));
}

// Joins address and tag with "#" and puts only the blind index of that name in the key, so neither
// shows in the key text. Reader and writer must both build the key here.
std::string handshake_mandato_key(const Store& store, const protocol::IdentityAddress& peer, std::string_view tag) {
  auto name = protocol::address_to_text(peer) + "#" + std::string(tag);
  return "handshake_mandato:" + blind_index(store.root_key(), "handshake_mandato", as_bytes(name)).hex();
}

Result<std::optional<std::uint64_t>> handshake_mandato_at(Store& store, const protocol::IdentityAddress& peer,
                                                          std::string_view tag) {
  using Out = std::optional<std::uint64_t>;
  QV_TRY(auto value, meta_get(store, handshake_mandato_key(store, peer, tag)));
  // Only the eight bytes written by handshake_mandato_put are accepted; a value of another length
  // reads as absent.
  if (!value || value->size() != 8) return Out{};
  ByteReader reader(ByteView(value->data(), value->size()));
  auto at = reader.u64_be();
  if (!at) return Out{};
  return Out(*at);
}

Result<void> handshake_mandato_put(Store& store, const protocol::IdentityAddress& peer, std::string_view tag,
                                   std::uint64_t at_ms) {
  ByteWriter w;
  w.u64_be(at_ms);
  return meta_put(store, handshake_mandato_key(store, peer, tag), w.view());
}

}  // namespace qv::store
