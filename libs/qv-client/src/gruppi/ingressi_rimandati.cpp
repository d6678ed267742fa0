/*
 * Lets in people whose request through a group's link was put aside, working from the requests
 * kept in the group's record. A pass takes two locks, reads the list of groups once and goes group
 * by group; within a group it reads the record again before each request, since adding someone
 * suspends the pass and changes the group. If requests still wait at the end, the group asks for a
 * wake-up, whose task runs the same pass. The pending time is shared by the process, so asking for
 * a later one starts no second task.
 */
#include "gruppi/ingressi_rimandati.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gruppi/registro_gruppi.hpp"
#include "gruppi/scrittura_diretta.hpp"
#include "qv/client/contiene.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/eventi/eventi.hpp"
#include "gruppi/aggiunta.hpp"
#include "gruppi/avvisi_del_link.hpp"
#include "gruppi/blocchi_dei_link.hpp"
#include "gruppi/elenco_dei_gruppi.hpp"
#include "gruppi/link_di_gruppo.hpp"
#include "gruppi/regole_del_link.hpp"
#include "qv/client/satura.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/esecuzione/tempo.hpp"

namespace qv::client::gruppi {

namespace {

// A wake-up further out than this waits this long and ends; the clock's nanoseconds stay far
// from their end.
constexpr std::uint64_t kAttesaMassimaMs = 30ULL * 86'400'000;

void avvisa_rimandati(std::string messaggio, const ClientError& e) {
  annota.con_errore(esecuzione::Livello::Avviso, std::move(messaggio), e);
}

// The group as the list of all groups gives it now; none when the list does not read.
std::optional<protocol::GroupInfo> listed_again(Engine& engine, const std::string& group_id) {
  auto groups = groups_list_locked(engine);
  if (!groups) return std::nullopt;
  const auto it = std::ranges::find_if(*groups, [&](const auto& g) { return g.id == group_id; });
  // A group gone from the list gives an empty record, not none: it has no requests waiting, so the
  // end of the pass sets no wake-up for it.
  if (it == groups->end()) return protocol::GroupInfo{};
  return std::move(*it);
}

// Failures are dropped: the request is looked at again by a later pass.
void forget_requests_of(Engine& engine, const std::string& group_id, const std::string& chi) {
  (void)change_stored_record(engine, group_id, [&](protocol::GroupInfo& g) {
    std::erase_if(g.link_rimandate, [&](const auto& r) { return r.chi == chi; });
  });
}

// The placeholder is looked for only among the removed, the label also among the members.
bool member_or_removed(const protocol::GroupInfo& g, const protocol::RichiestaRimandata& e) {
  return std::ranges::any_of(g.members, [&](const auto& m) { return m.label == e.etichetta; }) ||
         contains(g.rimossi, e.etichetta) || contains(g.rimossi, e.segnaposto);
}

boost::asio::awaitable<void> admit_group_entries(Engine& engine, const protocol::GroupInfo& group, std::uint64_t now_ms) {
  auto admin = ritira_link_gruppo(engine, group.id);
  if (!admin) {
    avvisa_rimandati("titolo di amministratore non letto: coda lasciata", admin.error());
    co_return;
  }
  const std::vector<protocol::IngressoDalLink> nessun_ingresso;
  const std::string nessuno;
  // Asked with no entries, so the recent ones play no part: a closed link, a missing one or the
  // lack of the administrator's title empties the queue for good, while a title that does not read
  // leaves it as it is.
  if (!*admin || !group.link_token ||
      link_hourly_limit(group.link_scade_ms, nessun_ingresso, nessuno, now_ms) == VerdettoDelLink::Chiuso) {
    (void)change_stored_record(engine, group.id, [](protocol::GroupInfo& g) { g.link_rimandate.clear(); });
    co_return;
  }
  std::vector<protocol::IngressoDalLink> recent;
  for (const auto& e : group.link_ingressi) {
    // The sum saturates so that a time near the end of the range cannot wrap round and look long
    // past.
    if (now_ms < saturating_add(e.quando_ms, kOraDelLinkMs)) recent.push_back(e);
  }
  for (const auto& e : group.link_rimandate) {
    if (auto again = listed_again(engine, group.id); again && member_or_removed(*again, e)) {
      forget_requests_of(engine, group.id, e.chi);
      continue;
    }
    // Ends the loop instead of skipping one request: this one and those behind it keep their order
    // for a later pass.
    if (link_hourly_limit(group.link_scade_ms, recent, e.chi, now_ms) != VerdettoDelLink::Passa) break;
    std::vector<std::string> chi_entra{e.etichetta};
    auto added = co_await add_group_devices_logged(engine, group.id, std::move(chi_entra));
    // The request stays in the record and is not counted as an entry, so the next one may still
    // take its place in the hour.
    if (!added) {
      avvisa_rimandati("ingresso rimandato non riuscito: si riprova", added.error());
      continue;
    }
    if (contains(added->da_aggiornare, e.etichetta)) {
      forget_requests_of(engine, group.id, e.chi);
      co_await warn_link_requester_to_update(engine, group.id, group.name, e.etichetta, e.chi);
      continue;
    }
    // The person is already in by now, so a failure here is only logged: the entry still counts
    // below for the rest of this pass.
    if (auto recorded = record_link_ingresso(engine, group.id, e.chi, now_ms); !recorded) {
      avvisa_rimandati("ingresso rimandato non segnato", recorded.error());
    }
    recent.push_back({e.chi, now_ms});
    push_event(engine, eventi::GroupJoinAccepted{group.id, group.name, e.etichetta, e.chi});
  }
  const auto after = listed_again(engine, group.id);
  if (!after || after->link_rimandate.empty()) co_return;
  if (const auto at = next_link_entry_expiry(recent, now_ms)) schedule_group_wakeup(engine, *at);
}

// A wake-up that comes before its time, the clock having been set back meanwhile, would only
// find the hour still full and set itself again: it ends, and the next round takes the requests.
boost::asio::awaitable<void> group_wakeup_task(std::weak_ptr<Engine> weak, std::shared_ptr<esecuzione::Orologio> orologio,
                                               std::chrono::milliseconds delay, std::uint64_t at_ms) {
  co_await esecuzione::sleep_for(*orologio, delay);
  // Given back before the early returns: if the clock was set back, a time left claimed would
  // still lie ahead and turn away later schedules.
  group_wakeups().release(at_ms);
  auto engine = weak.lock();
  if (!engine) co_return;
  const std::uint64_t now_ms = engine->orologio->unix_ms();
  if (now_ms < at_ms) co_return;
  co_await admit_deferred_link_entries(*engine, now_ms);
}

}  // namespace

std::optional<std::chrono::milliseconds> GroupWakeups::claim(std::uint64_t at_ms, std::uint64_t now_ms) {
  const auto pending = earliest_ms_.load();
  // With 5000 pending at 4000, a request for 6000 gets nothing; one for 4500 replaces it and waits
  // 500 + 50 ms. A pending time of 0, or one already past, does not block.
  if (pending <= at_ms && pending > now_ms) return std::nullopt;
  earliest_ms_.store(at_ms);
  const std::uint64_t wait = at_ms > now_ms ? std::min(at_ms - now_ms, kAttesaMassimaMs) : 0;
  return std::chrono::milliseconds(static_cast<std::int64_t>(wait)) + kMargine;
}

void GroupWakeups::release(std::uint64_t at_ms) {
  // The task of a replaced time still runs: its release finds another value here and changes
  // nothing.
  auto expected = at_ms;
  earliest_ms_.compare_exchange_strong(expected, 0);
}

GroupWakeups& group_wakeups() {
  static GroupWakeups wakeups;
  return wakeups;
}

boost::asio::awaitable<void> admit_deferred_link_entries(Engine& engine, std::uint64_t now_ms) {
  // Both are held until the coroutine ends, across the additions too; another path that needs both
  // must take them in this order.
  auto entries_held = co_await deferred_entries_lock().prendi();
  auto link_held = co_await group_link_lock().prendi();
  auto groups = groups_list_locked(engine);
  if (!groups) co_return;
  for (const auto& g : *groups) {
    if (!g.link_rimandate.empty()) co_await admit_group_entries(engine, g, now_ms);
  }
}

void schedule_group_wakeup(Engine& engine, std::uint64_t at_ms) {
  const auto executor = *engine.runtime.lock();
  // Checked before the claim, so that no time is left pending without a task to release it.
  if (!executor) return;
  const auto delay = group_wakeups().claim(at_ms, engine.orologio->unix_ms());
  if (!delay) return;
  esecuzione::spawn_task(*executor, group_wakeup_task(engine.self, engine.orologio, *delay, at_ms));
}

}  // namespace qv::client::gruppi
