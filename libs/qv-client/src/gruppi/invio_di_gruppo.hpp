#pragma once
// A message of ours into a group: queued while the line is down or earlier rows wait, otherwise
// stored, encrypted once for the group and delivered to every member device, its row's state
// following what happened ("in_coda", "in_invio", then "inviato", "in_coda" or "non_inviato").
// A stored row sent again is refused when someone joined since it was written, so that a new
// member never receives an older message.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/gruppi.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/protocol/gruppi/member_ref.hpp"
#include "qv/protocol/messaggi/allegato.hpp"

namespace qv::client {
struct Engine;
class RinvioDiGruppo;
}

namespace qv::client::gruppi {

inline constexpr std::string_view kEntratoQualcuno = "entrato_qualcuno";

struct MessaggioInUscita {
  std::string group_id;
  std::string text;
  std::optional<protocol::AttachmentRef> attachment;
  std::optional<std::string> reply_to;
  // A stored row sent again: its id and uid.
  std::optional<std::pair<std::int64_t, std::string>> existing;
};

// `queued_out` is set once the message has its row in the store.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> send_group_message(Engine& engine,
                                                                                        MessaggioInUscita message,
                                                                                        bool& queued_out);
[[nodiscard]] std::expected<void, ClientError> queue_group_message(Engine& engine, const MessaggioInUscita& message,
                                                                   bool& queued_out);
// The message's row, written as not sent and sent to nobody.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> write_unsent_group_row(
    Engine& engine, const MessaggioInUscita& message);
// A failure to drive the group's recorded changes is only logged.
[[nodiscard]] boost::asio::awaitable<void> advance_transitions_if_any(Engine& engine, std::string group_id);

// The encrypted message delivered to every member device and the row settled from the counts.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> deliver_and_settle_row(
    Engine& engine, std::string group_id, std::int64_t riga, Bytes message, std::vector<protocol::MemberRef> members,
    std::string uid, std::string what);

}  // namespace qv::client::gruppi
