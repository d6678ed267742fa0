/*
 * Answers a request to enter a group through its link. The checks go from the token to the expiry,
 * the administrator's title, the removed people and the current members, and only then to the
 * hourly limit, so a request refused earlier uses none of the hour's places. One that passes leads
 * to the devices being added and the entry recorded; one over the limit is stored and a wakeup is
 * set. Refusals return success, since they are answers and not failures.
 */
#include "gruppi/richieste.hpp"

#include <algorithm>

#include "errore/esiti.hpp"
#include "gruppi/registro_gruppi.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/aggiunta.hpp"
#include "gruppi/avvisi_del_link.hpp"
#include "gruppi/blocchi_dei_link.hpp"
#include "gruppi/elenco_dei_gruppi.hpp"
#include "gruppi/link_di_gruppo.hpp"
#include "gruppi/regole_del_link.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::client {

// A contact asks, with the token of one of our links, to be let into the group. Only an
// administrator's device lets anyone in: ten new people an hour, the others put off.
boost::asio::awaitable<std::expected<void, ClientError>> handle_group_link_request(Engine& engine,
                                                                                   protocol::IdentityAddress sender,
                                                                                   std::string group_id,
                                                                                   std::string gettone,
                                                                                   std::string name) {
  // Both locks are held until the coroutine ends, across its awaits. Code that needs both must
  // take them in this same order, or two coroutines could wait for each other.
  auto entries_held = co_await gruppi::deferred_entries_lock().prendi();
  auto link_held = co_await gruppi::group_link_lock().prendi();
  QV_CO_TRY(auto list, gruppi::groups_list_locked(engine));
  const auto found = std::ranges::find(list, group_id, &protocol::GroupInfo::id);
  if (found == list.end()) co_return Result<void>{};
  const protocol::GroupInfo g = *found;

  // A group without a token and a wrong token are refused alike; the closed token and the removed
  // people are passed on so that the notice can depend on them.
  if (!g.link_token || !equal_ct(as_bytes(*g.link_token), as_bytes(gettone))) {
    gruppi::notice_refused_reentry(engine, group_id, g.name, g.link_gettone_chiuso, gettone, g.rimossi, name, sender);
    co_return Result<void>{};
  }
  const std::uint64_t now = engine.orologio->unix_ms();
  std::uint64_t scade = 0;
  if (g.link_scade_ms) {
    scade = *g.link_scade_ms;
  } else {
    // A link stored without an expiry gets one here, and the checks below use that value.
    QV_CO_TRY(auto ensured, gruppi::ensure_link_scade_ms(engine, group_id, now));
    scade = ensured;
  }
  if (now >= scade) {
    gruppi::annota("richiesta di entrare con un link scaduto: non accolta");
    co_return Result<void>{};
  }
  auto admin = gruppi::ritira_link_gruppo(engine, group_id);
  // A title that cannot be read refuses the request just as a missing title does; only the log
  // line differs.
  if (!admin) {
    gruppi::annota("titolo di amministratore non letto: richiesta non accolta", {{"errore", error_text(admin.error())}});
    co_return Result<void>{};
  }
  if (!*admin) {
    gruppi::annota("richiesta col link di chi non amministra il gruppo: non accolta");
    co_return Result<void>{};
  }
  if (gruppi::label_in_list(g.rimossi, name, sender)) {
    push_event(engine, eventi::GroupRientroRifiutato{group_id, g.name, name});
    co_return Result<void>{};
  }
  const std::string chi = protocol::address_to_text(sender);
  // Someone already in the group gets the accepted event again, without a new addition and without
  // being counted in the hour.
  if (std::ranges::any_of(g.members, [&](const protocol::MemberRef& m) { return m.label == name; })) {
    push_event(engine, eventi::GroupJoinAccepted{group_id, g.name, name, chi});
    co_return Result<void>{};
  }

  QV_CO_TRY(auto pruned, gruppi::prune_link_ingressi(engine, group_id, now));
  // Without a pruned record the list is empty, so the limit sees no recent entries.
  const std::vector<protocol::IngressoDalLink> recent = pruned ? pruned->link_ingressi
                                                                : std::vector<protocol::IngressoDalLink>{};
  if (gruppi::link_hourly_limit(scade, recent, chi, now) != gruppi::VerdettoDelLink::Passa) {
    bool accepted = false;
    const gruppi::RichiestaDaRimandare request{name, sender, now};
    QV_CO_TRY_VOID(gruppi::record_richiesta_rimandata(engine, group_id, request, accepted));
    gruppi::annota("richiesta di entrare oltre il limite dell'ora: rimandata");
    // The expiry was checked above, so getting here means ten different people are inside the hour
    // and a next time exists. If the earliest of them came in at 10:05, the wakeup is set for
    // 11:05.
    if (const auto next = gruppi::next_link_entry_expiry(recent, now)) gruppi::schedule_group_wakeup(engine, *next);
    co_return Result<void>{};
  }

  std::vector<std::string> who{name};
  QV_CO_TRY(auto added, co_await gruppi::add_group_devices_logged(engine, group_id, std::move(who)));
  // Returns before record_link_ingresso, so a person who must update first does not use up one of
  // the ten places.
  if (std::ranges::find(added.da_aggiornare, name) != added.da_aggiornare.end()) {
    co_await gruppi::warn_link_requester_to_update(engine, group_id, g.name, name, chi);
    co_return Result<void>{};
  }
  // Recorded only after the addition succeeded: a failed one has already returned its error and
  // leaves the hour's count as it was.
  QV_CO_TRY_VOID(gruppi::record_link_ingresso(engine, group_id, chi, now));
  push_event(engine, eventi::GroupJoinAccepted{group_id, g.name, name, chi});
  co_return Result<void>{};
}

}  // namespace qv::client
