#pragma once
// The notices that follow the opening of a view-once message, as they arrive: from the
// recipient of one of ours, or from another of our devices that opened one of theirs. Only the
// views the notice reports change here; telling others of openings is the sending side's.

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

using NoticeOutcome = std::expected<std::optional<ClientEvent>, ClientError>;

// A received `visione`, inside the delivery's transaction.
NoticeOutcome apply_view_notice(store::Store& store, const protocol::IdentityAddress& sender,
                                const protocol::IdentityAddress& own, const protocol::MessageBody::Visione& notice);

// The user opened the peer's view-once message `uid` on another device. When that used the
// last view, the attachment is recorded to be withdrawn from its sender.
NoticeOutcome apply_own_view_opening(store::Store& store, const protocol::IdentityAddress& peer, std::string_view uid,
                                     std::uint8_t rimaste, std::span<const std::string> aperte);

}  // namespace qv::client
