#pragma once
// The direct-file layer's small records in meta: transfers left half done, uploads that a
// counterpart asked for (both by transfer identifier) and each counterpart's marked requests.
// The values are the layer's own JSON; the store keeps them as it is given them.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qv/protocol/comune/address.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

enum class FileDirettiGenere : std::uint8_t { AMeta, DaCaricare };

// (transfer identifier, value) in key order; an entry that does not open is left out, so one
// damaged entry does not hide the others.
[[nodiscard]] Result<std::vector<std::pair<std::string, SecretBytes>>> file_diretti_list(Store& store, FileDirettiGenere genere);
// No value deletes the entry.
[[nodiscard]] Result<void> file_diretti_meta_set(Store& store, FileDirettiGenere genere, std::string_view id,
                                   std::optional<ByteView> value);
[[nodiscard]] Result<std::optional<SecretBytes>> file_diretti_peer_get(Store& store, const protocol::IdentityAddress& peer);
[[nodiscard]] Result<void> file_diretti_peer_put(Store& store, const protocol::IdentityAddress& peer, ByteView value);

}  // namespace qv::store
