#pragma once
// One group payload to every member device: the size an envelope will have before a commit or
// Welcome is sent, and the delivery that tells the user, in one event, which members it missed.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/gruppi/buste.hpp"
#include "qv/client/gruppi/mls/gruppo.hpp"
#include "qv/protocol/gruppi/member_ref.hpp"

namespace qv::client {

struct Engine;

// The sealing and sending of one envelope per member device other than this one, with the
// outbox for what the service does not take now.
class ConsegnaAiMembri {
 public:
  virtual ~ConsegnaAiMembri() = default;
  [[nodiscard]] virtual boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> deliver_group_payload(
      std::string group_id, Bytes payload, std::vector<protocol::MemberRef> members, std::optional<std::string> uid,
      protocol::GroupMessageKind kind, bool wake) = 0;
};

// Sealed for the first other member device with an identity; none when there is no such device.
[[nodiscard]] std::expected<std::optional<std::size_t>, ClientError> sealed_envelope_length(
    Engine& engine, std::string_view group_id, protocol::GroupMessageKind kind, ByteView payload,
    const gruppi::mls::GroupHandle& group);

// The counts come back without their texts, which went to the user as one error event.
[[nodiscard]] boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> deliver_to_members_reporting(
    Engine& engine, ConsegnaAiMembri& consegna, std::string group_id, Bytes payload,
    std::vector<protocol::MemberRef> members, std::optional<std::string> uid, std::string what, UndeliveredKind report,
    protocol::GroupMessageKind kind, bool wake);

}  // namespace qv::client
