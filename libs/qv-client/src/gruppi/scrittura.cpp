/*
 * Keeps a table of who is typing, keyed by group and member label, and turns notices and messages
 * into events for the interface. A start notice adds an entry and a stop notice removes it; a
 * message removes it too, but yields an event only if the entry is recent. Entries hold this
 * device's time of receipt, not the sender's.
 */
#include "gruppi/scrittura.hpp"

#include <cstdint>

#include "qv/client/engine.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/account/passa_dal_server.hpp"

namespace qv::client::gruppi {

std::expected<std::optional<eventi::GroupTyping>, ClientError> typing_notice_received(
    Engine& engine, store::Store& store, std::string_view group_id, const protocol::MemberRef& sender,
    std::string_view label, std::uint64_t quando_ms, bool attiva) {
  using Out = std::optional<eventi::GroupTyping>;
  const auto now = engine.orologio->unix_ms();
  if (sender.role == protocol::MemberRole::Archive) return Out{};
  // An unreadable identity only means no notice is recognised as our own.
  if (auto own = store::identity_load(store); own && own->address == sender.address) return Out{};
  // An account that shows nobody its own typing sees nobody's (an unreadable setting counts as on).
  if (!store::get_mostra_quando_scrivo(store).value_or(true)) return Out{};
  auto group = load_group_info(store, group_id, now);
  if (!group) return std::unexpected(group.error());
  // A group that is still a request shows no typing.
  if (group->richiesta_da) return Out{};
  // The sum stops at the maximum instead of wrapping, which would make a far-future date look
  // stale. A notice dated 1,000 passes until 31,000 and is dropped at 31,001.
  const auto fresh_until =
      quando_ms > UINT64_MAX - kTypingNoticeMaxAgeMs ? UINT64_MAX : quando_ms + kTypingNoticeMaxAgeMs;
  if (fresh_until < now) return Out{};
  {
    auto table = engine.gruppi.typing.lock();
    auto key = std::pair{std::string(group_id), std::string(label)};
    if (attiva) {
      (*table)[std::move(key)] = now;
    } else {
      table->erase(key);
    }
  }
  return Out(eventi::GroupTyping{std::string(group_id), std::string(label), attiva});
}

void note_group_message_sent(Engine& engine, const std::string& group_id) {
  // The lock lasts until the end of the statement, so the increment happens under it.
  ++(*engine.gruppi.messages_sent.lock())[group_id];
}

std::optional<eventi::GroupTyping> typing_ended_by_message(Engine& engine, std::string_view group_id,
                                                           std::string_view label) {
  const auto now = engine.orologio->unix_ms();
  std::optional<std::uint64_t> since;
  {
    auto table = engine.gruppi.typing.lock();
    auto it = table->find(std::pair{std::string(group_id), std::string(label)});
    if (it == table->end()) return std::nullopt;
    since = it->second;
    // Erased before the age is checked, so an old entry goes away silently.
    table->erase(it);
  }
  // A clock set back since the notice gives age 0, not a huge wrapped value.
  const auto age = now > *since ? now - *since : 0;
  if (age > kTypingEndWindowMs) return std::nullopt;
  return eventi::GroupTyping{std::string(group_id), std::string(label), false};
}

}  // namespace qv::client::gruppi
