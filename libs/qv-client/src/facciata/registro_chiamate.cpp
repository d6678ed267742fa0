/*
 * Gives a Client access to the call log, with its pages, removals and unseen marks, by forwarding
 * each call to the Engine overload of the same name.
 */
#include "qv/client/facciata/registro_chiamate.hpp"

#include "qv/client/client.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

std::expected<std::vector<CallLogItem>, ClientError> call_log_page(Client& client, std::uint32_t limite,
                                                                   const std::optional<CallLogCursor>& cursor) {
  // engine_of is what selects the other overload; with client as first argument this would
  // recurse. limite and cursor go on unchecked, so their limits must be enforced there.
  return call_log_page(engine_of(client), limite, cursor);
}

std::expected<bool, ClientError> call_log_remove(Client& client, std::string_view id) {
  return call_log_remove(engine_of(client), id);
}

std::expected<std::uint64_t, ClientError> call_log_clear(Client& client) { return call_log_clear(engine_of(client)); }

std::expected<std::uint64_t, ClientError> call_log_mark_seen(Client& client) {
  return call_log_mark_seen(engine_of(client));
}

std::expected<std::uint64_t, ClientError> call_log_unseen_count(Client& client) {
  return call_log_unseen_count(engine_of(client));
}

std::expected<bool, ClientError> call_log_row_unseen(Client& client, std::int64_t message_id) {
  return call_log_row_unseen(engine_of(client), message_id);
}

}  // namespace qv::client
