#pragma once
// A local group as the group list shows it, its people, and the lookup of a group by the id
// text the interface passed.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "qv/protocol/gruppi/member_ref.hpp"
#include "qv/regole/persone/uscita_gruppo.hpp"
#include "qv/varco/viste_gruppi.hpp"

namespace qv::client {
class ClientError;
}
namespace qv::protocol {
struct GroupInfo;
}

namespace qv::varco {

inline constexpr std::string_view kIdGruppoNonValido = "l'identificatore del gruppo non e' valido";

// 1 to 128 hexadecimal digits, either case.
bool is_group_id_text(std::string_view id);

// The member rows the exit rules read, one per member in order, and the people they make of them.
struct PersoneDelGruppo {
  std::vector<regole::RigaMembro> righe;
  std::vector<regole::GroupPerson> persone;
};
PersoneDelGruppo group_persons(const protocol::GroupInfo& gruppo);
// Every member record of the person one of whose members carries the label, when the user may
// remove that person.
[[nodiscard]] std::expected<std::vector<protocol::MemberRef>, client::ClientError> person_to_remove(
    const protocol::GroupInfo& gruppo, std::string_view label);

// The label first, then the person's other labels waiting to be put back, when the label is
// one of them.
[[nodiscard]] std::expected<std::vector<std::string>, client::ClientError> labels_to_put_back(
    const protocol::GroupInfo& gruppo, std::string_view label);

GroupListItem group_view(const protocol::GroupInfo& gruppo);

// 1 to 128 hexadecimal digits, then the first listed group with exactly that id.
std::expected<protocol::GroupInfo, Guaio> group_by_id(
    const std::expected<std::vector<protocol::GroupInfo>, client::ClientError>& elencati, std::string_view id);

}  // namespace qv::varco
