/*
 * Carries out the work a delivery leaves for after its commit. dispatch_content tests the action's
 * variant for one kind after another and hands the match to its handler, so one arm runs per
 * action. An awaited arm returns its handler's result as its own, while the two arms that await
 * nothing report success whatever happened inside them. follow_up_reporting_code reads the same
 * variant separately, to choose the error that stands for a failed action.
 */
#include "ricezione/dispaccio.hpp"

#include "bracci.hpp"
#include "errore/esiti.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/diretto/file_diretti.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/gruppi.hpp"
#include "annotatore.hpp"
#include "qv/store/allegati/ritiri.hpp"
#include "qv/store/base/recupero.hpp"

namespace qv::client {

namespace {

using A = FollowUpAction;

// Another own device removed rows: their fetch markers go, then the files nothing names.
void withdraw_removed_attachments(Engine& engine, const A::AllegatiRimossi& a) {
  {
    // The inner block gives the store lock back before drop_unreferenced_media runs, since that
    // call is handed the engine and not the locked store.
    auto store = engine.store.lock();
    for (const auto& id : a.allegati) (void)store::delete_da_ritirare(*store, id);
    // A failed maintenance run is only logged as put off; the media are still dropped below.
    if (auto ok = store::store_maintenance_run(*store); !ok) {
      ricezione::annota(esecuzione::Livello::Avviso, "pulizia dopo un rifiuto altrove differita: " + ok.error().text());
    }
  }
  (void)drop_unreferenced_media(engine, a.allegati);
}

}  // namespace

// Both kinds of group request share one code. A kind not named here yields nullopt, so a new kind
// stays out of the user's sight until it is added.
std::optional<ClientError> follow_up_reporting_code(const FollowUpAction& action) {
  if (std::holds_alternative<A::RichiestaGruppo>(action.value) || std::holds_alternative<A::RichiestaRientro>(action.value)) {
    return errore<Codice::richiesta_gruppo_non_accolta>();
  }
  if (std::holds_alternative<A::Cronologia>(action.value)) return errore<Codice::cronologia_non_arrivata>();
  return std::nullopt;
}

boost::asio::awaitable<std::expected<void, ClientError>> dispatch_content(Engine& engine,
                                                                          protocol::IdentityAddress sender,
                                                                          const FollowUpAction& action) {
  const auto& v = action.value;
  if (const auto* a = std::get_if<A::FotoDaRinnovare>(&v)) {
    co_return co_await answer_photo_renewal_request(engine, sender, *a);
  }
  if (const auto* a = std::get_if<A::FileDiretto>(&v)) {
    on_file_diretto_signal(engine, sender, a->sender_device, a->segnale);
    co_return Result<void>{};
  }
  if (const auto* a = std::get_if<A::RichiestaGruppo>(&v)) {
    co_return co_await handle_group_link_request(engine, sender, a->group_id, a->gettone, a->name);
  }
  if (const auto* a = std::get_if<A::Cronologia>(&v)) co_return co_await receive_history_archive(engine, sender, *a);
  if (const auto* a = std::get_if<A::Ritirato>(&v)) co_return co_await collected_upload(engine, sender, *a);
  if (const auto* a = std::get_if<A::RichiestaRientro>(&v)) {
    co_return co_await handle_rientro_request(engine, sender, a->richiesta);
  }
  if (const auto* a = std::get_if<A::NonSiApre>(&v)) co_return co_await resend_kept_copies(engine, sender, *a);
  if (const auto* a = std::get_if<A::QuestoDispositivo>(&v)) co_return co_await answer_own_device(engine, *a);
  if (const auto* a = std::get_if<A::ContattoDaSync>(&v)) co_return co_await contact_from_sibling(engine, *a);
  // The last kind is taken with std::get, which throws on a mismatch: a new kind needs its own arm
  // above this line.
  withdraw_removed_attachments(engine, std::get<A::AllegatiRimossi>(v));
  co_return Result<void>{};
}

}  // namespace qv::client
