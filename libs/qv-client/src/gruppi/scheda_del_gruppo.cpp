/*
 * Reads, rebuilds and writes the record each group keeps as serialized text in the store, and
 * pairs it with the group's MLS state when both are needed. Reads start from stored_record; writes
 * end in save_group_info, which puts back the link fields already stored, so a stale copy cannot
 * undo them. A group just joined goes through store_joined_group, which saves the MLS state,
 * rebuilds the record from it, marks the join and sets the next renewal inside one transaction.
 */
#include "gruppi/scheda_del_gruppo.hpp"

#include <algorithm>
#include <limits>

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "gruppi/albero.hpp"
#include "gruppi/utilita_di_gruppo.hpp"
#include "transazione.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/store/account/passaggio.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/store/gruppi/reazioni_di_gruppo.hpp"
#include "qv/client/satura.hpp"

namespace qv::client::gruppi {
namespace {

constexpr std::uint64_t kGiornoMs = 86'400'000;
// Ceiling for the interval alone: 30 x 86,400,000 ms. The random part is added afterwards, so a
// full delay can reach just under thirty days and six hours.
constexpr std::uint64_t kTrentaGiorniMs = 2'592'000'000;
constexpr std::uint64_t kSeiOreMs = 21'600'000;

// The stored record as it parses; none for no row or a text that does not parse.
std::expected<std::optional<protocol::GroupInfo>, ClientError> stored_record(store::Store& store,
                                                                              std::string_view group_id) {
  // Only a failed read is an error. Unparseable text counts as no record, so a later
  // save_group_info replaces it instead of failing on it.
  auto text = client_result(store::group_get(store, group_id));
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::nullopt;
  auto parsed = protocol::parse_group_info(as_bytes(**text));
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// Overwrites these fields with the stored values, whatever the caller put in them. A change to one
// of them must therefore be written with group_put directly, as change_stored_record does; through
// save_group_info it would be lost.
void keep_link_fields(protocol::GroupInfo& copy, const protocol::GroupInfo& stored) {
  copy.link_token = stored.link_token;
  copy.link_scade_ms = stored.link_scade_ms;
  copy.link_ingressi = stored.link_ingressi;
  copy.link_rimandate = stored.link_rimandate;
  copy.link_ritirato_ms = stored.link_ritirato_ms;
  copy.link_chiuso_per_rimozione_ms = stored.link_chiuso_per_rimozione_ms;
  copy.link_gettone_chiuso = stored.link_gettone_chiuso;
  copy.link_avvisati = stored.link_avvisati;
  copy.spostamento = stored.spostamento;
}

// The store column is signed: a time above the signed maximum is held at that maximum instead of
// turning negative.
std::int64_t as_column(std::uint64_t ms) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(ms, std::numeric_limits<std::int64_t>::max()));
}

}  // namespace

// load_group_info succeeds for an unknown group too, so callers use this test to tell a real
// record from one holding little more than its id.
bool is_populated(const protocol::GroupInfo& group) { return !group.name.empty() || !group.members.empty(); }

// Combines the record with the timer stored apart from it. Nothing is written here: the filled-in
// values reach the store only if the caller saves the result.
std::expected<protocol::GroupInfo, ClientError> load_group_info(store::Store& store, std::string_view group_id,
                                                               std::uint64_t now_ms) {
  auto stored = stored_record(store, group_id);
  if (!stored) return std::unexpected(stored.error());
  protocol::GroupInfo group;
  if (*stored) {
    group = std::move(**stored);
  } else {
    group.id = std::string(group_id);
  }
  auto timer = client_result(store::group_timer_get(store, group_id));
  if (!timer) return std::unexpected(timer.error());
  // The separately stored timer wins over whatever the record's own text says.
  group.termine = *timer;
  if (!group.memoria_dal_ms) group.memoria_dal_ms = now_ms;
  return group;
}

std::expected<protocol::GroupInfo, ClientError> load_group_info_locked(Engine& engine, std::string_view group_id) {
  const std::uint64_t now = engine.orologio->unix_ms();
  auto store = engine.store.lock();
  return load_group_info(*store, group_id, now);
}

// Skips the timer and the defaults that load_group_info adds. A record that parses but has an
// empty name gives back the empty string, not the fallback.
std::expected<std::string, ClientError> load_group_info_bare(store::Store& store, std::string_view group_id) {
  auto stored = stored_record(store, group_id);
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return std::string("gruppo");
  return (*stored)->name;
}

