#include "qv/client/gruppi/conferma_del_rientro.hpp"

#include "qv/client/engine.hpp"
#include "qv/client/gruppi/avanzamento.hpp"
#include "qv/client/gruppi/consegna_della_transizione.hpp"
#include "qv/client/gruppi/mls/cifratura.hpp"
#include "qv/client/gruppi/mls/commit.hpp"
#include "qv/client/gruppi/scheda_del_gruppo.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/client/gruppi/mls/diritti.hpp"
#include "qv/client/gruppi/rivendicazione.hpp"

// g++ 12 takes the awaitable frame's own sized operator delete for a mismatch in these coroutines.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace qv::client::gruppi {

boost::asio::awaitable<std::expected<void, ClientError>> confirm_re_entry(
    std::optional<std::vector<Uuid>> flagged, Engine& engine, MlsParticipant& participant,
    const mls::GroupHandle& group, std::string group_id, Key32 token, Bytes commit, std::uint64_t reentry_epoch) {
  auto members = mls::group_members(group);
  const std::uint64_t count = members.size();
  auto t = record_transition(engine, participant, group,
                             {group_id, reentry_epoch, token, std::move(commit), std::nullopt, std::move(members), {},
                              protocol::dopo_locale::Conferma{std::move(flagged)}});
  if (!t) co_return std::unexpected(t.error());
  auto claimed = co_await claim_transition(engine, participant, *t);
  if (!claimed) co_return std::unexpected(claimed.error());
  auto delivered = co_await deliver_transition_envelopes(engine, *t);
  if (!delivered) co_return std::unexpected(delivered.error());
  push_undelivered_report(engine, UndeliveredKind::CambioDiEpoca, delivered->commit, "la conferma del rientro");
  engine.events.push(eventi::GroupJoined{std::move(group_id), count});
  co_return std::expected<void, ClientError>{};
}

namespace {

std::expected<void, ClientError> layer_done(const std::expected<void, mls::GroupLayerError>& done) {
  if (!done) return std::unexpected(mls::to_client_error(done.error()));
  return {};
}

boost::asio::awaitable<std::expected<void, ClientError>> confirm_again(Engine& engine, const std::string& group_id,
                                                                       bool skip_refused) {
  auto record = load_group_info_locked(engine, group_id);
  if (!record) co_return std::unexpected(record.error());
  if (!is_populated(*record) || !record->rientro_da_confermare) co_return std::expected<void, ClientError>{};
  auto participant = participant_state_open(engine);
  if (!participant) co_return std::unexpected(participant.error());
  const auto id = from_hex(group_id);
  if (!id) co_return std::unexpected(errore<Codice::gruppo>("gruppo non valido"));
  auto group = mls::mls_group_load((*participant)->participant(), *id);
  if (!group) co_return std::unexpected(mls::to_client_error(group.error()));
  if (!*group) co_return std::expected<void, ClientError>{};
  const std::uint64_t epoch = (*group)->group.epoch();
  if (skip_refused && record->conferme_respinte > 0 && record->conferma_all_epoca >= epoch) {
    co_return std::expected<void, ClientError>{};
  }
  auto token = mls::group_delivery_token(**group);
  if (!token) co_return std::unexpected(mls::to_client_error(token.error()));
  auto commit = mls::commit_self_update(**group, (*participant)->participant());
  if (!commit) co_return std::unexpected(mls::to_client_error(commit.error()));
  if (auto saved = layer_done(mls::save_group((*participant)->participant(), **group)); !saved) co_return saved;
  co_return co_await confirm_re_entry(std::nullopt, engine, **participant, **group, group_id, *token, std::move(*commit),
                                      epoch);
}

}  // namespace

boost::asio::awaitable<void> advance_group_after_change(std::string group_id, Engine& engine, bool skip_refused) {
  (void)co_await advance_transitions(engine, group_id);
  auto confirmed = co_await confirm_again(engine, group_id, skip_refused);
  if (!confirmed) {
    esecuzione::registra({esecuzione::Livello::Avviso, "qv_client::groups",
                          "conferma del rientro in " + group_id + " non riuscita: " + error_text(confirmed.error()),
                          {{"errore", error_text(confirmed.error())}}});
  }
}

}  // namespace qv::client::gruppi
