/*
 * Commits our account's other devices into the groups this device belongs to, in a background
 * pass. start_own_devices_pass raises the generation and spawns a coroutine, which refreshes the
 * signed device list, picks candidates and walks the groups one by one. Each group is judged by
 * own_devices_due_for_group before the pause and after it, then once more against the MLS tree
 * under the group operations lock in add_own_devices. Waits of devices and groups live in the
 * engine's `own_devices_pass` state, while a group parked at an epoch is marked in its stored
 * record.
 */
#include "gruppi/miei_dispositivi_nei_gruppi.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "qv/client/chiavi.hpp"
#include "qv/client/contiene.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "gruppi/aggiunta.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/mls/errore.hpp"
#include "gruppi/mls/ingresso.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "gruppi/stato_mls.hpp"
#include "qv/client/comune.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/esecuzione/tempo.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "gruppi/registro_gruppi.hpp"

namespace qv::client::gruppi {

namespace {

// Serves twice: the ceiling of a device's growing wait, and the whole wait of a group parked for a
// failure the server did not report.
constexpr std::uint64_t kUnGiornoMs = 86'400'000;

bool is_member(const protocol::GroupInfo& group, const Uuid& device) {
  return std::ranges::any_of(group.members, [&](const protocol::MemberRef& m) { return m.device == device; });
}

// One of the three flags is enough to leave a group out. Membership is read from the record, so
// the answer is as fresh as `members`; add_own_devices refills that list from the tree before it
// asks.
bool qualifies(const protocol::GroupInfo& group, const Uuid& own) {
  return is_populated(group) && !group.sfrattato && !group.da_riammettere && !group.rientro_da_confermare &&
         is_member(group, own);
}

// This device was in the group before the candidate joined the account, and the group is not a
// pending invitation.
bool eligible(const protocol::GroupInfo& group, const Uuid& own, const OwnDeviceCandidate& c) {
  // Comes before the new-set shortcut, so a device in `miei_dispositivi_tolti` is refused even
  // when it is newly linked.
  if (c.device == own || is_member(group, c.device) || contains(group.miei_dispositivi_tolti, c.device)) return false;
  if (c.in_new_set) return true;
  // Strictly older: a group entered at 1000 takes a device added at 2000, but not one added at
  // 1000. A group with no entry time takes none by this path.
  return group.dentro_dal_ms && *group.dentro_dal_ms < c.added_at_ms && !group.richiesta_da;
}

std::int64_t now_ms(Engine& engine) { return static_cast<std::int64_t>(engine.orologio->unix_ms()); }

// Saturates at the largest time instead of overflowing: with 5 ms of room left, a delay of 10
// gives the maximum. `now` must not be negative, or the subtraction for `room` would itself
// overflow.
std::int64_t later(std::int64_t now, std::uint64_t delay) {
  const auto room = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - now);
  return delay > room ? std::numeric_limits<std::int64_t>::max() : now + static_cast<std::int64_t>(delay);
}

// Failures the next pass may not meet: the store, the line, the service overloaded.
bool stops_the_pass(const ClientError& e) {
  switch (e.codice()) {
    case Codice::magazzino:
    case Codice::rete:
    case Codice::connessione_caduta:
    case Codice::collegamento_caduto:
    case Codice::non_connesso: return true;
    // The status splits server answers: 429 or 503 ends the pass, while 404 returns false and lets
    // park_group hold back that group alone.
    case Codice::server: {
      const auto status = http_status(e);
      return status == 408 || status == 429 || status >= 500;
    }
    default: return false;
  }
}

// Closes an addition that succeeded as a whole: an approved device now among the members loses its
// retry entry, and one still absent has its wait lengthened.
void settle_devices(Engine& engine, const std::vector<Uuid>& approved, const protocol::GroupInfo& after,
                    const std::string& group_id, std::uint64_t pause_ms) {
  const auto now = now_ms(engine);
  std::vector<std::pair<Uuid, std::uint64_t>> parked;
  {
    auto state = engine.gruppi.own_devices_pass.lock();
    for (const auto& device : approved) {
      if (is_member(after, device)) {
        state->device_retry.erase(device);
        continue;
      }
      // A first failure creates the entry with zero attempts, so it counts as attempt 1.
      auto& entry = state->device_retry[device];
      // Stops at the maximum because wrapping to 0 would drop the device back to the shortest
      // wait.
      if (entry.attempts < std::numeric_limits<std::uint32_t>::max()) ++entry.attempts;
      const auto delay = own_device_retry_delay(pause_ms, entry.attempts);
      entry.retry_at_ms = later(now, delay);
      parked.emplace_back(device, delay);
    }
  }
  // Logged from the copied list once the state lock is released, so that formatting and writing do
  // not hold it.
  for (const auto& [device, delay] : parked) {
    gruppi::annota(fmt::format("{} non ha foglie sul server: in {} non entra, si riprova fra {} ms", device.text(), group_id,
                        delay));
  }
}

// The group's addition under the group operations lock; none when there was nothing to add.
boost::asio::awaitable<std::expected<std::optional<AddGroupDevicesOutcome>, ClientError>> add_own_devices(
    Engine& engine, std::string group_id, Uuid own, std::vector<Uuid> due, std::vector<OwnDeviceCandidate> candidates,
    std::uint64_t pause_ms) {
  using Out = std::expected<std::optional<AddGroupDevicesOutcome>, ClientError>;
  // Held until the coroutine ends. The caller judged the group without this lock, so group and
  // record are loaded again only once it is taken.
  auto held = co_await engine.gruppi.group_ops_lock.prendi();
  QV_CO_TRY(auto loaded, load_group_and_state(engine, group_id));
  if (!loaded.group) co_return Out{};
  auto& record = loaded.info;
  // Approval must rest on who is in the tree now, not on the member list last stored.
  record.members = mls::group_members(*loaded.group);
  if (!mls::tree_has_device(loaded.group->group, own)) co_return Out{};
  std::vector<OwnDeviceCandidate> wanted;
  for (const auto& c : candidates) {
    // own_devices_to_add knows nothing of waits, so parked devices have to be dropped here.
    if (contains(due, c.device)) wanted.push_back(c);
  }
  const auto approved = own_devices_to_add(record, own, wanted);
  if (approved.empty()) co_return Out{};
  QV_CO_TRY(auto own_identity, load_own_identity(engine));
  std::vector<std::string> ours{own_identity.username};
  std::optional<std::set<Uuid>> admitted(std::in_place, approved.begin(), approved.end());
  QV_CO_TRY(auto added, co_await add_group_devices(engine, group_id, std::move(ours), std::move(admitted)));
  // Uses the record the addition returned: a call that succeeds but leaves a device out still
  // counts as a failed attempt for that device.
  settle_devices(engine, approved, added.gruppo, group_id, pause_ms);
  co_return std::move(added);
}

// A failure that points at the group parks it; any other ends the pass.
std::expected<void, ClientError> park_group(Engine& engine, const std::string& group_id, const ClientError& e) {
  // Asked first, because some server errors end the pass too and must not reach the epoch parking
  // below.
  if (stops_the_pass(e)) return std::unexpected(e);
  if (e.codice() == Codice::server) {
    gruppi::annota(fmt::format("i propri dispositivi in {}: {}; si riprova quando cambia epoca", group_id, error_text(e)));
    auto record = load_group_info_locked(engine, group_id);
    if (!record) return std::unexpected(record.error());
    // The mark holds only while the stored epoch equals it: parked at 7, the group is due again at
    // 8. A pass for a new device ignores it.
    record->giro_fermo_all_epoca = record->epoch;
    return save_group_info_locked(engine, *record);
  }
  gruppi::annota(fmt::format("i propri dispositivi in {}: {}; si riprova fra un giorno", group_id, error_text(e)));
  engine.gruppi.own_devices_pass.lock()->group_retry[group_id] = later(now_ms(engine), kUnGiornoMs);
  return {};
}

// The pass up to its end; an error stops it until a later pass.
boost::asio::awaitable<std::expected<void, ClientError>> run_pass(Engine& engine, const PassataDeiMieiDispositivi& pass) {
  using Out = std::expected<void, ClientError>;
  // A newer pass may have started between the spawn and this first step.
  if (!pass_still_current(engine, pass.generation)) co_return Out{};
  QV_CO_TRY(auto own_identity, load_own_identity(engine));
  auto own = store_entry(engine, [](store::Store& s) { return client_result(store::device_id_get(s)); });
  if (!own) co_return std::unexpected(own.error());
  const std::string username = own_identity.username;
  QV_CO_TRY(auto list, co_await refresh_device_list(engine, username, own_identity));
  // Copies the set, so the lock is released before the groups are walked.
  const auto new_set = engine.gruppi.own_devices_pass.lock()->new_own_devices;
  const auto candidates = select_own_device_candidates(list, *own, new_set, pass.include_older_devices);
  if (candidates.empty()) co_return Out{};

  auto listed = store_entry(engine, [](store::Store& s) { return client_result(store::groups_by_update(s)); });
  if (!listed) co_return std::unexpected(listed.error());
  std::vector<std::string> ids;
  // Only the ids are kept: records can change while the pass is suspended, so each one is loaded
  // again when its turn comes.
  for (const auto& entry : *listed) ids.push_back(entry.first);
  for (const auto& id : ids) {
    QV_CO_TRY(auto record, load_group_info_locked(engine, id));
    if (!is_populated(record) || record.dentro_dal_ms) continue;
    // Gives the group an entry time where none was recorded. Stamped at 1000, it refuses a device
    // added at 500 unless that one is in the new set, and takes one added at 2000.
    record.dentro_dal_ms = engine.orologio->unix_ms();
    QV_CO_TRY_VOID(save_group_info_locked(engine, record));
  }

  const bool for_new_device = pass.new_device.has_value();
  bool worked = false;
  for (const auto& id : ids) {
    // Asked before the pause so that groups with nothing due cost no waiting.
    if (own_devices_due_for_group(engine, id, *own, candidates, for_new_device).empty()) continue;
    // An ordinary pass does not wait before its first addition; a new device's pass does. With
    // three groups, the second having nothing due, that makes one pause against two.
    if (worked || for_new_device) {
      co_await esecuzione::sleep_for(*engine.orologio, std::chrono::milliseconds(pass.pause_ms));
    }
    // The pause leaves time for a newer pass, the end of the session or a change to the group, so
    // both checks are made again.
    if (!pass_still_current(engine, pass.generation)) co_return Out{};
    const auto due = own_devices_due_for_group(engine, id, *own, candidates, for_new_device);
    if (due.empty()) continue;
    worked = true;
    auto added = co_await add_own_devices(engine, id, *own, due, candidates, pass.pause_ms);
    if (!added) {
      // A parked group lets the loop go on to the next; an error returned here is one that ends
      // the pass.
      if (auto parked = park_group(engine, id, added.error()); !parked) co_return parked;
    }
  }
  co_return Out{};
}

}  // namespace