// Works on a copy, so the caller's record does not receive the link fields taken from the store.
// With no readable stored record there is nothing to keep, and the caller's own link fields are
// written.
std::expected<void, ClientError> save_group_info(store::Store& store, const protocol::GroupInfo& group,
                                                 std::uint64_t now_ms) {
  protocol::GroupInfo copy = group;
  auto stored = stored_record(store, group.id);
  if (!stored) return std::unexpected(stored.error());
  if (*stored) keep_link_fields(copy, **stored);
  const Bytes text = protocol::serialize_group_info(copy);
  return client_result(store::group_put(store, copy.id, text, as_column(now_ms)));
}

std::expected<void, ClientError> save_group_info_locked(Engine& engine, const protocol::GroupInfo& group) {
  const std::uint64_t now = engine.orologio->unix_ms();
  auto store = engine.store.lock();
  return save_group_info(*store, group, now);
}

// Needs both a record and an MLS state, unlike load_group_and_state, which accepts a missing
// state. The store mutex is held only while the record is read.
std::expected<GruppoAperto, ClientError> require_group(Engine& engine, MlsParticipant& participant,
                                                       std::string_view group_id) {
  const auto id = from_hex(group_id);
  if (!id) return std::unexpected(errore<Codice::gruppo>("gruppo non valido"));
  auto info = load_group_info_locked(engine, group_id);
  if (!info) return std::unexpected(info.error());
  const bool populated = is_populated(*info);
  // Only rientro_da_confermare stops a group here. One marked da_riammettere goes on, and is
  // usable if its MLS state is found.
  if (populated && info->rientro_da_confermare) return std::unexpected(errore<Codice::gruppo_da_riammettere>());
  auto group = mls::mls_group_load(participant.participant(), *id);
  if (!group) return std::unexpected(mls::to_client_error(group.error()));
  if (!*group) {
    // Without MLS state the record decides the error: a waiting group that came from a link, any
    // other waiting group, or a group this device does not know.
    const bool waiting = populated && info->da_riammettere;
    if (waiting && info->dal_collegamento) return std::unexpected(errore<Codice::gruppo_dal_collegamento>());
    if (waiting) return std::unexpected(errore<Codice::gruppo_da_riammettere>());
    return std::unexpected(errore<Codice::gruppo>("gruppo sconosciuto"));
  }
  // The handle was loaded without regard to the record, so the recorded rights are applied before
  // the caller can use it.
  hold_recorded_rights(**group, *info);
  return GruppoAperto{std::move(**group), std::move(*info)};
}

std::expected<GruppoCaricato, ClientError> load_group_and_state(Engine& engine, std::string_view group_id) {
  auto info = load_group_info_locked(engine, group_id);
  if (!info) return std::unexpected(info.error());
  return open_group_state(engine, std::move(*info));
}

// A missing MLS state is not an error: the result then has an empty group, which callers must test
// before use.
std::expected<GruppoCaricato, ClientError> open_group_state(Engine& engine, protocol::GroupInfo info) {
  auto participant = participant_state_open(engine);
  if (!participant) return std::unexpected(participant.error());
  const auto id = from_hex(info.id);
  if (!id) return std::unexpected(errore<Codice::gruppo>("gruppo non valido"));
  auto group = mls::mls_group_load((*participant)->participant(), *id);
  if (!group) return std::unexpected(mls::to_client_error(group.error()));
  if (*group) hold_recorded_rights(**group, info);
  return GruppoCaricato{std::move(info), std::move(*participant), std::move(*group)};
}

// Starts from the image of the record already stored under the handle's group id and applies the
// tree's changes to it, rather than building a record from nothing.
std::expected<protocol::GroupInfo, ClientError> group_info_for_mls_group(store::Store& store,
                                                                         const MlsParticipant& participant,
                                                                         const mls::GroupHandle& group,
                                                                         std::string_view name, std::uint64_t now_ms) {
  auto image = group_image_of_record(store, to_hex(group.group.group_id()));
  if (!image) return std::unexpected(image.error());
  return apply_tree_changes(store, participant, group, name, std::move(*image), now_ms);
}

std::expected<protocol::GroupInfo, ClientError> group_info_for_mls_group_locked(Engine& engine,
                                                                                const mls::GroupHandle& group,
                                                                                std::string_view name) {
  auto participant = participant_state_open(engine);
  if (!participant) return std::unexpected(participant.error());
  const std::uint64_t now = engine.orologio->unix_ms();
  auto store = engine.store.lock();
  return group_info_for_mls_group(*store, **participant, group, name, now);
}

