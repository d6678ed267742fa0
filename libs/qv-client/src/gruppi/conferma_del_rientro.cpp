/*
 * Confirms this device's return to a group by committing an update of its own leaf, and decides
 * what to do when the service refuses. The commit travels the usual road of record, claim and
 * delivery, after which the joined event is pushed. Refusals are counted in the group record per
 * epoch; too many of them, or one that shows the old state is useless, make the device forget its
 * MLS state and mark the group for readmission. Errors end in the log, not with the caller.
 */
#include "errore/esiti.hpp"
#include "gruppi/conferma_del_rientro.hpp"

#include "qv/client/engine.hpp"
#include "gruppi/avanzamento.hpp"
#include "gruppi/consegna_della_transizione.hpp"
#include "gruppi/mls/cifratura.hpp"
#include "gruppi/mls/commit.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/registro_gruppi.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/rivendicazione.hpp"
#include "gruppi/seguiti.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::client::gruppi {

boost::asio::awaitable<std::expected<void, ClientError>> confirm_re_entry(
    std::optional<std::vector<Uuid>> flagged, Engine& engine, MlsParticipant& participant,
    const mls::GroupHandle& group, std::string group_id, Key32 token, Bytes commit, std::uint64_t reentry_epoch) {
  auto members = mls::group_members(group);
  // Counted now because the list is moved into the transition below.
  const std::uint64_t count = members.size();
  // reentry_epoch is the epoch the commit was made from, while the group passed in has already
  // moved past it.
  auto t = record_transition(engine, participant, group,
                             {group_id, reentry_epoch, token, std::move(commit), std::nullopt, std::move(members), {},
                              protocol::dopo_locale::Conferma{std::move(flagged)}});
  if (!t) co_return std::unexpected(t.error());
  QV_CO_TRY_VOID(co_await claim_transition(engine, participant, *t));
  QV_CO_TRY(auto delivered, co_await deliver_transition_envelopes(engine, *t));
  push_undelivered_report(engine, UndeliveredKind::CambioDiEpoca, delivered.commit, "la conferma del rientro");
  push_event(engine, eventi::GroupJoined{std::move(group_id), count});
  co_return std::expected<void, ClientError>{};
}

