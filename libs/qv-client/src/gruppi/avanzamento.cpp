/*
 * Walks a group's recorded epochs in order and takes each change through claim, landing and
 * delivery. A change refused for good is removed and the walk goes on; one that fails for the
 * moment is released and ends the walk with fermo set, which is a normal result and not an error.
 * advance_all_transitions does this for each group with records and only logs what stops.
 */
#include "gruppi/avanzamento.hpp"

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "gruppi/consegna_della_transizione.hpp"
#include "gruppi/rivendicazione.hpp"
#include "qv/client/comune.hpp"
#include "gruppi/registro_gruppi.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/store/gruppi/transizioni.hpp"

namespace qv::client::gruppi {
namespace {

constexpr Annotatore kAnnotaTransizioni{"qv_client::groups::transizioni"};

using Tipo = EsitoDellaRivendicazione::Tipo;

}  // namespace

boost::asio::awaitable<std::expected<EsitoDellAvanzamento, ClientError>> advance_transitions(Engine& engine,
                                                                                             std::string group_id) {
  auto epochs = store_entry(engine, [&](store::Store& s) { return client_result(store::transizioni_of_group(s, group_id)); });
  if (!epochs) co_return std::unexpected(epochs.error());
  for (const auto epoch : *epochs) {
    QV_CO_TRY(auto taken, take_transizione(engine, group_id, epoch, std::nullopt));
    if (!taken) {
      // Nothing was taken, so the stored text decides. A record gone or already claimed does not
      // hold up the later epochs, but an unclaimed one does: with 4 claimed, 5 unclaimed and
      // neither to be had, 4 is passed over, the run stops at 5 and 6 is not touched.
      auto text = store_entry(engine, [&](store::Store& s) { return client_result(store::transizione_get(s, group_id, epoch)); });
      if (!text) co_return std::unexpected(text.error());
      if (!*text) continue;
      QV_CO_TRY(auto record, parse_transizione(**text));
      if (record.rivendicata) continue;
      co_return EsitoDellAvanzamento{errore<Codice::gruppo>(std::string(kCommitInSospeso))};
    }
    Transizione& t = *taken;
    if (!t.rivendicata) {
      const auto outcome = co_await claim_resolving_conflict(engine, t);
      if (outcome.tipo == Tipo::Rifiutata) {
        kAnnotaTransizioni(esecuzione::Livello::Info, "transizione di " + group_id + " non passata: " + error_text(*outcome.errore));
        QV_CO_TRY_VOID(remove_transizione(engine, t));
        continue;
      }
      if (outcome.tipo == Tipo::Transitoria) {
        release_transizione(engine, t);
        co_return EsitoDellAvanzamento{*outcome.errore};
      }
      QV_CO_TRY(auto landed, resume_commit(engine, t, nullptr));
      // merged is true only for the run that landed the change, so a repeated run does not
      // announce the joining again.
      if (landed.merged && std::holds_alternative<protocol::dopo_locale::Conferma>(t.dopo_locale)) {
        push_event(engine, eventi::GroupJoined{group_id, landed.members});
      }
    }
    // A record claimed by an earlier run comes straight here, so envelopes left over after a
    // landing are still delivered.
    release_transizione(engine, t);
    QV_CO_TRY(auto delivered, co_await deliver_transition_envelopes(engine, t));
    push_undelivered_report(engine, UndeliveredKind::CambioDiEpoca, delivered.commit, "il cambio di epoca");
    push_undelivered_report(engine, UndeliveredKind::InvitoAlGruppo, delivered.welcome, "l'invito al gruppo");
  }
  co_return EsitoDellAvanzamento{};
}

boost::asio::awaitable<void> advance_all_transitions(Engine& engine) {
  auto groups = store_entry(engine, [](store::Store& s) { return client_result(store::transizioni_all(s)); });
  auto warn = [](const std::string& group_id, const ClientError& e) {
    kAnnotaTransizioni.con_errore(esecuzione::Livello::Avviso, "transizioni di " + group_id + " non riprese", e);
  };
  if (!groups) {
    warn("tutti i gruppi", groups.error());
    co_return;
  }
  for (const auto& group_id : *groups) {
    auto advanced = co_await advance_transitions(engine, group_id);
    // A failure or a stop in one group is logged and the next group still gets its turn.
    if (!advanced) {
      warn(group_id, advanced.error());
    } else if (advanced->fermo) {
      warn(group_id, *advanced->fermo);
    }
  }
}

}  // namespace qv::client::gruppi
