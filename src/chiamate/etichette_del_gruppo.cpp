/*
 * Reads a group's call roster into a map and searches that map both ways, account to label and
 * label to account.
 */
#include "chiamate/etichette_del_gruppo.hpp"

#include <algorithm>
#include <utility>

#include "qv/client/facciata/media_di_gruppo.hpp"

namespace qv::desktop::chiamate {

EtichetteDelGruppo labels_in_group(qv::client::Client& client, std::string_view group_id) {
  auto rosa = qv::client::group_call_roster(client, group_id);
  if (!rosa) return {};
  return std::move(rosa->labels_by_account);
}

std::optional<std::string> label_of_account(const EtichetteDelGruppo& etichette, std::string_view account) {
  const auto found = etichette.find(std::string(account));
  // An account with no labels counts as unknown, since front() needs a non-empty list.
  if (found == etichette.end() || found->second.empty()) return std::nullopt;
  return found->second.front();
}

std::optional<std::string> account_of_label(const EtichetteDelGruppo& etichette, std::string_view label) {
  for (const auto& [account, labels] : etichette) {
    // A later label matches as well as the first; a label held twice gives the first account in
    // map order.
    if (std::ranges::find(labels, label) != labels.end()) return account;
  }
  return std::nullopt;
}

}  // namespace qv::desktop::chiamate
