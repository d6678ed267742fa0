#pragma once
// The labels a group's members go by in its calls. The mesh names members by label, while a
// member's signal, the conversations and the contacts name the account.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::client {
class Client;
}

namespace qv::desktop::chiamate {

// By account address text, as the group's call roster gives them.
using EtichetteDelGruppo = std::map<std::string, std::vector<std::string>>;

// Empty when the engine cannot say.
EtichetteDelGruppo labels_in_group(qv::client::Client& client, std::string_view group_id);
// The label the mesh knows an account by (its first), and the account behind a label; none
// outside the group.
std::optional<std::string> label_of_account(const EtichetteDelGruppo& etichette, std::string_view account);
std::optional<std::string> account_of_label(const EtichetteDelGruppo& etichette, std::string_view label);

}  // namespace qv::desktop::chiamate