namespace {

// The first two refusals at one epoch are tolerated; the third exceeds this limit and gives the
// state up.
constexpr std::uint8_t kMaxRefusals = 2;

std::expected<void, ClientError> layer_done(const std::expected<void, mls::GroupLayerError>& done) {
  if (!done) return std::unexpected(mls::to_client_error(done.error()));
  return {};
}

// The service will not take this device back at the group's epoch: the old state goes, and the
// next round asks the members to let this device in again.
std::expected<void, ClientError> give_up_old_state(Engine& engine, const std::string& group_id, ByteView id) {
  // The participant is opened again from storage instead of reusing the one whose group
  // confirm_once has already advanced.
  auto participant = participant_state_open(engine);
  if (!participant) return std::unexpected(participant.error());
  auto forgot = mls::mls_group_forget((*participant)->participant(), id);
  if (!forgot) return std::unexpected(mls::to_client_error(forgot.error()));
  // If there was no group to forget, the state is unchanged and need not be saved.
  if (*forgot) {
    if (auto saved = save_mls_state_or_conflict(engine, **participant); !saved) return saved;
  }
  auto record = load_group_info_locked(engine, group_id);
  if (!record) return std::unexpected(record.error());
  // Sets the readmission flag and clears the refusal bookkeeping together, so that a later Welcome
  // starts with a fresh count.
  record->da_riammettere = true;
  record->rientro_da_confermare = false;
  record->conferme_respinte = 0;
  record->conferma_all_epoca = 0;
  if (auto saved = save_group_info_locked(engine, *record); !saved) return saved;
  push_event(engine, error_event(errore<Codice::rientro_non_confermato>()));
  return {};
}

boost::asio::awaitable<std::expected<void, ClientError>> confirm_once(Engine& engine, const std::string& group_id,
                                                                      bool after_refusal) {
  QV_CO_TRY_VOID(co_await advance_transitions(engine, group_id));
  QV_CO_TRY(auto record, load_group_info_locked(engine, group_id));
  // Checked after the transitions were advanced, since the record is read only then; a group with
  // nothing left to confirm ends here without a commit.
  if (!is_populated(record) || !record.rientro_da_confermare) co_return Result<void>{};
  QV_CO_TRY(auto loaded, open_group_state(engine, std::move(record)));
  if (!loaded.group) co_return Result<void>{};
  auto& group = *loaded.group;
  auto& participant = *loaded.participant;
  // Read before commit_self_update moves the group on, as the refusal checks and the transition
  // both need the epoch being confirmed.
  const std::uint64_t epoch = group.group.epoch();
  // With after_refusal, a refusal already noted at this epoch stops the attempt before a commit is
  // made. If the refusal was at epoch 7 and the group is still at 7 nothing is tried; once it
  // reaches 8 the attempt goes ahead.
  if (after_refusal && loaded.info.conferme_respinte > 0 && loaded.info.conferma_all_epoca >= epoch) {
    co_return Result<void>{};
  }
  auto token = mls::group_delivery_token(group);
  if (!token) co_return std::unexpected(mls::to_client_error(token.error()));
  auto commit = mls::commit_self_update(group, participant.participant());
  if (!commit) co_return std::unexpected(mls::to_client_error(commit.error()));
  if (auto saved = layer_done(mls::save_group(participant.participant(), group)); !saved) co_return saved;
  auto confirmed =
      co_await confirm_re_entry(std::nullopt, engine, participant, group, group_id, *token, std::move(*commit), epoch);
  if (confirmed) co_return Result<void>{};
  const auto status = http_status(confirmed.error());
  // Any other error, including one without an HTTP answer, says nothing about the state's
  // validity, so the state is kept and the error only returned. A 403 skips the counting below and
  // gives up at once.
  if (status != 403 && status != 409) co_return confirmed;
  if (status == 409) {
    const auto named = parse_epoch_from_message(error_text(confirmed.error()));
    // At epoch 7, a 409 naming 7 or more, or no readable epoch, is counted as a refusal. One
    // naming 5 means the service is behind this device's state, and control falls through to
    // giving up.
    if (!named || *named >= epoch) {
      // The record is loaded afresh because the earlier copy was moved into open_group_state and
      // may have aged during the awaits.
      QV_CO_TRY(auto again, load_group_info_locked(engine, group_id));
      if (after_refusal && again.conferma_all_epoca >= epoch) co_return Result<void>{};
      const bool same_epoch = again.conferma_all_epoca >= epoch;
      // Counting starts again at 1 when the stored refusal was for an older epoch. The cap at 255
      // keeps the 8-bit counter from wrapping to 0, which would look like no refusals at all.
      again.conferme_respinte =
          same_epoch ? static_cast<std::uint8_t>(std::min<int>(again.conferme_respinte + 1, 255)) : std::uint8_t{1};
      again.conferma_all_epoca = epoch;
      if (auto saved = save_group_info_locked(engine, again); !saved) co_return saved;
      if (again.conferme_respinte <= kMaxRefusals) co_return Result<void>{};
    }
  }
  co_return give_up_old_state(engine, group_id, group.group.group_id());
}

}  // namespace

boost::asio::awaitable<void> confirm_reentry(Engine& engine, std::string group_id, bool after_refusal) {
  auto confirmed = co_await confirm_once(engine, group_id, after_refusal);
  if (!confirmed) {
    annota.con_errore(esecuzione::Livello::Avviso,
                      "conferma del rientro in " + group_id + " non riuscita: " + error_text(confirmed.error()), confirmed.error());
  }
}

}  // namespace qv::client::gruppi
