#pragma once
// Keys for the desktop's own small files, derived from the store key under a label of the
// file's, so that what those files hold means nothing without this PC's store.

#include <string_view>

#include "qv/crypto/secret.hpp"

namespace qv::client {

class Client;

// The same label gives the same key for as long as the store key stands.
SecretKey32 local_file_key(Client& client, std::string_view label);

}  // namespace qv::client
