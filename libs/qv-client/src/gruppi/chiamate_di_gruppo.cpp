/*
 * Announces that this device starts, joins or leaves a group call, after noting the same step
 * locally. The join marker and the call register are updated in one transaction under the store
 * lock, and the control message is sent to the group once that lock is released. Since the local
 * note comes first, a failed send does not undo it.
 */
#include "qv/client/gruppi.hpp"

#include <algorithm>

#include "gruppi/chiamate_nel_registro.hpp"
#include "transazione.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "gruppi/controlli.hpp"
#include "gruppi/richieste.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/store/account/chiamate_e_richieste.hpp"

namespace qv::client {

boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> announce_group_call(Engine& engine,
                                                                                     PassoDellaChiamataDiGruppo passo) {
  namespace mls = gruppi::mls;
  QV_CO_TRY(auto record, gruppi::load_group_info_locked(engine, passo.group_id));
  if (!gruppi::is_populated(record)) co_return std::unexpected(unknown_group());
  {
    auto store = engine.store.lock();
    const std::uint64_t now = engine.orologio->unix_ms();
    // One transaction keeps marker and register in step: an error from any of these calls is
    // returned out of the lambda instead of leaving the steps to be treated as done.
    auto noted = in_transaction(*store, [&](store::Store& s) -> std::expected<void, ClientError> {
      gruppi::ChiamataNelRegistro voce{passo.group_id, passo.call_id, gruppi::PassoNelRegistro::Aperto, passo.video,
                                       true, now, std::nullopt};
      // Steps of 2 and above count as leaving, 1 as joining and 0 as opening.
      if (passo.passo >= 2) {
        auto entered = store::chiamata_di_gruppo_entrata_get(s);
        if (!entered) return std::unexpected(client_error_from_store(entered.error()));
        // The join time is used only if the marker belongs to this call; a marker from another
        // call would give a wrong duration. A negative stored time becomes 0 before the unsigned
        // cast, where it would otherwise turn into a huge value.
        if (*entered && (*entered)->call_id == passo.call_id)
          voce.entrato_ms = static_cast<std::uint64_t>(std::max<std::int64_t>((*entered)->at_ms, 0));
        voce.passo = gruppi::PassoNelRegistro::Uscito;
        if (auto cleared = store::chiamata_di_gruppo_entrata_clear(s, passo.call_id); !cleared)
          return std::unexpected(client_error_from_store(cleared.error()));
      } else {
        if (passo.passo == 1) voce.passo = gruppi::PassoNelRegistro::Entrato;
        // Opening counts as joining too, so both write the marker that a later leave reads its
        // start time from.
        auto put = store::chiamata_di_gruppo_entrata_put(s, {passo.group_id, passo.call_id, static_cast<std::int64_t>(now)});
        if (!put) return std::unexpected(client_error_from_store(put.error()));
      }
      return gruppi::file_group_call(s, voce);
    });
    if (!noted) co_return std::unexpected(noted.error());
  }
  // Clamped before the cast, matching the test above: a step of 5 is sent as 2.
  mls::ControlloGruppo::Chiamata chiamata{passo.call_id, static_cast<mls::PassoChiamata>(std::min<std::uint8_t>(passo.passo, 2)),
                                          passo.video, {}};
  if (passo.schermo) chiamata.capacita.emplace_back("schermo-v1");
  if (passo.browser) chiamata.capacita.emplace_back("browser");
  mls::ControlloGruppo control{std::move(chiamata)};
  std::string what = "l'annuncio della chiamata";
  co_return co_await gruppi::send_group_control(engine, std::move(passo.group_id), std::move(what), std::move(control));
}

}  // namespace qv::client
