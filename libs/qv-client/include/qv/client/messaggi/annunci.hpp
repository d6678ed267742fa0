#pragma once
// The events of stored messages reach the interface: a received message's row is marked as
// owed by the insert that stores it, and the mark goes after its event is queued. A run that stopped in
// between leaves the mark, and the next start queues the event from the stored row. One-to-one
// and group messages alike.

#include <vector>

#include "qv/client/eventi/eventi.hpp"
#include "qv/store/base/store.hpp"
#include "qv/store/messaggi/arrivi_da_annunciare.hpp"

namespace qv::client {

struct Engine;

// Inside the commit that stores a received message, its row marked as owed: drops the marks of
// the messages announced since the last such commit. A stop before that commit leaves those
// marks, which only announce their messages once more.
[[nodiscard]] store::Result<void> drop_announced_marks(Engine& engine, store::Store& store);
// A delivery's events once its commit stands; the messages they announce are then no longer
// owed to the interface.
void queue_delivery_events(Engine& engine, std::vector<ClientEvent> events);
// Marks whose messages need no announcing any more, dropped as those of announced messages are.
void note_announced(Engine& engine, std::vector<store::ArrivoDaAnnunciare> arrivi);
// At the close: the marks of what was announced go in one commit.
void clear_announced_marks(Engine& engine);

}  // namespace qv::client