// Grows with the cube of the member count, in whole days from 1 to 30. Zero members count as one.
std::uint64_t renewal_interval_ms(std::uint64_t members) {
  const std::uint64_t n = std::max<std::uint64_t>(members, 1);
  const std::uint64_t cube = saturating_mul(saturating_mul(n, n), n);
  // For 10 members q is 349,951, below 2^24, so one day. For 100 it is 349,951,388, about 20.9
  // times 2^24, so 21 days. From 112 members on the result is thirty days.
  const std::uint64_t q = saturating_mul(cube, 4'837'728) / 13'824;
  // q / 2^24 rounded up, without overflowing near the top.
  const std::uint64_t days = std::max<std::uint64_t>((q >> 24) + ((q & 0xFF'FFFF) != 0 ? 1 : 0), 1);
  return std::min(saturating_mul(days, kGiornoMs), kTrentaGiorniMs);
}

// Each call draws eight new random bytes, so devices that schedule at the same moment for the same
// member count still tend to get different due times.
std::uint64_t renewal_delay_ms(std::uint64_t members) {
  const auto r = system_random().array<8>();
  std::uint64_t value = 0;
  for (const auto b : r) value = (value << 8) | b;
  return renewal_interval_ms(members) + value % kSeiOreMs;
}

std::expected<void, ClientError> set_prossimo_rinnovo(store::Store& store, std::string_view group_id,
                                                      std::uint64_t delay_ms, std::uint64_t now_ms) {
  auto group = load_group_info(store, group_id, now_ms);
  if (!group) return std::unexpected(group.error());
  // Without this, scheduling for an unknown group would save a nearly empty record for it.
  if (!is_populated(*group)) return {};
  group->prossimo_rinnovo_ms = saturating_add(now_ms, delay_ms);
  return save_group_info(store, *group, now_ms);
}

std::expected<void, ClientError> schedule_group_key_renewal_locked(Engine& engine, std::string_view group_id,
                                                                   std::uint64_t members) {
  const std::uint64_t now = engine.orologio->unix_ms();
  auto store = engine.store.lock();
  return set_prossimo_rinnovo(*store, group_id, renewal_delay_ms(members), now);
}

// Runs in a single transaction, so the MLS state and the record that describes it are stored
// together. Errors come back through the same result as the empty "not stored" case.
std::expected<std::optional<protocol::GroupInfo>, ClientError> store_joined_group(
    store::Store& store, MlsParticipant& participant, const mls::GroupHandle& group, std::string_view name,
    std::optional<std::string> inviter, const std::vector<Uuid>& non_confermate, std::uint64_t now_ms) {
  return in_transaction(
      store,
      [&](store::Store& s) -> Result<std::optional<protocol::GroupInfo>> {
        // Checked before anything is written: while this device is being moved, a join is refused.
        auto passaggio = client_result(store::stato_passaggio_get(s));
        if (!passaggio) return std::unexpected(passaggio.error());
        if (passaggio->in_corso()) {
          return std::unexpected(client_error_from_store(store::StoreError(store::StoreError::Kind::DeviceMoveInProgress)));
        }
        auto saved = save_mls_state(s, participant, false);
        if (!saved) return std::unexpected(saved.error());
        // Nothing written means no record either; the empty result also makes the closing
        // predicate answer false.
        if (!saved->scritto()) return std::nullopt;
        auto rebuilt = group_info_for_mls_group(s, participant, group, name, now_ms);
        if (!rebuilt) return std::unexpected(rebuilt.error());
        // The join marks go on a record loaded afresh, with its timer and defaults, while
        // `rebuilt` is what the caller receives.
        auto again = load_group_info(s, rebuilt->id, now_ms);
        if (!again) return std::unexpected(again.error());
        // An empty list leaves the stored one as it is; it does not clear it.
        if (!non_confermate.empty()) again->non_confermate = non_confermate;
        // Joining at epoch 0 or 1 gives 0, meaning no starting moment; joining at epoch 5, say,
        // gives the present time.
        const std::uint64_t dentro = group.group.epoch() < 2 ? 0 : now_ms;
        again->memoria_dal_ms = dentro;
        again->dentro_dal_ms = dentro;
        again->dal_collegamento = false;
        // Assigned even when there is no inviter, which clears an older request. While it is set,
        // typing notices from the group are dropped.
        again->richiesta_da = std::move(inviter);
        if (auto saved_info = save_group_info(s, *again, now_ms); !saved_info) return std::unexpected(saved_info.error());
        // Must follow the save above: this call loads and saves the record itself, and saving
        // `again` afterwards would put the old due time back.
        if (auto renewal = set_prossimo_rinnovo(s, rebuilt->id, renewal_delay_ms(rebuilt->members.size()), now_ms);
            !renewal) {
          return std::unexpected(renewal.error());
        }
        return std::optional<protocol::GroupInfo>(std::move(*rebuilt));
      },
      [](const std::optional<protocol::GroupInfo>& stored) { return stored.has_value(); });
}

}  // namespace qv::client::gruppi
