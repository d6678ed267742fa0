#pragma once
// A group's notices kept in its history as rows of their own, so that they are still there when
// the history is read again: a member who left, one who would not be added, a new name.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/messaggi/sealed_group_message.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client::gruppi {

// The store is the caller's, inside its transaction; gives the new row's id.
[[nodiscard]] std::expected<std::int64_t, ClientError> store_group_notice(store::Store& store, std::string_view group_id,
                                                                          protocol::AvvisoDiGruppo avviso,
                                                                          bool outgoing, std::uint64_t now_ms);

}  // namespace qv::client::gruppi
