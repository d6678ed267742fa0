/*
 * Reads group messages for display and sends texts, replies, reactions, votes, polls and deletions
 * to a group. Reads copy the rows out under the store lock, release it, and then pass them through
 * explain_stuck_rows, which settles the reason shown for messages that never left. Writes go
 * through guarded_entry: the first stage checks the group id and texts, and the second moves the
 * arguments into the group operation.
 */
#include "qv/client/facciata/messaggi_di_gruppo.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "comune.hpp"
#include "errore/esiti.hpp"
#include "qv/client/client.hpp"
#include "entrata_custodita.hpp"
#include "qv/client/gruppi.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {
namespace {


// Drops the value of a successful result and keeps the error, for operations whose result the
// callers here do not need.
template <class T>
Result<void> nothing(std::expected<T, ClientError> done) {
  if (!done) return std::unexpected(done.error());
  return {};
}

// Stuck means ours, not deleted, and still in exactly this stored state; the text must match what
// the store writes.
bool is_stuck(const GroupMessageRow& r) {
  return r.row.outgoing && !r.record.deleted && r.row.state == "non_inviato";
}

// Why an own message never left is told only while it is still stuck, and as being outside the
// group once we are.
void explain_stuck_rows(Engine& engine, std::string_view group_id, std::span<GroupMessageRow> rows) {
  // The group is asked about only if at least one row is stuck, since the && stops at the first
  // false. One answer then serves the whole page.
  const bool outside = std::any_of(rows.begin(), rows.end(), is_stuck) && gruppi::group_left_here(engine, group_id);
  for (auto& r : rows) {
    // Three outcomes: a row that is not stuck loses its reason, a stuck one outside the group gets
    // the fixed reason, and a stuck one inside keeps what was stored. So in a page with one
    // delivered and one stuck row, after we have left, the first ends with no reason and the
    // second with kFuoriDalGruppo.
    if (!is_stuck(r)) {
      r.record.perche_non_partito.reset();
    } else if (outside) {
      r.record.perche_non_partito = std::string(kFuoriDalGruppo);
    }
  }
}

}  // namespace

std::expected<std::vector<GroupMessageRow>, ClientError> group_messages_page(Client& client,
                                                                            std::string_view group_id,
                                                                            std::optional<store::GroupCursor> cursor,
                                                                            std::uint32_t limit) {
  auto& engine = engine_of(client);
  std::vector<GroupMessageRow> rows;
  {
    // The lock is confined to this block, so it is already released when explain_stuck_rows goes
    // back to the engine to ask about the group.
    auto store = engine.store.lock();
    auto read = facciata::mappato(
        store::group_message_rows_before<CodiceDelMessaggioDiGruppo>(*store, group_id, cursor, limit));
    if (!read) return std::unexpected(read.error());
    rows = std::move(*read);
  }
  explain_stuck_rows(engine, group_id, rows);
  return rows;
}

std::expected<std::optional<GroupMessageRow>, ClientError> group_message_row(Client& client, std::string_view group_id,
                                                                            std::int64_t riga) {
  auto& engine = engine_of(client);
  std::optional<GroupMessageRow> row;
  {
    auto store = engine.store.lock();
    auto read = facciata::mappato(store::group_message_get<CodiceDelMessaggioDiGruppo>(*store, group_id, riga));
    if (!read) return std::unexpected(read.error());
    row = std::move(*read);
  }
  // A span of one row applies the same rule as a full page, so both reads tell the same story. A
  // row that was not found is returned as an empty optional, not as an error.
  if (row) explain_stuck_rows(engine, group_id, std::span(&*row, 1));
  return row;
}

std::expected<void, ClientError> send_to_group_blocking(Client& client, std::string_view group_id, std::string body) {
  // The check reads body before the second stage moves it; the other sends below rely on the same
  // order.
  return guarded_entry(
      client, [&] { return facciata::gruppo_con_testi(group_id, {body}); },
      [&](std::string id) {
        return gruppi::send_text_to_group(engine_of(client), std::move(id), std::move(body), std::nullopt);
      });
}

std::expected<void, ClientError> reply_to_group_blocking(Client& client, std::string_view group_id, std::string body,
                                                         std::string reply_to) {
  return guarded_entry(
      client, [&] { return facciata::gruppo_con_testi(group_id, {body, reply_to}); },
      [&](std::string id) {
        // Same operation as a plain text, with the uid of the answered message in place of
        // nullopt.
        return gruppi::send_text_to_group(engine_of(client), std::move(id), std::move(body), std::move(reply_to));
      });
}

std::expected<void, ClientError> react_in_group_blocking(Client& client, std::string_view group_id, std::string message_uid,
                                                         std::string emoji) {
  return nothing(guarded_entry(
      client, [&] { return facciata::gruppo_con_testi(group_id, {message_uid, emoji}); },
      [&](std::string id) {
        return gruppi::react_in_group(engine_of(client), std::move(id), std::move(message_uid), std::move(emoji));
      }));
}

std::expected<void, ClientError> vote_blocking(Client& client, std::string_view group_id, std::string message_uid,
                                               Bytes scelte) {
  // Only the message uid goes through the text check; the choices are raw bytes and are handed on
  // as they are.
  return nothing(guarded_entry(
      client, [&] { return facciata::gruppo_con_testi(group_id, {message_uid}); },
      [&](std::string id) {
        return gruppi::vote_in_group(engine_of(client), std::move(id), std::move(message_uid), std::move(scelte));
      }));
}

std::expected<void, ClientError> send_poll_blocking(Client& client, std::string_view group_id, std::string question,
                                                    std::vector<std::string> options, bool multiple) {
  return guarded_entry(
      client,
      [&]() -> std::expected<std::string, ClientError> {
        // The options are checked one by one before the group id and the question, and the first
        // that is not valid UTF-8 stops the poll before anything is sent.
        for (const auto& o : options) {
          if (auto readable = check_utf8(o); !readable) return std::unexpected(readable.error());
        }
        return facciata::gruppo_con_testi(group_id, {question});
      },
      [&](std::string id) {
        return gruppi::send_poll(engine_of(client), std::move(id), std::move(question), std::move(options), multiple);
      });
}

std::expected<void, ClientError> delete_group_message_blocking(Client& client, std::string_view group_id,
                                                               std::string message_uid) {
  return nothing(guarded_entry(
      client, [&] { return facciata::gruppo_con_testi(group_id, {message_uid}); },
      [&](std::string id) {
        // The deletion takes the shared engine, while the other operations here are given a plain
        // reference.
        return gruppi::delete_group_message_step(shared_engine_of(client), std::move(id), std::move(message_uid));
      }));
}

}  // namespace qv::client
