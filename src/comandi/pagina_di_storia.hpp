#pragma once
// What the history pages of a chat and of a group share: the cursor, the rows the sweep has not
// collected yet, when an attachment loads without being asked, and the rows as the history
// shows them, which the events that carry a row show the same way.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "qv/client/client.hpp"
#include "qv/client/facciata/messaggi_di_gruppo.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/varco/viste_messaggi.hpp"

namespace qv::desktop {

namespace guscio {
class Guscio;
}
struct RegistroMedia;
class Protezione;

inline constexpr std::uint64_t kPaginaPredefinita = 500;

// Strictly before (`before_at_ms`, `before_id`) when the id is 1 or more; otherwise the newest
// page, whatever the time says.
template <class Cursore>
std::optional<Cursore> page_cursor(std::uint64_t before_at_ms, std::int64_t before_id) {
  if (before_id < 1) return std::nullopt;
  return Cursore{static_cast<std::int64_t>(std::min<std::uint64_t>(before_at_ms, std::numeric_limits<std::int64_t>::max())),
                 before_id};
}

// The store keeps an expired row until the sweep; it is not shown.
bool expired_row(std::optional<std::int64_t> expires_at, std::uint64_t now_ms);

// A served attachment of at most 8 MiB that we sent, or that someone we trust did.
bool loads_by_itself(const varco::AllegatoView& vista, const std::optional<protocol::AttachmentRef>& allegato,
                     bool fidato);

// Where rows are shown: the registry that serves their media to the webview, the guard that
// keeps protected media out of captures, the window it switches and the time that expires rows.
struct VetrinaDellaStoria {
  RegistroMedia& registro;
  Protezione& protezione;
  guscio::Guscio* finestre;
  std::uint64_t adesso_ms;
};

// The rows in the order given, expired ones left out, each with the handles under which the
// registry serves its media or lets it be saved.
std::vector<varco::MessageView> history_page_views(qv::client::Client& client, const VetrinaDellaStoria& vetrina,
                                                   std::string_view peer, std::vector<store::StoredMessage> righe);
std::vector<varco::MessageView> group_history_page_views(qv::client::Client& client, const VetrinaDellaStoria& vetrina,
                                                         std::string_view group_id, std::vector<client::GroupMessageRow> righe);

}  // namespace qv::desktop
