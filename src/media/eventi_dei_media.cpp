/*
 * Walks a batch of engine events and drops from the media registry what belonged to messages that
 * are gone. A detachment is looked for first and clears everything; otherwise group deletions are
 * taken one by one, and then the ids gathered from the other events go in a single call.
 */
#include "media/eventi_dei_media.hpp"

#include <algorithm>

#include "media/registro_media.hpp"

namespace qv::desktop {
namespace {

// The search is linear in the ids already held: 7, 3, 7 leaves 7, 3.
void add_once(std::vector<std::int64_t>& ids, std::int64_t id) {
  if (std::ranges::find(ids, id) == ids.end()) ids.push_back(id);
}

}  // namespace

std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>> ids_of_removed_messages(
    std::span<const client::ClientEvent> eventi) {
  std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>> ids;
  for (const auto& e : eventi) {
    if (const auto* c = std::get_if<client::eventi::ConversationStateChanged>(&e)) {
      for (const auto& r : c->hidden_messages) add_once(ids.first, r.id);
      for (const auto id : c->erased_messages) add_once(ids.first, id);
      for (const auto& r : c->hidden_group_messages) add_once(ids.second, r.id);
      for (const auto id : c->erased_group_messages) add_once(ids.second, id);
    } else if (const auto* d = std::get_if<client::eventi::MessageDeleted>(&e); d != nullptr && d->row_id) {
      // A deletion that knows no local row adds nothing.
      add_once(ids.first, *d->row_id);
    }
  }
  return ids;
}

std::vector<GruppoTolto> deleted_group_messages(std::span<const client::ClientEvent> eventi) {
  std::vector<GruppoTolto> tolti;
  for (const auto& e : eventi) {
    if (const auto* d = std::get_if<client::eventi::GroupMessageDeleted>(&e)) tolti.push_back({d->group_id, d->row_id});
  }
  return tolti;
}

void forget_media_of_events(RegistroMedia& registro, std::span<const client::ClientEvent> eventi) {
  // The whole batch is scanned before anything is forgotten, so a detachment counts wherever it
  // stands and makes the other events' own removals needless.
  if (std::ranges::any_of(eventi, [](const auto& e) { return std::holds_alternative<client::eventi::Staccato>(e); })) {
    clear_media_registro(registro);
    return;
  }
  for (const auto& tolto : deleted_group_messages(eventi)) {
    if (tolto.row_id) {
      forget_media_of_chat_message_ids(registro, group_scope(tolto.group_id), {*tolto.row_id});
    } else {
      forget_media_of_group(registro, tolto.group_id);
    }
  }
  const auto [uno_a_uno, di_gruppo] = ids_of_removed_messages(eventi);
  forget_media_of_messages(registro, uno_a_uno, di_gruppo);
}

}  // namespace qv::desktop
