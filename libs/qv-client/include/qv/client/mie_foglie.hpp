#pragma once
// This device's leaf in each of its groups, as a backup names it: a restored device, which has
// lost the MLS state, asks the members to replace the leaf that holds this key.

#include <map>
#include <string>

#include "qv/client/errore/client_error.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

// Group id to the hex of this device's leaf signature key, for each group whose MLS state this
// device holds; empty when it holds no MLS state.
[[nodiscard]] Result<std::map<std::string, std::string>> own_leaf_keys(store::Store& store);

}  // namespace qv::client
