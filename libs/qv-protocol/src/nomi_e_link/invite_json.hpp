#pragma once
// The JSON inside the long invite and group-link forms.

#include <optional>
#include <string>

#include "qv/crypto/bytes.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"
#include "qv/protocol/nomi_e_link/link_gruppo.hpp"

namespace qv::protocol::detail {

std::string write_invite_json(const Invite& invite);
std::string write_group_link_json(const GroupLink& link);

// The members of a long group link as they are written, in the order of their names.
struct GroupLinkJson {
  std::string gettone;
  std::string gruppo;
  std::string invito;
  std::string nome;
};
// Nothing when the bytes are not one JSON object with the four members, each a string.
std::optional<GroupLinkJson> read_group_link_json(ByteView json);

}  // namespace qv::protocol::detail

namespace qv::protocol::json {

template <>
struct Record<protocol::detail::GroupLinkJson> {
  static constexpr std::string_view expecting = "struct GroupLinkJson";
  static constexpr auto fields = Fields{
      field("gettone", &protocol::detail::GroupLinkJson::gettone),
      field("gruppo", &protocol::detail::GroupLinkJson::gruppo),
      field("invito", &protocol::detail::GroupLinkJson::invito),
      field("nome", &protocol::detail::GroupLinkJson::nome),
  };
};

}  // namespace qv::protocol::json
