#pragma once
// What the engine's events take away from the media registry.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "qv/client/eventi/eventi.hpp"

namespace qv::desktop {

struct RegistroMedia;

// The one-to-one and group ids of the rows the events hid, erased or deleted, each once in
// the order first met.
std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>> ids_of_removed_messages(
    std::span<const client::ClientEvent> eventi);

// A group message deleted: its group, and its local row when the event knows it.
struct GruppoTolto {
  std::string group_id;
  std::optional<std::int64_t> row_id;
  bool operator==(const GruppoTolto&) const = default;
};

// One per group deletion, in the events' order, repeats kept.
std::vector<GruppoTolto> deleted_group_messages(std::span<const client::ClientEvent> eventi);

// The items of removed messages go (a group deletion that names no row takes its group's
// message media); a detachment empties the registry.
void forget_media_of_events(RegistroMedia& registro, std::span<const client::ClientEvent> eventi);

}  // namespace qv::desktop
