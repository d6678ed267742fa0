#pragma once
// The lists of people as the list commands show them: without members under discretion, and as
// the reply's JSON.

#include <expected>
#include <string_view>
#include <vector>

#include "qv/protocol/json/value.hpp"
#include "qv/varco/guaio.hpp"
#include "viste/liste.hpp"

namespace qv::desktop {

class Nucleo;

inline constexpr std::string_view kListeNonControllate =
    "le liste non sono salvate: non si legge se la chat di un membro e' nascosta o chiusa";

// Members in the order id, nome, membri.
protocol::json::Value liste_json(const std::vector<Lista>& liste);

// For showing: a member whose chat is hidden or locked, or whose discretion does not read, is
// left out; the log tells how many did not read.
std::vector<Lista> without_discreet_members(Nucleo& nucleo, std::vector<Lista> liste);

// For storing: members under discretion leave the lists. While a member of these lists or of
// the stored ones does not read, the write fails: the interface was shown the lists without that
// member, and what it writes back would drop them without a word.
std::expected<std::vector<Lista>, varco::Guaio> without_discreet_members_to_store(Nucleo& nucleo,
                                                                                  std::vector<Lista> liste,
                                                                                  const std::vector<Lista>& salvate);

}  // namespace qv::desktop
