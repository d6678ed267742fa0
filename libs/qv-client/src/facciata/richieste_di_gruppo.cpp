/*
 * Accepts or refuses a pending group request, or blocks whoever sent the invitation, by running
 * the matching gruppi coroutine on the client's runtime and blocking the calling thread until it
 * ends.
 */
#include "qv/client/facciata/richieste_di_gruppo.hpp"

#include "qv/client/client.hpp"
#include "qv/client/gruppi.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

std::expected<bool, ClientError> accept_group_request(Client& client, std::string_view group_id) {
  // The id is copied into a string, so the coroutine does not hold the caller's view.
  return esecuzione::block_on(client.runtime(), gruppi::accept_pending_group(engine_of(client), std::string(group_id)));
}

std::expected<bool, ClientError> refuse_group_request(Client& client, std::string_view group_id) {
  return esecuzione::block_on(client.runtime(), gruppi::refuse_group_request(engine_of(client), std::string(group_id)));
}

std::expected<std::string, ClientError> block_group_inviter(Client& client, std::string_view group_id) {
  return esecuzione::block_on(client.runtime(), gruppi::block_group_inviter(engine_of(client), std::string(group_id)));
}

}  // namespace qv::client
