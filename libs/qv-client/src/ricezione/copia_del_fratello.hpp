#pragma once
// A message that another of our devices sent or received, copied here: written into the local
// conversation, or, for a control message, the change it makes (a reaction, an edit, a
// deletion, a timer, a screenshot ban or notice, a view-once opening, a shared wallpaper).

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/eventi/eventi.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;

// For a copy whose inner body is not a call signal, with the store held inside the delivery's
// transaction. `at_ms` is the copy's own time, or the delivery's when `own_time` is false.
// At most one event; a copy that cannot apply is no failure.
[[nodiscard]] std::expected<std::optional<ClientEvent>, ClientError> apply_sibling_copy(
    Engine& engine, store::Store& store, const protocol::IdentityAddress& to, std::string_view uid,
    const protocol::MessageBody& body, std::span<const std::string> archive_recipients, std::uint64_t at_ms,
    bool outgoing, bool own_time);

}  // namespace qv::client
