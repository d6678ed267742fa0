#pragma once
// Stories as a received one-to-one message meets them: a contact's stories, withdrawals and
// views, our other devices' copies, a sibling's stories capability, and the capability this
// device tells its siblings.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/storie.hpp"
#include "qv/client/porte.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

// What a sibling announced, reduced to the stories bit; at most 64 siblings are remembered.
// The caller holds the store lock.
[[nodiscard]] std::expected<bool, ClientError> record_sibling_capacita(store::Store& store, const Uuid& device,
                                                                       std::uint64_t capacita, std::uint64_t now);
std::optional<std::uint64_t> stories_capability_flag(store::Store& store, std::uint64_t now);

}  // namespace qv::client
