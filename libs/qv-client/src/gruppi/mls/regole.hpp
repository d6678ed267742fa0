#pragma once
// A group's rules, carried as JSON in the rules extension of its group context.

#include "qv/protocol/json.hpp"

namespace qv::client::gruppi::mls {

struct Regole {
  bool aggiungono_solo_amministratori = false;

  bool operator==(const Regole&) const = default;
};

}  // namespace qv::client::gruppi::mls

namespace qv::protocol::json {

template <>
struct Record<client::gruppi::mls::Regole> {
  static constexpr std::string_view expecting = "struct Regole";
  static constexpr auto fields = Fields{
      field("aggiungono_solo_amministratori", &client::gruppi::mls::Regole::aggiungono_solo_amministratori),
  };
};

}  // namespace qv::protocol::json
