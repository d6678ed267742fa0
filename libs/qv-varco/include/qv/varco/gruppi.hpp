#pragma once
// A local group as the group list shows it, and the lookup of a group by the id text the
// interface passed.

#include <expected>
#include <string_view>
#include <vector>

#include "qv/varco/viste_gruppi.hpp"

namespace qv::client {
class ClientError;
}
namespace qv::protocol {
struct GroupInfo;
}

namespace qv::varco {

inline constexpr std::string_view kIdGruppoNonValido = "l'identificatore del gruppo non e' valido";

GroupListItem group_view(const protocol::GroupInfo& gruppo);

// 1 to 128 hexadecimal digits, then the first listed group with exactly that id.
std::expected<protocol::GroupInfo, Guaio> group_by_id(
    const std::expected<std::vector<protocol::GroupInfo>, client::ClientError>& elencati, std::string_view id);

}  // namespace qv::varco
