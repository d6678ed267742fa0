#pragma once
// A group as one of its envelopes names it.

#include <compare>
#include <cstdint>
#include <string>

namespace qv::client::gruppi {

// The epoch is the one the envelope's message came from: 0 for an invitation, which names none
// in clear, and for a payload that does not read.
struct GroupRef {
  std::string group_id;
  std::uint64_t epoch = 0;

  auto operator<=>(const GroupRef&) const = default;
};

}  // namespace qv::client::gruppi
