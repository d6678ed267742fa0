/*
 * Edits, reacts to, resends and forwards messages through guarded_entry, which takes two
 * callables: one that checks or normalizes, and one that acts on what the first yielded. The order
 * matters, because the second moves out the strings that the first may still read.
 */
#include "qv/client/facciata/modifiche.hpp"

#include <utility>

#include "comune.hpp"
#include "qv/client/client.hpp"
#include "entrata_custodita.hpp"
#include "qv/client/invio.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

std::expected<void, ClientError> edit(Client& client, std::string_view peer, std::string message_uid,
                                      std::string text) {
  // The check reads text next to the peer name, so text must stay whole until the action moves it.
  return guarded_entry(
      client, [&] { return facciata::nome_normalizzato(peer, {text}); },
      [&](std::string username) {
        return edit_message(engine_of(client), std::move(username), std::move(message_uid), std::move(text));
      });
}

std::expected<void, ClientError> react_blocking(Client& client, std::string_view peer, std::string message_uid,
                                                std::string emoji) {
  return guarded_entry(
      client, [&] { return facciata::nome_normalizzato(peer, {emoji}); },
      [&](std::string username) {
        return react_to_message(engine_of(client), std::move(username), std::move(message_uid), std::move(emoji));
      });
}

std::expected<std::string, ClientError> resend(Client& client, std::int64_t message_id) {
  // A message id brings no name to normalize, so the first callable just yields true to satisfy
  // guarded_entry, and the action ignores it.
  return guarded_entry(
      client, [] { return std::expected<bool, ClientError>{true}; },
      [&](bool) { return resend_message(engine_of(client), message_id); });
}

std::expected<std::string, ClientError> forward_blocking(Client& client, std::string_view to_username, std::string from_peer,
                                                         std::string message_uid) {
  // Only the recipient's name is normalized. from_peer goes on exactly as the caller wrote it, so
  // it must already be in the form that forward_by_uid looks for.
  return guarded_entry(
      client, [&] { return facciata::nome_normalizzato(to_username); },
      [&](std::string username) {
        return forward_by_uid(shared_engine_of(client), std::move(username), std::move(from_peer),
                              std::move(message_uid));
      });
}

std::expected<std::string, ClientError> forward_by_id_blocking(Client& client, std::string_view to_username,
                                                               std::string from_peer, std::int64_t message_id) {
  // Same path as forward_blocking, with the message found by its number instead of its uid;
  // from_peer is again passed on unnormalized.
  return guarded_entry(
      client, [&] { return facciata::nome_normalizzato(to_username); },
      [&](std::string username) {
        return forward_by_id(shared_engine_of(client), std::move(username), std::move(from_peer), message_id);
      });
}

}  // namespace qv::client
