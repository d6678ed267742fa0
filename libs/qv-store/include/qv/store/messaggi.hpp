#pragma once
// Reading single message rows: a one-to-one row is sealed under its counterpart's
// conversation key (found from the row's peer_idx), a group row under its group's key.

#include <cstdint>
#include <optional>
#include <string_view>

#include "qv/protocol/sealed_group_message.hpp"
#include "qv/protocol/sealed_message.hpp"
#include "qv/store/store.hpp"

namespace qv::store {

// None when the row or its key is missing.
Result<std::optional<protocol::SealedMessage>> message_load(Store& store, std::int64_t riga);
Result<std::optional<protocol::SealedGroupMessage>> group_message_load(Store& store, std::int64_t riga,
                                                                      std::string_view group_id);
// Re-seals the record over the group row under the group's key.
Result<void> group_message_store(Store& store, std::int64_t riga, std::string_view group_id,
                                 const protocol::SealedGroupMessage& message);

}  // namespace qv::store
