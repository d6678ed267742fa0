#pragma once
// The message row of a send and the decisions around it: writing the outgoing row with what
// it derives from the body, handing a row back to the send worker, marking that a first copy
// left, holding a new message behind the conversation's earlier ones, and the order in which
// devices are served.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/messaggi/righe.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/messaggi/sealed_message.hpp"
#include "qv/protocol/uno_a_uno/envelope.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"

namespace qv::client {

struct Engine;

struct RigaNuova {
  protocol::IdentityAddress peer;
  const protocol::MessageBody& body;
  std::string_view uid;
  const std::optional<protocol::AttachmentRef>& attachment;
  std::string_view state;
  std::span<const std::string> archive_recipients = {};
};
class ClaimedRows;

// Queues `message_queued` and, for a call record, `registro_chiamate_cambiato`, when `events`.
// A row written "in_coda" carries the mark of a row with no copy out, so the send worker finds
// it; `claim` takes a row for its send before the store is let go.
[[nodiscard]] std::expected<std::int64_t, ClientError> write_sending_row(Engine& engine, const RigaNuova& row, bool events,
                                                                       ClaimedRows* claim = nullptr);

// Back to "in_coda" for the send worker: a fresh id when the row moved, none when it did not.
// The send lets go of its claims before the worker starts, which would otherwise find the row
// held and leave it to its first retry.
[[nodiscard]] std::expected<std::optional<std::string>, ClientError> hand_row_to_worker(const std::shared_ptr<Engine>& engine,
                                                                        std::int64_t riga, ClaimedRows& claims);

// Once per send; the row leaves senza_frame only when one is claimed.
void mark_first_copy_out(Engine& engine, bool row_claimed, std::int64_t riga, bool& done);

// The attachment's upload record is still there.
bool upload_record_exists(Engine& engine, std::string_view attachment_id);
// Offline with no direct channel, or the attachment still uploading.
bool hold_for_offline_or_upload(Engine& engine, const std::optional<protocol::AttachmentRef>& attachment);
// An earlier queued row of the conversation that is not only waiting for a running upload, an
// earlier row of it that another send holds, or the worker sending in the same lane now.
bool must_wait_behind_earlier_rows(Engine& engine, std::int64_t riga);
bool row_deleted_during_send(Engine& engine, bool row_claimed, std::int64_t riga);
// Whether the attachment's upload runs in this process now.
bool attachment_uploading(Engine& engine, std::string_view attachment_id);

// The devices whose session still opens get its initial message again with this one.
[[nodiscard]] std::expected<void, ClientError> prepare_initial_messages(Engine& engine, const protocol::IdentityAddress& peer,
                                                          std::span<const Uuid> devices,
                                                          std::map<Uuid, protocol::InitialMessage>& initial,
                                                          std::uint64_t now_ms);
// The same, with the devices first put in sending order: those whose session has no sending chain
// yet come first, the order kept otherwise. Each live session is read once for both.
[[nodiscard]] std::expected<void, ClientError> order_devices_and_prepare_initial_messages(
    Engine& engine, const protocol::IdentityAddress& peer, std::vector<Uuid>& devices,
    std::map<Uuid, protocol::InitialMessage>& initial, std::uint64_t now_ms);

}  // namespace qv::client
