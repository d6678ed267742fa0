#pragma once
// Reading single message rows: a one-to-one row is sealed under its counterpart's
// conversation key (found from the row's peer_idx), a group row under its group's key.

#include <cstdint>
#include <optional>
#include <string_view>

#include "qv/crypto/secret.hpp"
#include "qv/protocol/messaggi/sealed_group_message.hpp"
#include "qv/protocol/messaggi/sealed_message.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

// A message loaded to change its body: the record, the key it opened under and whether its
// row is outgoing.
template <class Message>
struct MessaggioCaricato {
  Message message;
  SecretKey32 key;
  bool outgoing = false;
};

// None when the row or its key is missing; a body that does not open or parse is an error.
[[nodiscard]] Result<std::optional<MessaggioCaricato<protocol::SealedMessage>>> a_vista_message_load(Store& store,
                                                                                      std::int64_t riga);
[[nodiscard]] Result<std::optional<MessaggioCaricato<protocol::SealedGroupMessage>>> a_vista_group_message_load(
    Store& store, std::string_view group_id, std::int64_t riga);
// Seals the record afresh over the row's body.
[[nodiscard]] Result<void> a_vista_message_reseal(Store& store, std::int64_t riga, const Key32& key,
                                    const protocol::SealedMessage& message);
[[nodiscard]] Result<void> a_vista_group_message_reseal(Store& store, std::int64_t riga, const Key32& key,
                                          const protocol::SealedGroupMessage& message);

// The row's references to the blob `vecchio_id` take the blob of `nuovo`: its id, key, digest and
// chunk size; what the message says of the file stays. The row is sealed again under its key,
// inside the caller's transaction or one of its own. InvalidValue when the row, its key or such a
// reference is missing.
[[nodiscard]] Result<void> message_blob_replace(Store& store, std::int64_t riga, std::string_view vecchio_id,
                                                const protocol::AttachmentRef& nuovo);

// None when the row or its key is missing.
[[nodiscard]] Result<std::optional<protocol::SealedMessage>> message_load(Store& store, std::int64_t riga);
[[nodiscard]] Result<std::optional<protocol::SealedGroupMessage>> group_message_load(Store& store, std::int64_t riga,
                                                                      std::string_view group_id);
// Re-seals the record over the group row under the group's key.
[[nodiscard]] Result<void> group_message_store(Store& store, std::int64_t riga, std::string_view group_id,
                                 const protocol::SealedGroupMessage& message);

}  // namespace qv::store
