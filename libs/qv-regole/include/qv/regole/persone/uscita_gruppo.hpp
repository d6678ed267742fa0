#pragma once
// A group's member entries folded into people: one per person or archive, the user first.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::regole {

struct RigaMembro {
  std::string id;      // the member device, a hyphenated UUID
  std::string label;
  std::string account; // the member's ACI, possibly empty
  bool archive = false;
};

struct GroupPerson {
  std::vector<std::size_t> rows;
  std::vector<std::string> labels_to_put_back;
  bool is_me = false;
  bool removable = false;
  bool operator==(const GroupPerson&) const = default;
};

// "realm:PUBLIC/aci:" and the account of the row at my leaf; empty when it has none.
std::string my_group_address(const std::vector<RigaMembro>& rows, std::optional<std::size_t> my_leaf);
bool is_my_row(std::size_t row, std::optional<std::size_t> my_leaf);
std::vector<GroupPerson> group_people(const std::vector<RigaMembro>& rows, std::optional<std::size_t> my_leaf,
                                      std::string_view my_address, bool i_am_admin);

}  // namespace qv::regole