std::vector<OwnDeviceCandidate> select_own_device_candidates(const protocol::SignedDeviceList& list, const Uuid& own,
                                                             const std::set<Uuid>& new_own_devices,
                                                             bool include_older_devices) {
  std::vector<OwnDeviceCandidate> out;
  for (const auto& d : list.devices) {
    if (d.revoked_at_ms || d.id == own) continue;
    const bool in_set = new_own_devices.contains(d.id);
    // `in_set` travels with the candidate because eligible waives the age comparison for it.
    if (in_set || include_older_devices) out.push_back({d.id, d.added_at_ms, in_set});
  }
  return out;
}

std::vector<Uuid> own_devices_to_add(const protocol::GroupInfo& group, const Uuid& own,
                                     const std::vector<OwnDeviceCandidate>& candidates) {
  std::vector<Uuid> out;
  if (!qualifies(group, own)) return out;
  for (auto c : candidates) {
    // Set on a copy to switch off the age comparison, which own_devices_due_for_group has already
    // made. What remains is whether the device is this one, is already a member or was removed.
    c.in_new_set = true;
    if (eligible(group, own, c)) out.push_back(c.device);
  }
  return out;
}

std::vector<Uuid> own_devices_due_for_group(Engine& engine, const std::string& group_id, const Uuid& own,
                                            const std::vector<OwnDeviceCandidate>& candidates, bool for_new_device) {
  std::vector<Uuid> out;
  auto group = load_group_info_locked(engine, group_id);
  // An unreadable record counts as nothing due, so the pass moves on to the next group.
  if (!group) return out;
  if (group->giro_fermo_all_epoca && *group->giro_fermo_all_epoca == group->epoch && !for_new_device) return out;
  if (!qualifies(*group, own)) return out;
  const auto now = now_ms(engine);
  auto state = engine.gruppi.own_devices_pass.lock();
  // A wait ends at its exact time: `now` equal to the stored value is already due.
  if (auto parked = state->group_retry.find(group_id); parked != state->group_retry.end() && now < parked->second) {
    return out;
  }
  for (const auto& c : candidates) {
    if (!eligible(*group, own, c)) continue;
    if (auto parked = state->device_retry.find(c.device);
        parked != state->device_retry.end() && now < parked->second.retry_at_ms) {
      continue;
    }
    out.push_back(c.device);
  }
  return out;
}

