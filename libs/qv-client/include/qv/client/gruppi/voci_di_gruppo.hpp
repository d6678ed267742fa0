#pragma once
// The bodies behind the facade's group entries, each run on the client's runtime: the ones that
// take the group operations lock for their whole run (making, renaming, inviting, removing,
// leaving) and the thin ones that shape a control for the group.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/gruppi/buste.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/protocol/gruppi/member_ref.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

// A moved group's destination lets only administrators add people.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::GroupInfo, ClientError>> create_group_body(
    Engine& engine, std::string name, bool aggiungono_solo_amministratori);
// The name is trimmed; the group's pending invitation is answered even when the rename fails later.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::GroupInfo, ClientError>> rename_group(
    Engine& engine, std::string group_id, std::string name);
// The devices left out come as one `error` event.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::GroupInfo, ClientError>> invite_to_group_body(
    Engine& engine, std::string group_id, std::vector<std::string> usernames);
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::GroupInfo, ClientError>> remove_from_group_body(
    Engine& engine, std::string group_id, std::vector<protocol::MemberRef> members);
// The devices of the member with that label put back with fresh leaves.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::GroupInfo, ClientError>> put_member_back_body(
    Engine& engine, std::string group_id, std::string etichetta);
// Told to the members first unless this device cannot speak in the group; the group stays
// when nobody heard it (`uscita_non_annunciata`).
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> leave_group(Engine& engine,
                                                                                 std::string group_id);

// How many of this device's KeyPackages the service holds after publishing `n` more.
[[nodiscard]] boost::asio::awaitable<std::expected<std::uint64_t, ClientError>> publish_key_packages_body(
    Engine& engine, std::uint32_t n);

// A text, or a reply to the message with that uid.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> send_group_text(
    Engine& engine, std::string group_id, std::string text, std::optional<std::string> reply_to);
// An empty list of choices withdraws the vote, an empty emoji the reaction.
[[nodiscard]] boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> vote_in_group(
    Engine& engine, std::string group_id, std::string message_uid, Bytes scelte);
[[nodiscard]] boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> react_in_group(
    Engine& engine, std::string group_id, std::string message_uid, std::string emoji);
// The attachments still waiting are looked at again whatever the deletion's outcome.
[[nodiscard]] boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> delete_group_message_step(
    std::shared_ptr<Engine> engine, std::string group_id, std::string message_uid);

}  // namespace qv::client::gruppi
