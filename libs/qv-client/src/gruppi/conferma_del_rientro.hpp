#pragma once
// A Welcome that readmits this device is confirmed by a renewal of its own leaf that the service
// accepts as the group's next epoch: the acceptance shows the Welcome matched the group the
// service holds, and the commit tells the members this device is back.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "gruppi/mls/gruppo.hpp"
#include "gruppi/stato_mls.hpp"

namespace qv::client::gruppi {

// `flagged`: the members whose leaf failed the Welcome's check, none on a later retry.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> confirm_re_entry(
    std::optional<std::vector<Uuid>> flagged, Engine& engine, MlsParticipant& participant,
    const mls::GroupHandle& group, std::string group_id, Key32 token, Bytes commit, std::uint64_t reentry_epoch);

// The group's recorded transitions driven, then a re-entry of this device still to be confirmed
// tried again. A 403, a 409 naming an older epoch, or the third 409 at one epoch gives the old
// state up, and the group waits to be re-entered. With `after_refusal`, not while the service
// refused it at the group's epoch. Failures are logged: the next change or round tries again.
[[nodiscard]] boost::asio::awaitable<void> confirm_reentry(Engine& engine, std::string group_id, bool after_refusal);

}  // namespace qv::client::gruppi
