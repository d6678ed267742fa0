#pragma once
// Before a received commit or invitation is applied, the service is asked whether it registered
// that change for the group's epoch: by the commit's digest, and by the delivery token of the
// group's current epoch. A comparison that no readable answer settles does not count as a match.

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "gruppi/mls/gruppo.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/protocol/servizio/esiti.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

enum class EpochComparison : std::uint8_t {
  Proceed,
  // The service registered another change for the epoch.
  Differs,
  // Nobody claimed a change for the epoch.
  Unclaimed,
  // No answer settled it: the change is held and applied when it comes again.
  NotCompared,
};

// What the two answers give; none for an answer that was not had (or, for the token, that the
// zero token got).
EpochComparison fold_comparison(bool with_commit, std::optional<protocol::EsitoConfrontoCommit> commit,
                                std::optional<protocol::EsitoConfrontoToken> token);

// `commit`: the received commit, none for an invitation; `group` stands at the epoch it leaves.
[[nodiscard]] boost::asio::awaitable<EpochComparison> compare_epoch_with_server(Engine& engine, std::string group_id,
                                                                                const mls::GroupHandle& group,
                                                                                std::optional<Bytes> commit);

}  // namespace qv::client::gruppi
