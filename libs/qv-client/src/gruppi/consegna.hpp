#pragma once
// One group payload to every member device: one sealed envelope each, in a random order, what
// the service cannot take now left in the outbox; the size an envelope will have before a commit
// or Welcome is sent; and the delivery that tells the user, in one event, which members it missed.

#include <cstddef>
#include <memory>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "gruppi/buste.hpp"
#include "gruppi/mls/gruppo.hpp"
#include "qv/protocol/gruppi/member_ref.hpp"

namespace qv::client {

struct Engine;

// The sealing and sending of one envelope per member device other than this one, with the
// outbox for what the service does not take now.
class ConsegnaAiMembri {
 public:
  virtual ~ConsegnaAiMembri() = default;
  [[nodiscard]] virtual boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> deliver_group_payload(
      Engine& engine, std::string group_id, Bytes payload, std::vector<protocol::MemberRef> members, std::optional<std::string> uid,
      protocol::GroupMessageKind kind, bool wake) = 0;
};

// The real one: every member device but this one gets its envelope through the sealed sender.
std::shared_ptr<ConsegnaAiMembri> sealed_member_delivery();

[[nodiscard]] boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> deliver_to_members(
    Engine& engine, std::string group_id, Bytes payload, std::vector<protocol::MemberRef> members,
    std::optional<std::string> uid, protocol::GroupMessageKind kind, bool urgente);

// The member steps every group delivery shares, the transitions' included.
void shuffle_members(std::vector<protocol::MemberRef>& members);
// The member's access key, or why the device cannot be reached at all.
[[nodiscard]] std::expected<Key32, std::string> member_access_key(const protocol::MemberRef& m);
// A device given up after an attempt.
std::string attempt_failure_reason(const protocol::MemberRef& m, const ClientError& e);

// Sealed for the first other member device with an identity; none when there is no such device.
[[nodiscard]] std::expected<std::optional<std::size_t>, ClientError> sealed_envelope_length(
    Engine& engine, std::string_view group_id, protocol::GroupMessageKind kind, ByteView payload,
    const gruppi::mls::GroupHandle& group);
// A commit or Welcome above the service's limit fails its change before anything is recorded;
// `label` names it in the error.
[[nodiscard]] std::expected<void, ClientError> check_delivery_size(Engine& engine, std::string_view group_id,
                                                                   protocol::GroupMessageKind kind, ByteView payload,
                                                                   const gruppi::mls::GroupHandle& group,
                                                                   std::string_view label);

// The counts come back without their texts, which went to the user as one error event.
[[nodiscard]] boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> deliver_to_members_reporting(
    Engine& engine, ConsegnaAiMembri& consegna, std::string group_id, Bytes payload,
    std::vector<protocol::MemberRef> members, std::optional<std::string> uid, std::string what, UndeliveredKind report,
    protocol::GroupMessageKind kind, bool wake);

}  // namespace qv::client
