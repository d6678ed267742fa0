#pragma once
// The JSON of invites, as the long invite form carries it.

#include <string_view>
#include <tuple>

#include "qv/protocol/json/identity.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"
#include "qv/protocol/json/address.hpp"
#include "qv/protocol/json/record.hpp"

namespace qv::protocol::json {

template <>
struct Record<Invite> {
  static constexpr std::string_view expecting = "struct Invite";
  static constexpr auto fields = std::tuple{
      field("address", &Invite::address),
      field("identity", &Invite::identity),
      field("display_name", &Invite::display_name),
      field("username", &Invite::username, defaulted),
      field("expires_at_ms", &Invite::expires_at_ms),
      // Defaulted as well, so that the array form may leave it off the end.
      field("chiave_accesso", &Invite::chiave_accesso, defaulted, omit_empty),
  };
};

}  // namespace qv::protocol::json
