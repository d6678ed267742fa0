/*
 * Answers the requests of devices that want their place in a group back. automatic_reentry_pass
 * copies the waiting requests out of the store and, for each one that is due and whose sender is
 * not blocked, runs manual_path or automatic_path; handle_outcome then closes, retries, keeps or
 * drops it. Retry state lives in engine.gruppi.rientri under the request's signature text, while
 * the requests themselves stay in the group record. Both paths rewrite that record under
 * group_ops_lock, and so does forget_reentry_request, which therefore runs only after a path has
 * ended and released it.
 */
#include "gruppi/rientri_automatici.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "gruppi/registro_gruppi.hpp"
#include "errore/esiti.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "gruppi/cambio.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/mls/rientro.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/sostituzione_della_foglia.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/gruppi/gruppi.hpp"

namespace qv::client::gruppi {
namespace {


bool same_address(const protocol::IdentityAddress& a, const protocol::IdentityAddress& b) { return a == b; }

// The user decides: the request moves among those shown, and the interface hears of it.
boost::asio::awaitable<Result<void>> manual_path(Engine& engine, const std::string& group_id,
                                          const protocol::RientroInAttesa& waiting, std::uint64_t now_ms) {
  // The pass copied `waiting` before this lock was held, so the record is loaded again under it
  // and the request looked up afresh.
  auto held = co_await engine.gruppi.group_ops_lock.prendi();
  QV_CO_TRY(auto record, load_group_info_locked(engine, group_id));
  const auto& r = waiting.richiesta;
  // Matched by signature and not by device, so another request of the same device is not taken for
  // this one.
  const auto removed = std::erase_if(record.rientri_in_attesa, [&](const protocol::RientroInAttesa& w) {
    return w.richiesta.firma == r.firma;
  });
  // Gone in the meantime counts as success: nothing is saved, no event goes out, and
  // handle_outcome only cancels the retry.
  if (removed == 0) co_return Result<void>{};
  const bool seconda_volta = re_entered_lately(record, r.device, now_ms);
  // The device's earlier shown requests make way, so the list holds at most one for each device
  // moved here.
  std::erase_if(record.richieste_rientro, [&](const protocol::RichiestaRientro& q) { return q.device == r.device; });
  record.richieste_rientro.push_back(r);
  // Erased before it is perhaps added again: the device is listed once at most, and a mark left by
  // an earlier request does not stick to one that is no second time.
  std::erase(record.seconde_volte, r.device);
  if (seconda_volta) record.seconde_volte.push_back(r.device);
  // Stays empty when no member of the record has the requester's address.
  std::string who;
  if (const auto member = std::ranges::find_if(record.members, [&](const auto& m) { return same_address(m.address, r.address); });
      member != record.members.end()) {
    who = member->label;
  }
  // Saved before the event, so the interface is not told of a request that the record does not
  // hold.
  if (auto saved = save_group_info_locked(engine, record); !saved) co_return saved;
  push_event(engine, eventi::GroupRientroChiesto{group_id, std::move(who), r.device.text(), seconda_volta});
  co_return Result<void>{};
}

// The request checked against the tree and the person's list, then answered with a new leaf.
boost::asio::awaitable<Result<void>> automatic_path(Engine& engine, const std::string& group_id,
                                             const protocol::RientroInAttesa& waiting, std::uint64_t now_ms) {
  auto held = co_await engine.gruppi.group_ops_lock.prendi();
  const auto& r = waiting.richiesta;
  QV_CO_TRY(auto ready, co_await open_group_for_change(engine, group_id));
  auto* participant = &ready.participant;
  auto* opened = &ready.opened;
  auto& group = opened->group;
  const auto leaves = mls::group_leaves(group);
  // The address alone is not enough, since one person may have several leaves: with a phone and a
  // laptop under one address, the old signature key tells which of the two is to be replaced.
  const auto old = std::ranges::find_if(leaves, [&](const mls::LeafMember& l) {
    return same_address(l.member.address, r.address) && to_hex(l.signature_key) == r.chiave_vecchia;
  });
  // The leaf to replace is no longer in the tree, so there is nothing to answer. The device's
  // requests are forgotten, the stored group information is refreshed and the outcome is success.
  if (old == leaves.end()) {
    if (auto forgot = forget_device_reentry_requests(engine, group_id, r.device.text()); !forgot) co_return forgot;
    QV_CO_TRY_VOID(refreshed_group_info(engine, group));
    co_return Result<void>{};
  }
  auto validated = mls::validate_richiesta_rientro(r, group.group.group_id(), old->member, old->signature_key,
                                                   (*participant)->participant(), now_ms);
  // This code is neither transient nor a server one, so handle_outcome drops the request instead
  // of trying it again.
  if (!validated) co_return std::unexpected(errore<Codice::gruppo>("la richiesta di rientro non vale: " + validated.error()));
  QV_CO_TRY(auto record, load_group_info_locked(engine, group_id));
  // A request may not bring back a key the group has already superseded; keys are compared as hex
  // text, the form the record keeps them in.
  if (std::ranges::find(record.chiavi_superate, to_hex(validated->signature_key)) != record.chiavi_superate.end()) {
    co_return std::unexpected(errore<Codice::foglia_non_rifatta>());
  }
  // A failed lookup keeps its own error code, so a lost connection here leads to a retry, while a
  // negative verdict ends the request.
  QV_CO_TRY(auto verdict, co_await verify_requester_device(engine, old->member, validated->member));
  switch (verdict) {
    case RequesterDeviceVerdict::NoContactList:
      co_return std::unexpected(errore<Codice::elenco_dispositivi>(std::string(
          "la richiesta di rientro viene da una persona che non e in rubrica: non c'e un elenco firmato contro cui "
          "verificare il dispositivo che l'ha firmata")));
    case RequesterDeviceVerdict::NotRecognised:
      // Calls the variant that takes no lock, because group_ops_lock is already held here. If the
      // record cannot be saved, that error is returned in place of the verdict.
      if (auto forgot = forget_device_reentry_requests(engine, group_id, r.device.text()); !forgot) co_return forgot;
      co_return std::unexpected(errore<Codice::elenco_dispositivi>(std::string(
          "la richiesta di rientro viene da un dispositivo che l'elenco firmato di quella persona non riconosce piu: "
          "revocato, o non suo")));
    case RequesterDeviceVerdict::Recognised:
      break;
  }
  // Built apart: g++ 12 fails on braced lists handed to a coroutine.
  std::vector<mls::LeafReplacement> renewals;
  renewals.push_back({old->signature_key, validated->key_package});
  std::set<Uuid> renewed;
  renewed.insert(validated->member.device);
  std::vector<mls::RichiestaRidotta> requests;
  requests.push_back(validated->reduced);
  QV_CO_TRY_VOID(co_await replace_leaf_commit(engine, **participant, group, group_id, std::move(renewals),
                 std::move(renewed), std::move(requests)));
  co_return Result<void>{};
}

// Success cancels the retry. A transient error asks the schedule for another run, any other server
// error keeps the request without a timed retry, and whatever remains drops the request.
boost::asio::awaitable<void> handle_outcome(Engine& engine, const std::string& group_id,
                                            const protocol::RientroInAttesa& waiting, const Result<void>& outcome) {
  auto& piano = engine.gruppi.rientri;
  const std::string& firma = waiting.richiesta.firma;
  if (outcome) {
    piano.cancel_reentry_task(firma);
    co_return;
  }
  const ClientError& e = outcome.error();
  const std::string text = error_text(e);
  if (is_background_transient(e)) {
    const auto executor = *engine.runtime.lock();
    // Without an executor no timer can be set; the request stays in the record for a later pass.
    if (!executor) co_return;
    // The callback keeps a reference to the engine, which must outlive the scheduled task.
    const auto delay = piano.retry_after_failure(*executor, *engine.orologio, firma,
                                                 [&engine] { return automatic_reentry_pass(engine); });
    // Read after retry_after_failure, with a missing entry counted as zero failures. With 2
    // failures on record the log announces attempt 3.
    const std::uint32_t falliti = piano.retry_of(firma).value_or(RiprovaDelRientro{}).falliti;
    if (delay) {
      annota(fmt::format("rientro automatico in {} rimandato ({}): tentativo {} fra {} ms", group_id, text, falliti + 1,
                         *delay));
    } else {
      annota(fmt::format("rientro automatico in {} fermo dopo {} errori di fila ({}): lo riprova la connessione dopo",
                         group_id, falliti, text));
    }
    co_return;
  }
  // Reached only by statuses that is_background_transient turned down, such as 403 or 409. The
  // retry state is cleared but the request stays in the record.
  if (e.codice() == Codice::server) {
    piano.forget_retry(firma);
    annota(fmt::format("rientro automatico in {} rimandato ({}): lo riguarda la prossima ricezione nel gruppo, o la "
                       "prossima connessione",
                       group_id, text));
    co_return;
  }
  annota(fmt::format("rientro automatico in {} lasciato cadere: {}", group_id, text));
  co_await forget_reentry_request(engine, group_id, waiting.richiesta);
}

}  // namespace

// The first test also guards the unsigned subtraction: with now 1000 and at 5000 it would wrap to
// a huge number and read as long ago. A difference of exactly 604'800'000 ms is already outside.
bool within_seven_days(std::uint64_t now_ms, std::uint64_t at_ms) {
  return now_ms < at_ms || now_ms - at_ms < kSecondaVoltaMs;
}

// One recent entry of the device is enough; older entries of the same device do not cancel it out.
bool re_entered_lately(const protocol::GroupInfo& group, const Uuid& device, std::uint64_t now_ms) {
  return std::ranges::any_of(group.ultimi_rientri, [&](const protocol::UltimoRientro& u) {
    return u.device == device && within_seven_days(now_ms, u.quando_ms);
  });
}

bool is_background_transient(const ClientError& e) {
  switch (e.codice()) {
    case Codice::magazzino:
    case Codice::rete:
    case Codice::connessione_caduta:
    case Codice::collegamento_caduto:
    case Codice::non_connesso:
      return true;
    // A server answer is judged by its status: 408, 429 and 503 may pass with time, while 400 or
    // 409 would not change by waiting.
    case Codice::server: {
      const auto status = http_status(e);
      return status == 408 || status == 429 || status >= 500;
    }
    default:
      return false;
  }
}

// A contact list that cannot be read is an error, not "nobody blocked", so the pass does not
// answer a request on a guess. An address that is no contact counts as not blocked.
std::expected<bool, ClientError> any_identity_blocked(Engine& engine, const std::vector<protocol::IdentityAddress>& who) {
  auto store = engine.store.lock();
  auto contacts = client_result(store::list_contacts(*store));
  if (!contacts) return std::unexpected(contacts.error());
  return std::ranges::any_of(*contacts, [&](const protocol::Contact& c) {
    return c.blocked && std::ranges::any_of(who, [&](const auto& a) { return same_address(a, c.address); });
  });
}

boost::asio::awaitable<std::expected<std::optional<IdentitaProvata>, ClientError>> known_device_lists(
    Engine& engine, protocol::IdentityAddress address) {
  using Risposta = std::expected<std::optional<IdentitaProvata>, ClientError>;
  std::optional<protocol::Contact> contact;
  std::optional<protocol::SignedDeviceList> stored;
  {
    // The store lock ends with this block, so it is not held while check_peer_chain is awaited
    // below. Contact and list are copied out for that reason.
    auto store = engine.store.lock();
    QV_CO_TRY(auto contacts, client_result(store::list_contacts(*store)));
    const auto found = std::ranges::find_if(contacts, [&](const auto& c) { return same_address(c.address, address); });
    if (found == contacts.end()) co_return Risposta{};
    contact = *found;
    QV_CO_TRY(auto text, client_result(store::get_device_list(*store, address)));
    if (text) {
      // A stored text that does not parse is no error: the chain is then checked without a stored
      // list.
      if (auto list = protocol::parse_signed_device_list(*text)) stored = std::move(*list);
    }
  }
  QV_CO_TRY(auto proven, co_await check_peer_chain(engine, contact->address, contact->identity, std::move(stored)));
  co_return Risposta{std::move(proven)};
}

// Both halves must hold. If D1 is revoked and D2 is active under the identity its leaf carries, D2
// may take D1's place; while D1 is still active the answer is no, because the person would then
// have a further device and not a replacement.
bool list_confirms_new_device(const IdentitaProvata& peer, const protocol::MemberRef& old_member,
                              const protocol::MemberRef& new_member) {
  const auto& devices = peer.device_list.devices;
  const bool active = new_member.identity && std::ranges::any_of(devices, [&](const protocol::DeviceEntry& d) {
                        return d.id == new_member.device && !d.revoked_at_ms && d.identity == *new_member.identity;
                      });
  const bool old_revoked = std::ranges::any_of(
      devices, [&](const protocol::DeviceEntry& d) { return d.id == old_member.device && d.revoked_at_ms; });
  return active && old_revoked;
}

// The members are taken by value, so the coroutine owns its copies while it is suspended.
boost::asio::awaitable<std::expected<RequesterDeviceVerdict, ClientError>> verify_requester_device(
    Engine& engine, protocol::MemberRef old_member, protocol::MemberRef new_member) {
  QV_CO_TRY(auto peer, co_await known_device_lists(engine, old_member.address));
  if (!peer) co_return RequesterDeviceVerdict::NoContactList;
  // A changed device id needs the stricter rule, with the old device revoked. The same id only
  // needs to be still active, under the identity the old leaf carries; a leaf without an identity
  // is not recognised.
  if (old_member.device != new_member.device) {
    co_return list_confirms_new_device(*peer, old_member, new_member) ? RequesterDeviceVerdict::Recognised
                                                                       : RequesterDeviceVerdict::NotRecognised;
  }
  const bool active = old_member.identity &&
                      std::ranges::any_of(peer->device_list.devices, [&](const protocol::DeviceEntry& d) {
                        return d.id == old_member.device && !d.revoked_at_ms && d.identity == *old_member.identity;
                      });
  co_return active ? RequesterDeviceVerdict::Recognised : RequesterDeviceVerdict::NotRecognised;
}

// Takes no lock itself: the callers here hold group_ops_lock from before the load until after the
// save, so no other change to the record falls in between.
std::expected<void, ClientError> forget_device_reentry_requests(Engine& engine, const std::string& group_id,
                                                                const std::string& device) {
  auto record = load_group_info_locked(engine, group_id);
  if (!record) return std::unexpected(record.error());
  if (!is_populated(*record)) return {};
  // Shown and waiting requests are counted together, and the record is written only when at least
  // one of them went.
  const auto removed =
      std::erase_if(record->richieste_rientro, [&](const auto& r) { return r.device.text() == device; }) +
      std::erase_if(record->rientri_in_attesa, [&](const auto& w) { return w.richiesta.device.text() == device; });
  if (removed == 0) return {};
  std::erase_if(record->seconde_volte, [&](const Uuid& d) { return d.text() == device; });
  return save_group_info_locked(engine, *record);
}

// Arguments are taken by value because the coroutine may wait for the lock. The retry is cancelled
// before that wait.
boost::asio::awaitable<void> forget_reentry_request(Engine& engine, std::string group_id,
                                                    protocol::RichiestaRientro request) {
  engine.gruppi.rientri.cancel_reentry_task(request.firma);
  auto held = co_await engine.gruppi.group_ops_lock.prendi();
  if (auto forgot = forget_device_reentry_requests(engine, group_id, request.device.text()); !forgot) {
    annota(fmt::format("richiesta di rientro non tolta in {}: {}", group_id, error_text(forgot.error())));
  }
}

boost::asio::awaitable<void> automatic_reentry_pass(Engine& engine) {
  auto& piano = engine.gruppi.rientri;
  const auto slot = piano.slot_ms();
  // Without a slot, or with the session stopped, the requests are left untouched in their records.
  if (!slot || !engine.session_running) co_return;
  const std::uint64_t now_ms = engine.orologio->unix_ms();
  // Requests are copied out under the store lock, which is released before the first co_await; the
  // paths then work from these copies and check them against the fresh record.
  std::vector<std::pair<std::string, protocol::RientroInAttesa>> pairs;
  {
    auto store = engine.store.lock();
    if (auto groups = store::groups_by_update(*store)) {
      for (const auto& [id, text] : *groups) {
        auto record = protocol::parse_group_info(as_bytes(text));
        // A record that does not parse is passed over, so it does not hold up the other groups.
        if (!record) continue;
        for (auto& w : record->rientri_in_attesa) pairs.emplace_back(id, std::move(w));
      }
    }
  }
  // Retry entries are kept only for signatures that still belong to a waiting request, so those of
  // vanished requests do not pile up.
  std::set<std::string> firme;
  for (const auto& [id, w] : pairs) firme.insert(w.richiesta.firma);
  piano.keep_retries_of(firme);
  for (const auto& [group_id, waiting] : pairs) {
    // A list of one asks about this request alone; asking for the whole group would let a due
    // request carry along one whose turn has not come.
    if (!piano.first_due({waiting}, now_ms)) continue;
    Result<void> outcome;
    auto blocked = any_identity_blocked(engine, {waiting.richiesta.address});
    if (!blocked) {
      // A store error goes through handle_outcome like a failure of either path, so it can be
      // retried.
      outcome = std::unexpected(blocked.error());
    } else if (*blocked) {
      annota(fmt::format("rientro automatico in {} lasciato cadere: chi chiede e bloccato", group_id));
      co_await forget_reentry_request(engine, group_id, waiting.richiesta);
      // handle_outcome is skipped because forget_reentry_request has already cancelled the retry
      // and removed the request.
      continue;
    } else if (waiting.solo_scheda) {
      outcome = co_await manual_path(engine, group_id, waiting, now_ms);
    } else {
      outcome = co_await automatic_path(engine, group_id, waiting, now_ms);
    }
    co_await handle_outcome(engine, group_id, waiting, outcome);
  }
}

// Only schedules the pass and does not run it here, since this is no coroutine and the paths wait
// for group_ops_lock. A record that cannot be loaded is ignored.
void wake_due_reentries(Engine& engine, const std::string& group_id) {
  auto& piano = engine.gruppi.rientri;
  if (!piano.slot_ms()) return;
  const std::uint64_t now_ms = engine.orologio->unix_ms();
  auto record = load_group_info_locked(engine, group_id);
  if (!record || !piano.first_due(record->rientri_in_attesa, now_ms)) return;
  const auto executor = *engine.runtime.lock();
  if (!executor) return;
  piano.schedule_reentry_check(*executor, *engine.orologio, group_id, 0, [&engine] { return automatic_reentry_pass(engine); });
}

}  // namespace qv::client::gruppi
