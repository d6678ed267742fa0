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

#include "qv/client/errore/client_error.hpp"
#include "qv/client/gruppi/riferimento_al_gruppo.hpp"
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

GroupRef group_ref_of(const protocol::Gruppo& envelope);

// An envelope of the group was given up unread: the service was told to drop it.
void mark_group_unreadable(Engine& engine, GroupRef group);

// Attempts on one envelope before the change of another process counts as a failure.
inline constexpr int kGroupEnvelopeAttempts = 4;

[[nodiscard]] boost::asio::awaitable<std::expected<GroupEnvelopeOutcome, ClientError>> process_group_envelope(
    Engine& engine, std::string group_id, std::string payload, protocol::GroupMessageKind kind, bool repeat,
    std::optional<GroupBehindReport>& behind);

// The envelope as the frame handler takes it: repeated while it answers `Retry`, a group found
// behind remembered and told. Done or an error that leaves the delivery with the service.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> take_group_envelope(Engine& engine,
                                                                                          protocol::Gruppo envelope);

}  // namespace qv::client::gruppi
