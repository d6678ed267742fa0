/*
 * Brings the stored groups up to date in one sequence of steps, each walking a snapshot of the
 * group records. Work that reads and then changes a group's state runs under the engine's group
 * operations lock, mostly taken group by group so that other operations can get in between.
 * Requests to be let back in are built and recorded under that lock and sent after it is released.
 * Choosing which revoked leaves to remove is kept apart from removing them, and rests on device
 * lists whose signature is checked here.
 */
#include "gruppi/giro_di_manutenzione.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "gruppi/registro_gruppi.hpp"
#include "errore/esiti.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "gruppi/blocchi_dei_link.hpp"
#include "gruppi/conferma_del_rientro.hpp"
#include "gruppi/ingressi_rimandati.hpp"
#include "gruppi/link_di_gruppo.hpp"
#include "gruppi/miei_dispositivi_nei_gruppi.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/mls/membro.hpp"
#include "gruppi/mls/rientro.hpp"
#include "gruppi/rientri_automatici.hpp"
#include "gruppi/rimozione_dal_gruppo.hpp"
#include "gruppi/scelta_dei_membri.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/comune.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/gruppi/gruppi.hpp"

namespace qv::client::gruppi {
namespace {


// Returns copies, so the store lock is gone before a caller suspends. A record that does not parse
// is skipped, and a failed read looks like having no groups. The copies can go stale while a
// caller waits for a lock.
std::vector<protocol::GroupInfo> stored_groups(Engine& engine) {
  std::vector<protocol::GroupInfo> out;
  auto store = engine.store.lock();
  auto groups = store::groups_by_update(*store);
  if (!groups) return out;
  for (const auto& [id, text] : *groups) {
    if (auto record = protocol::parse_group_info(as_bytes(text))) {
      record->id = id;
      out.push_back(std::move(*record));
    }
  }
  return out;
}

// The count of requests made picks the wait: with a count of 1, 21,600,000 ms must have passed
// since the last one, and a count of 3 is past the end of the table, so nothing more is asked. A
// group without a recorded time is due at once.
bool request_due(const protocol::GroupInfo& g, std::uint64_t now_ms) {
  if (!g.chiave_mls_di_prima || !g.da_riammettere || g.rientro_da_confermare) return false;
  if (g.rientro_chiesto_volte >= std::size(kReentryRequestWaitsMs)) return false;
  if (!g.rientro_chiesto_ms) return true;
  // A clock set back gives 0 elapsed here, where a plain unsigned subtraction would wrap to a huge
  // wait and make the request due.
  const std::uint64_t since = now_ms > *g.rientro_chiesto_ms ? now_ms - *g.rientro_chiesto_ms : 0;
  return since >= kReentryRequestWaitsMs[g.rientro_chiesto_volte];
}

// Owns all it needs for one delivery, because the contacts it is copied from are gone by the time
// it is sent.
struct Invio {
  protocol::IdentityAddress address;
  protocol::IdentityPublic identity;
  std::string richiesta;
};

boost::asio::awaitable<void> confirm_pending_reentries(Engine& engine) {
  for (const auto& g : stored_groups(engine)) {
    if (!g.rientro_da_confermare) continue;
    auto held = co_await engine.gruppi.group_ops_lock.prendi();
    co_await confirm_reentry(engine, g.id, false);
  }
}

// Waiting requests of other members get their turn, and the stopped ones a new count.
boost::asio::awaitable<void> reentry_upkeep(Engine& engine) {
  auto& piano = engine.gruppi.rientri;
  piano.clear_retries();
  const auto slot = piano.slot_ms();
  const auto executor = *engine.runtime.lock();
  // Without a slot length or an executor no timer is armed, but the pass at the end still runs.
  if (slot && executor) {
    const std::uint64_t now_ms = engine.orologio->unix_ms();
    for (const auto& g : stored_groups(engine)) {
      for (const auto& w : g.rientri_in_attesa) {
        const std::uint64_t due = reentry_due_ms(w, *slot);
        // Only turns still to come get a timer; those already due are left to the pass below. The
        // timer's callback holds a reference to the engine, which must therefore be alive when it
        // fires.
        if (now_ms < due) {
          piano.arm_reentry_timer(*executor, *engine.orologio, w.richiesta.firma, due - now_ms,
                                  [&engine] { return automatic_reentry_pass(engine); });
        }
      }
    }
  }
  co_await automatic_reentry_pass(engine);
}

boost::asio::awaitable<void> remove_revoked_leaves(Engine& engine) {
  const std::uint64_t now_ms = engine.orologio->unix_ms();
  for (const auto& g : stored_groups(engine)) {
    std::expected<std::vector<protocol::MemberRef>, ClientError> revoked;
    {
      // The guard covers only the choice of leaves and is released before the removal takes the
      // lock again. A group with nothing to remove thus takes it once.
      auto held = co_await engine.gruppi.group_ops_lock.prendi();
      revoked = revoked_leaves_after_grace(engine, g.id, kRevokedLeafGraceMs, now_ms);
    }
    if (!revoked) {
      annota(fmt::format("foglie revocate non guardate in {}: {}", g.id, error_text(revoked.error())));
      continue;
    }
    if (revoked->empty()) continue;
    // Counted now because the vector is moved into the removal before the log line is written.
    const auto count = revoked->size();
    auto held = co_await engine.gruppi.group_ops_lock.prendi();
    auto removed = co_await remove_from_group(engine, g.id, std::move(*revoked), false);
    if (removed) {
      annota("foglie di dispositivi revocati tolte da un gruppo", {{"foglie", std::to_string(count)}});
    } else {
      annota(fmt::format("foglie revocate non tolte da {}: {}", g.id, error_text(removed.error())));
    }
  }
}

// Members who announced their leave and are still in, where this device is the one to take them out.
boost::asio::awaitable<void> remove_announced_leavers(Engine& engine) {
  for (const auto& g : stored_groups(engine)) {
    if (g.uscenti.empty()) continue;
    auto held = co_await engine.gruppi.group_ops_lock.prendi();
    // Read again under the lock: the snapshot only served to skip groups nobody is leaving, and
    // the names come from this newer record.
    auto loaded = load_group_and_state(engine, g.id);
    if (!loaded || !loaded->group) continue;
    const auto members = mls::group_members(*loaded->group);
    const auto& own_label = loaded->participant->participant().identity().label;
    std::vector<protocol::MemberRef> leavers;
    for (const auto& label : loaded->info.uscenti) {
      auto records = leaver_records_to_remove(
          members, [&](const protocol::MemberRef& m) { return m.label == label; }, own_label);
      std::ranges::move(records, std::back_inserter(leavers));
    }
    if (leavers.empty()) continue;
    if (auto removed = co_await remove_from_group(engine, g.id, std::move(leavers), true); !removed) {
      annota(fmt::format("chi esce da {} non e' stato tolto: {}", g.id, error_text(removed.error())));
    }
  }
}

// A link stays only where this device still administers the group.
boost::asio::awaitable<void> withdraw_links_not_ours(Engine& engine) {
  // Both locks are held over all the groups. Other code that needs the two together must take them
  // in this order, or each side could wait for the other.
  auto entries_held = co_await deferred_entries_lock().prendi();
  auto link_held = co_await group_link_lock().prendi();
  for (const auto& g : stored_groups(engine)) {
    if (!g.link_token) continue;
    if (auto admin = ritira_link_gruppo(engine, g.id); !admin) {
      annota.con_errore(esecuzione::Livello::Avviso, "titolo di amministratore non letto: link lasciato", admin.error());
    }
  }
}

}  // namespace

// Works in two phases: under the group lock it builds each due request and saves both the MLS
// state and the new count, then it sends without the lock. An error in the first phase ends the
// step, while a failed delivery is logged and the next recipient still gets its turn.
boost::asio::awaitable<std::expected<void, ClientError>> send_reentry_requests(Engine& engine) {
  QV_CO_TRY(auto identity, load_own_identity(engine));
  const std::uint64_t now_ms = engine.orologio->unix_ms();
  std::vector<Invio> invii;
  {
    auto held = co_await engine.gruppi.group_ops_lock.prendi();
    std::vector<protocol::Contact> contacts;
    Uuid device;
    {
      // Released before the loop below, because stored_groups and the save helpers take the store
      // lock themselves.
      auto store = engine.store.lock();
      QV_CO_TRY(auto listed, client_result(store::list_contacts(*store)));
      contacts = std::move(listed);
      QV_CO_TRY(auto id, client_result(store::device_id_get(*store)));
      device = id;
    }
    for (auto g : stored_groups(engine)) {
      if (!request_due(g, now_ms)) continue;
      // These point into contacts, which must not change while the loop runs.
      std::vector<const protocol::Contact*> recipients;
      for (const auto& c : contacts) {
        if (c.blocked || c.address == identity.address) continue;
        if (std::ranges::any_of(g.members, [&](const auto& m) { return m.address == c.address; })) recipients.push_back(&c);
      }
      // Skipped before anything is recorded, so a group with no reachable contact does not use up
      // one of its few requests.
      if (recipients.empty()) continue;
      const auto old_key = from_hex(*g.chiave_mls_di_prima);
      if (!old_key) continue;
      if (!from_hex(g.id)) co_return std::unexpected(errore<Codice::gruppo>("gruppo non valido"));
      QV_CO_TRY(auto participant, participant_state_open(engine));
      auto request = mls::build_richiesta_rientro(participant->participant(), g.id, identity.address, device,
                                                  *old_key, identity.keys.signing_seed, now_ms);
      if (!request) co_return std::unexpected(mls::to_client_error(request.error()));
      if (auto saved = save_mls_state_or_conflict(engine, *participant); !saved) co_return saved;
      const std::string text = protocol::json::to_json(*request);
      for (const auto* c : recipients) invii.push_back({c->address, c->identity, text});
      g.rientro_chiesto_ms = now_ms;
      // The sum is made as an int: at 255 it is 256, which the cast alone would turn into 0 and so
      // start the count afresh.
      g.rientro_chiesto_volte = static_cast<std::uint8_t>(std::min<int>(g.rientro_chiesto_volte + 1, 255));
      if (auto saved = save_group_info_locked(engine, g); !saved) co_return saved;
    }
  }
  const auto self = engine.self.lock();
  if (!self) co_return Result<void>{};
  for (auto& invio : invii) {
    protocol::MessageBody body;
    body.value = protocol::MessageBody::RichiestaRientro{std::move(invio.richiesta)};
    auto sent = co_await send_message_body_to(self, invio.address, invio.identity, std::move(body));
    if (!sent) annota("richiesta di rientro non consegnata: " + error_text(sent.error()));
  }
  co_return Result<void>{};
}

// Any doubt keeps the leaf: no stored list, a person who is not a contact, a list for another
// address or a signature that does not verify. Groups this device has lost or not yet confirmed
// its way back into yield an empty result, and only failed reads or loads are errors.
std::expected<std::vector<protocol::MemberRef>, ClientError> revoked_leaves_after_grace(Engine& engine,
                                                                                       const std::string& group_id,
                                                                                       std::uint64_t grace_ms,
                                                                                       std::uint64_t now_ms) {
  using Foglie = std::vector<protocol::MemberRef>;
  auto record = load_group_info_locked(engine, group_id);
  if (!record) return std::unexpected(record.error());
  if (!is_populated(*record) || record->da_riammettere || record->rientro_da_confermare || record->sfrattato) {
    return Foglie{};
  }
  auto loaded = open_group_state(engine, std::move(*record));
  if (!loaded) return std::unexpected(loaded.error());
  if (!loaded->group) return Foglie{};
  const auto& own = loaded->participant->participant().identity();
  const bool admin = mls::is_group_admin(*loaded->group, own.label);
  auto identity = load_own_identity(engine);
  if (!identity) return std::unexpected(identity.error());
  // Our own device list is checked against the account key, other people's against the verifying
  // key held in their contact.
  const Key32 account_key = load_account_key(engine, identity->keys.verifying);
  const auto leaves = mls::group_leaves(*loaded->group);
  std::vector<protocol::Contact> contacts;
  std::map<std::string, std::optional<std::string>> lists;
  {
    auto store = engine.store.lock();
    auto listed = client_result(store::list_contacts(*store));
    if (!listed) return std::unexpected(listed.error());
    contacts = std::move(*listed);
    for (const auto& leaf : leaves) {
      const auto key = protocol::address_to_text(leaf.member.address);
      // Several devices can share an address, so each list is read once. A missing list is stored
      // as an empty optional, which gives every leaf's address an entry for the lookup further
      // down.
      if (lists.contains(key)) continue;
      auto text = client_result(store::get_device_list(*store, leaf.member.address));
      if (!text) return std::unexpected(text.error());
      lists[key] = std::move(*text);
    }
  }
  Foglie out;
  for (const auto& leaf : leaves) {
    const auto& m = leaf.member;
    // This device never proposes its own leaf, even when its list marks it revoked.
    if (m.device == own.device) continue;
    if (!admin && mls::member_real_label(m) != own.label) continue;
    Key32 verifying;
    if (m.address == identity->address) {
      verifying = account_key;
    } else {
      const auto c = std::ranges::find_if(contacts, [&](const auto& x) { return x.address == m.address; });
      if (c == contacts.end()) continue;
      verifying = c->identity.verifying;
    }
    const auto& text = lists[protocol::address_to_text(m.address)];
    if (!text) continue;
    auto list = protocol::parse_signed_device_list(*text);
    if (!list || list->address != m.address || !protocol::verify_device_list(*list, verifying)) continue;
    // Both id and identity must match, so an entry for an old identity does not remove a leaf that
    // carries a new one under the same id. With a grace of 604,800,000 ms, a revocation
    // 604,799,999 ms old keeps the leaf and one millisecond more lets it go. A revocation dated in
    // the future has age 0.
    const bool gone = m.identity && std::ranges::any_of(list->devices, [&](const protocol::DeviceEntry& d) {
                        if (d.id != m.device || d.identity != *m.identity || !d.revoked_at_ms) return false;
                        const std::uint64_t age = now_ms > *d.revoked_at_ms ? now_ms - *d.revoked_at_ms : 0;
                        return age >= grace_ms;
                      });
    if (gone) out.push_back(m);
  }
  return out;
}

// Confirmations come first because request_due passes over a group whose re-entry still waits for
// one. The pass over our own devices is only started, not awaited, so the steps after it cannot
// count on its outcome.
boost::asio::awaitable<void> maintenance_round(Engine& engine) {
  co_await confirm_pending_reentries(engine);
  if (auto sent = co_await send_reentry_requests(engine); !sent) {
    annota("richiesta di rientro non partita: " + error_text(sent.error()));
  }
  co_await reentry_upkeep(engine);
  start_own_devices_pass(engine, std::nullopt);
  co_await remove_revoked_leaves(engine);
  co_await remove_announced_leavers(engine);
  co_await withdraw_links_not_ours(engine);
  co_await admit_deferred_link_entries(engine, engine.orologio->unix_ms());
}

}  // namespace qv::client::gruppi
