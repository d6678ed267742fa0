#pragma once
// Every group message that reaches this device: an invitation (Welcome), a commit or an
// application message. A commit or invitation that the service did not register for its epoch
// is held back or dropped; what is applied lands in one store transaction. Two processes on one
// store may meet the same envelope: the one that finds the other's change answers `Retry`, and
// its repeated attempt takes a failure to apply as the other's work.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/gruppi.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/uno_a_uno/sealed.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

enum class GroupEnvelopeOutcome : std::uint8_t { Done, Retry };

// The group's messages come from an epoch ahead of this device's.
struct GroupBehindReport {
  std::string group_id;
  std::uint64_t our_epoch = 0;
  std::uint64_t message_epoch = 0;

  bool operator==(const GroupBehindReport&) const = default;
};

// Attempts on one envelope before the change of another process counts as a failure.
inline constexpr int kGroupEnvelopeAttempts = 4;

[[nodiscard]] boost::asio::awaitable<std::expected<GroupEnvelopeOutcome, ClientError>> process_group_envelope(
    Engine& engine, std::string group_id, std::string payload, protocol::GroupMessageKind kind, bool repeat,
    std::optional<GroupBehindReport>& behind);

}  // namespace qv::client::gruppi
