#pragma once
// Members' re-entries that wait for this device: each waiting request, once its turn has come,
// is either moved to the user (only the user may judge it) or checked against the tree and the
// person's signed device list and answered with a leaf replacement. Failures the service or the
// store may get over are retried on the re-entry schedule; every other one drops the request.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/chiavi.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/protocol/gruppi/member_ref.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

// A device that re-entered within this long asks again as a second time.
inline constexpr std::uint64_t kSecondaVoltaMs = 604'800'000;

// Less than seven days after `at_ms`; a time ahead of the clock counts as now.
bool within_seven_days(std::uint64_t now_ms, std::uint64_t at_ms);
bool re_entered_lately(const protocol::GroupInfo& group, const Uuid& device, std::uint64_t now_ms);

enum class RequesterDeviceVerdict : std::uint8_t { Recognised, NotRecognised, NoContactList };

// What a background pass waits out until its next run, as against what ends its item.
bool is_background_transient(const ClientError& e);

[[nodiscard]] std::expected<bool, ClientError> any_identity_blocked(Engine& engine,
                                                                    const std::vector<protocol::IdentityAddress>& who);
// The contact's checked chain with its last stored list; none when the address is no contact.
[[nodiscard]] boost::asio::awaitable<std::expected<std::optional<IdentitaProvata>, ClientError>> known_device_lists(
    Engine& engine, protocol::IdentityAddress address);
bool list_confirms_new_device(const IdentitaProvata& peer, const protocol::MemberRef& old_member,
                              const protocol::MemberRef& new_member);
[[nodiscard]] boost::asio::awaitable<std::expected<RequesterDeviceVerdict, ClientError>> verify_requester_device(
    Engine& engine, protocol::MemberRef old_member, protocol::MemberRef new_member);

// `device`: hyphenated lower-case text. A group not stored here is left alone.
[[nodiscard]] std::expected<void, ClientError> forget_device_reentry_requests(Engine& engine,
                                                                              const std::string& group_id,
                                                                              const std::string& device);
// Its retry stopped, then every request of its device gone; a failure is only logged.
[[nodiscard]] boost::asio::awaitable<void> forget_reentry_request(Engine& engine, std::string group_id,
                                                                  protocol::RichiestaRientro request);

// Every due waiting request of every group, one at a time under the group operations lock.
[[nodiscard]] boost::asio::awaitable<void> automatic_reentry_pass(Engine& engine);
// After an incoming envelope of the group: the pass started when one of its requests is due.
void wake_due_reentries(Engine& engine, const std::string& group_id);

}  // namespace qv::client::gruppi
