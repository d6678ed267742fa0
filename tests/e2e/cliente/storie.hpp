#pragma once
// The driver's stories commands: a story of ours owed to a contact's devices (nothing publishes
// one in this program, so the test seeds it), what was received and what we keep of our own, and
// blocking a contact.

#include <expected>
#include <functional>
#include <map>
#include <string>

#include "qv/client/errore/client_error.hpp"

namespace qv::client {
class Client;
}

namespace qv::e2e {

using Esito = std::expected<std::string, client::ClientError>;
using Azione = std::function<Esito(client::Client&, std::string)>;

void add_stories_commands(std::map<std::string, Azione, std::less<>>& tabella);

}  // namespace qv::e2e
