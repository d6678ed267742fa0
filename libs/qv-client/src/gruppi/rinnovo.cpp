/*
 * Decides whether this device's leaf key is due for renewal in one group and, if so, commits a
 * self-update. renew first settles transitions still pending, then loads the group afresh, makes
 * the commit, saves the group and sends the change through the transitions. Most obstacles end in
 * a new date in the group's record, so a later call tries again. What remains an error is logged
 * by renew_group_key and goes no further.
 */
#include "gruppi/rinnovo.hpp"

#include <fmt/format.h>

#include "gruppi/registro_gruppi.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/avanzamento.hpp"
#include "gruppi/cambio.hpp"
#include "gruppi/consegna.hpp"
#include "gruppi/consegna_della_transizione.hpp"
#include "gruppi/mls/cifratura.hpp"
#include "gruppi/mls/commit.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/random.hpp"
#include "errore/esiti.hpp"

namespace qv::client::gruppi {
namespace {

// Folds eight random bytes into one number, first byte highest.
std::uint64_t random_u64() {
  std::uint64_t value = 0;
  for (const auto b : system_random().array<8>()) value = (value << 8) | b;
  return value;
}

Result<void> layer_refusal(const mls::GroupLayerError& e) { return std::unexpected(mls::to_client_error(e)); }

boost::asio::awaitable<Result<void>> renew(Engine& engine, const std::string& group_id) {
  auto record = load_group_info_locked(engine, group_id);
  if (!record) co_return std::unexpected(record.error());
  if (!is_populated(*record) || record->rientro_da_confermare || record->da_riammettere) co_return Result<void>{};
  // No date yet means no renewal now: the date falls between now and just under one interval
  // ahead. With an interval of 1000 ms, a draw of 2345 gives now + 345.
  if (!record->prossimo_rinnovo_ms) {
    co_return set_prossimo_rinnovo_locked(engine, group_id, random_u64() % renewal_interval_ms(record->members.size()));
  }
  if (engine.orologio->unix_ms() < *record->prossimo_rinnovo_ms) co_return Result<void>{};

  auto advanced = co_await advance_transitions(engine, group_id);
  std::optional<ClientError> postponed;
  if (!advanced) {
    postponed = advanced.error();
  } else if (advanced->fermo) {
    // A commit pending in another process leaves the date as it is, so the next call tries again
    // at once; other stops cost an hour's delay.
    if (*advanced->fermo == errore<Codice::gruppo>(std::string(kCommitInSospeso))) co_return std::unexpected(*advanced->fermo);
    postponed = advanced->fermo;
  }
  if (postponed) {
    annota(fmt::format("rinnovo di {} rimandato: {}", group_id, error_text(*postponed)));
    co_return set_prossimo_rinnovo_locked(engine, group_id, kRinvioDelRinnovoMs);
  }

  // Advancing may have moved the group on: its record and state are read again.
  QV_CO_TRY(auto loaded, load_group_and_state(engine, group_id));
  if (!loaded.group) co_return Result<void>{};
  auto& group = *loaded.group;
  auto& participant = *loaded.participant;
  // Epoch, token and members describe the state the commit starts from, so they are read before
  // the self-update changes the group.
  const std::uint64_t epoch = group.group.epoch();
  auto token = mls::group_delivery_token(group);
  if (!token) co_return layer_refusal(token.error());
  auto members = mls::group_members(group);
  auto commit = mls::commit_self_update(group, participant.participant());
  if (!commit) co_return set_prossimo_rinnovo_locked(engine, group_id, kRinvioDelRinnovoMs);
  QV_CO_TRY(auto size, sealed_envelope_length(engine, group_id, protocol::GroupMessageKind::Commit, *commit, group));
  // Checked before the group is saved or a transition recorded. An envelope over the limit waits a
  // whole interval, not the one hour of the other delays; an unknown size goes on.
  if (size && *size > engine.gruppi.delivery_limit) {
    co_return set_prossimo_rinnovo_locked(engine, group_id, renewal_interval_ms(loaded.info.members.size()));
  }
  // record_transition takes its delta from the participant's storage, so the updated group has to
  // be there first.
  if (auto kept = mls::save_group(participant.participant(), group); !kept) co_return layer_refusal(kept.error());
  NuovaTransizione change{group_id,         epoch, *token, std::move(*commit), std::nullopt, std::move(members), {},
                          protocol::dopo_locale::Rinnovo{}};
  auto delivered = co_await commit_through_transitions(engine, participant, group, std::move(change));
  if (!delivered) {
    switch (delivered.error().passo) {
      case FallimentoDelCambio::Passo::Registrazione:
        co_return set_prossimo_rinnovo_locked(engine, group_id, kRinvioDelRinnovoMs);
      // A lost claim waits between one and two hours, which spreads out devices that competed for
      // the same epoch. A draw of 9,000,000 leaves 1,800,000 after the modulo, so the delay is
      // 5,400,000 ms, or 90 minutes.
      case FallimentoDelCambio::Passo::Rivendicazione:
        co_return set_prossimo_rinnovo_locked(engine, group_id,
                                              kRinvioDelRinnovoMs + random_u64() % kRinvioDelRinnovoMs);
      // A delivery failure sets no date here and is returned as an error.
      case FallimentoDelCambio::Passo::Consegna: break;
    }
    co_return std::unexpected(delivered.error().errore);
  }
  push_undelivered_report(engine, UndeliveredKind::CambioDiEpoca, delivered->commit,
                          "il rinnovo della chiave del gruppo");
  co_return Result<void>{};
}

}  // namespace

std::expected<void, ClientError> set_prossimo_rinnovo_locked(Engine& engine, std::string_view group_id,
                                                             std::uint64_t delay_ms) {
  // The delay counts from this reading of the clock. The store lock is taken here, so the caller
  // must not already hold it.
  const std::uint64_t now = engine.orologio->unix_ms();
  auto store = engine.store.lock();
  return set_prossimo_rinnovo(*store, group_id, delay_ms, now);
}

boost::asio::awaitable<void> renew_group_key(Engine& engine, std::string group_id) {
  auto done = co_await renew(engine, group_id);
  if (!done) annota(fmt::format("rinnovo della foglia saltato in {}: {}", group_id, error_text(done.error())));
}

}  // namespace qv::client::gruppi