// Doubles from four pauses, a pause counting as at least 1000 ms, up to one day. With a pause of
// 500 the base is 4000: attempt 1 waits 4000, attempt 3 waits 16000, attempt 15 waits 65536000,
// and from attempt 16 on it is the full day.
std::uint64_t own_device_retry_delay(std::uint64_t pause_ms, std::uint32_t attempts) {
  const std::uint64_t base = 4 * std::max<std::uint64_t>(pause_ms, 1000);
  // Attempts 0 and 1 both shift by 0, and the cap at 32 keeps the shift at 31 or less, within the
  // width of the type.
  const unsigned shift = std::min<std::uint32_t>(attempts, 32) - (attempts > 0 ? 1 : 0);
  // Compares against the ceiling shifted down, so that `base << shift` is computed only when it
  // cannot overflow.
  if (base > (kUnGiornoMs >> shift)) return kUnGiornoMs;
  return std::min(base << shift, kUnGiornoMs);
}

bool pass_still_current(Engine& engine, std::uint64_t generation) {
  return engine.gruppi.own_devices_pass.lock()->generation == generation && engine.session_running;
}

// The shared pointer sits in the coroutine frame and keeps the engine alive across suspensions. An
// error ends here in the log, since nobody awaits a result.
boost::asio::awaitable<void> bring_own_devices_into_groups(std::shared_ptr<Engine> engine,
                                                           PassataDeiMieiDispositivi pass) {
  auto ended = co_await run_pass(*engine, pass);
  if (!ended) {
    gruppi::annota(fmt::format("gruppi ai propri dispositivi nuovi: giro fermo ({}), lo riprende la connessione dopo",
                        error_text(ended.error())));
  }
}

void start_own_devices_pass(Engine& engine, std::optional<Uuid> new_device) {
  const auto pause_ms = *engine.gruppi.own_devices_pause_ms.lock();
  // With no pause set, passes are off, and a new device is not even noted in the set.
  if (!pause_ms) return;
  const bool include_older = *engine.gruppi.include_older_devices.lock();
  std::uint64_t generation = 0;
  {
    auto state = engine.gruppi.own_devices_pass.lock();
    if (new_device) {
      state->device_retry.clear();
      state->group_retry.clear();
      // The device stays in the set after this pass, so later passes started without a new device
      // still consider it.
      state->new_own_devices.insert(*new_device);
    } else if (!include_older && state->new_own_devices.empty()) {
      // Returns before the generation is raised, so a pass already running is not cut short for
      // nothing.
      return;
    }
    // From here on any earlier pass fails pass_still_current at its next check.
    generation = ++state->generation;
  }
  auto shared = engine.self.lock();
  const auto executor = *engine.runtime.lock();
  if (!shared || !executor) return;
  esecuzione::spawn_task(*executor, bring_own_devices_into_groups(
                                        std::move(shared), {generation, *pause_ms, new_device, include_older}));
}

}  // namespace qv::client::gruppi
