#pragma once
// The events of stored messages reach the interface once: a received message is marked as owed
// in the commit that stores it, and the mark goes once its event is queued. A run that stopped
// in between leaves the mark, and the next start queues the event from the stored row.
// One-to-one and group messages alike.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/eventi/eventi.hpp"
#include "qv/store/base/store.hpp"
#include "qv/store/messaggi/arrivi_da_annunciare.hpp"

namespace qv::client {

struct Engine;

// A delivery's events once its commit stands; the messages they announce are then no longer
// owed to the interface.
void queue_delivery_events(Engine& engine, std::vector<ClientEvent> events);
// In one commit that does not wait for the disk: a mark that a power cut brings back only
// announces its message once more.
void clear_announced_marks(Engine& engine, const std::vector<store::ArrivoDaAnnunciare>& arrivi);

// The event of a received group message as its row holds it, made so by the intake right after
// the insert and by a later start for a message whose event a stopped run never queued. None
// for a row that is gone, deleted or our own.
[[nodiscard]] std::expected<std::optional<eventi::GroupMessage>, ClientError> received_group_message_event(
    store::Store& store, const std::string& group_id, std::int64_t riga);

}  // namespace qv::client
