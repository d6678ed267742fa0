#include "qv/client/facciata/modifiche.hpp"

#include <utility>

#include "comune.hpp"
#include "qv/client/client.hpp"
#include "qv/client/invio/operazioni.hpp"
#include "qv/client/invio/rimando.hpp"

namespace qv::client {

std::expected<void, ClientError> edit(Client& client, std::string_view peer, std::string message_uid,
                                      std::string text) {
  return guarded_entry(
      client, [&] { return facciata::nome_normalizzato(peer); },
      [&](std::string username) {
        return edit_message(client.engine(), std::move(username), std::move(message_uid), std::move(text));
      });
}

std::expected<void, ClientError> react(Client& client, std::string_view peer, std::string message_uid,
                                       std::string emoji) {
  return guarded_entry(
      client, [&] { return facciata::nome_normalizzato(peer); },
      [&](std::string username) {
        return react_to_message(client.engine(), std::move(username), std::move(message_uid), std::move(emoji));
      });
}

std::expected<std::string, ClientError> resend(Client& client, std::int64_t message_id) {
  return guarded_entry(
      client, [] { return std::expected<bool, ClientError>{true}; },
      [&](bool) { return resend_message(client.engine(), message_id); });
}

}  // namespace qv::client
