/*
 * Gathers the rows of a group into people and works out, for each, whether it is the user, whether
 * it can be removed and which labels to put back. group_people compares accounts with the end of
 * my_address, the form that my_group_address builds.
 */
#include "qv/regole/persone/uscita_gruppo.hpp"

#include <algorithm>
#include <map>

namespace qv::regole {

std::string my_group_address(const std::vector<RigaMembro>& rows, std::optional<std::size_t> my_leaf) {
  if (!my_leaf || *my_leaf >= rows.size()) return {};
  const auto& row = rows[*my_leaf];
  if (row.archive || row.account.empty()) return {};
  return "realm:PUBLIC/aci:" + row.account;
}

bool is_my_row(std::size_t row, std::optional<std::size_t> my_leaf) { return my_leaf && *my_leaf == row; }

std::vector<GroupPerson> group_people(const std::vector<RigaMembro>& rows, std::optional<std::size_t> my_leaf,
                                      std::string_view my_address, bool i_am_admin) {
  std::vector<GroupPerson> people;
  std::map<std::string, std::size_t> by_key;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    // The prefix keeps an archive and a person with the same account apart, and a row without an
    // account stands under its own id.
    auto key = (row.archive ? "archivio/" : "persona/") + (row.account.empty() ? row.id : row.account);
    // The next free index is offered with the key; a known key keeps its old one. Accounts a, b, a
    // give rows 0 and 2 to the first person and row 1 to the second.
    auto [it, fresh] = by_key.emplace(std::move(key), people.size());
    if (fresh) people.emplace_back();
    people[it->second].rows.push_back(i);
  }
  for (auto& person : people) {
    bool archive = rows[person.rows.front()].archive;
    // The "/aci:" in the suffix stops account "12" from matching an address that ends in
    // "/aci:112".
    person.is_me = !archive && std::ranges::any_of(person.rows, [&](std::size_t i) {
      return !rows[i].account.empty() && my_address.ends_with("/aci:" + rows[i].account);
    });
    bool holds_my_row = std::ranges::any_of(person.rows, [&](std::size_t i) { return is_my_row(i, my_leaf); });
    if ((i_am_admin || person.is_me) && !archive) {
      for (auto i : person.rows) {
        if (is_my_row(i, my_leaf)) continue;
        if (std::ranges::find(person.labels_to_put_back, rows[i].label) == person.labels_to_put_back.end())
          person.labels_to_put_back.push_back(rows[i].label);
      }
    }
    // holds_my_row also protects the user's own row when my_address is empty and is_me cannot be
    // set.
    person.removable = i_am_admin && !person.is_me && !holds_my_row;
  }
  std::ranges::stable_partition(people, &GroupPerson::is_me);
  return people;
}

}  // namespace qv::regole
