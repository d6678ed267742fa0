#pragma once
// An envelope is known by the digest of its ratchet message alone, so the same message brought
// by the service, a resend or a direct channel is one envelope; the write step tests the digest
// again inside the delivery's transaction and runs the one-to-one processing there.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "qv/client/ricezione/elaborazione.hpp"
#include "qv/crypto/hash.hpp"

namespace qv::client {

struct ImprontaDellaBusta {
  Digest32 digest{};
  // 64 lower-case hex digits.
  std::string text;
};

ImprontaDellaBusta envelope_digest(const protocol::RatchetMessage& message);

// What the work after the commit acts on.
struct OpenedContent {
  std::optional<protocol::TestaNelMessaggio> chain_head;
  std::vector<ClientEvent> events;
  std::optional<GossipNotice> gossip;
  std::shared_ptr<const FollowUpAction> follow_up;
  bool announce_own_name = false;
  std::optional<Uuid> passa_dal_server_reply;
};

// With the store mutex held, inside the caller's BEGIN IMMEDIATE transaction; the caller rolls
// back on a failure.
[[nodiscard]] std::expected<OpenedContent, ClientError> busta_vista_step(Engine& engine, store::Store& store,
                                                           const DeliveryContext& context);

}  // namespace qv::client
