/*
 * Stores small byte values in the meta rows, reached by kind and id or by peer. A kind picks one
 * of two key prefixes, shared by the listing and the setter, so a value set under an id is listed
 * under that same id. Peer rows start with "file-diretti:", which neither prefix matches, so a
 * listing leaves them out.
 */
#include "qv/store/allegati/file_diretti.hpp"

#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::store {

namespace {

std::string_view prefix(FileDirettiGenere genere) {
  return genere == FileDirettiGenere::AMeta ? "file-diretti-meta:" : "file-diretti-carica:";
}

std::string peer_key(const Store& store, const protocol::IdentityAddress& peer) {
  return "file-diretti:" + peer_idx_of(store, protocol::address_to_text(peer)).hex();
}

}  // namespace

Result<std::vector<std::pair<std::string, SecretBytes>>> file_diretti_list(Store& store, FileDirettiGenere genere) {
  auto p = prefix(genere);
  QV_TRY(auto keys, meta_keys_with_prefix(store, p));
  std::vector<std::pair<std::string, SecretBytes>> out;
  for (const auto& key : keys) {
    auto value = meta_get(store, key);
    // A row that fails to read is passed over like a missing one; only a failed key listing ends
    // the call with an error.
    if (!value || !*value) continue;
    out.emplace_back(key.substr(p.size()), std::move(**value));
  }
  return out;
}

Result<void> file_diretti_meta_set(Store& store, FileDirettiGenere genere, std::string_view id,
                                   std::optional<ByteView> value) {
  auto key = std::string(prefix(genere)) + std::string(id);
  if (value) return meta_put(store, key, *value);
  return meta_delete(store, key);
}

Result<std::optional<SecretBytes>> file_diretti_peer_get(Store& store, const protocol::IdentityAddress& peer) {
  return meta_get(store, peer_key(store, peer));
}

Result<void> file_diretti_peer_put(Store& store, const protocol::IdentityAddress& peer, ByteView value) {
  return meta_put(store, peer_key(store, peer), value);
}

}  // namespace qv::store
