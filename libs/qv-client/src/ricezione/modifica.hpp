#pragma once
// The edit of a stored one-to-one message, as its author asked it from a device of theirs: only
// that author's side of that conversation is looked at, so no uid reaches another row.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/store/base/store.hpp"
#include "qv/store/messaggi/righe.hpp"

namespace qv::client {

// `direzione` names the author: the counterpart's rows, or the user's own. The edited row; none
// when nothing changed: no such message, or one that is deleted, view-once, timed or a call end,
// or a new text that leaves the message without content.
[[nodiscard]] std::expected<std::optional<std::int64_t>, ClientError> apply_peer_edit(
    store::Store& store, const protocol::IdentityAddress& peer, std::string_view uid, const std::string& text,
    store::Direzione direzione);

}  // namespace qv::client
