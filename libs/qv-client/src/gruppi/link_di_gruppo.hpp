#pragma once
// A group's link as its record keeps it: the token and its expiry, the entries of the last hour
// and the requests put off, dropped where this device no longer administers the group. These
// write the stored record directly, since the ordinary save keeps the stored link fields; each
// reads, changes and writes under one hold of the store mutex, and a record that does not parse
// counts as absent. Also the link text made for a group, and a pasted link read back.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/gruppi.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/protocol/nomi_e_link/link_gruppo.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

// A new token, valid for 14 days; an unknown group is refused.
[[nodiscard]] std::expected<std::pair<std::string, std::uint64_t>, ClientError> renew_link_token(
    Engine& engine, std::string_view group_id, std::uint64_t now_ms);
// The stored expiry, set to 14 days from now when there is none; a group not stored gets the
// 14 days and nothing is stored.
[[nodiscard]] std::expected<std::uint64_t, ClientError> ensure_link_scade_ms(Engine& engine, std::string_view group_id,
                                                                             std::uint64_t now_ms);
// Whether this device administers the group, by the rights its MLS group holds; when it does
// not, the link and its lists go, and a dropped token is told as `group_link_ritirato`.
[[nodiscard]] std::expected<bool, ClientError> ritira_link_gruppo(Engine& engine, std::string_view group_id);
// The token, its expiry and the link's lists go; when the link was withdrawn or closed stays.
[[nodiscard]] std::expected<void, ClientError> drop_group_link(Engine& engine, std::string_view group_id);
// The record as stored; none when the group is not stored.
[[nodiscard]] std::expected<std::optional<protocol::GroupInfo>, ClientError> record_link_ingresso(
    Engine& engine, std::string_view group_id, std::string_view chi, std::uint64_t now_ms);
[[nodiscard]] std::expected<std::optional<protocol::GroupInfo>, ClientError> prune_link_ingressi(
    Engine& engine, std::string_view group_id, std::uint64_t now_ms);

struct RichiestaDaRimandare {
  std::string etichetta;
  protocol::IdentityAddress address;
  std::uint64_t arrivata_ms = 0;
};
// `accepted` tells whether the request is in the list now.
[[nodiscard]] std::expected<std::optional<protocol::GroupInfo>, ClientError> record_richiesta_rimandata(
    Engine& engine, std::string_view group_id, const RichiestaDaRimandare& request, bool& accepted);

// A removed person coming back with the token of the link closed on the removal is told as
// `group_rientro_rifiutato`; any other token says nothing.
void notice_refused_reentry(Engine& engine, std::string_view group_id, std::string_view group_name,
                            const std::optional<std::string>& link_gettone_chiuso, std::string_view presented,
                            const std::vector<std::string>& rimossi, std::string_view label,
                            const protocol::IdentityAddress& address);

}  // namespace qv::client::gruppi
