/*
 * Runs one pass of the updater, from the switch to a stored installer, and repeats it on a timer.
 * A failure, a refusal or the lack of a newer version ends the pass with `Riprova`, and the loop
 * waits again. The settings must have passed their check before the loop starts, because the pass
 * dereferences them untested.
 */
#include "aggiornamento/ciclo.hpp"

#include <fmt/format.h>

#include "aggiornamento/aggiornatore.hpp"
#include "aggiornamento/impostazioni.hpp"
#include "aggiornamento/minisign.hpp"
#include "qv/esecuzione/tempo.hpp"

namespace qv::desktop {

boost::asio::awaitable<EsitoDelCiclo> update_cycle(const ServiziAggiornamenti& servizi, AggiornamentoPronto* pronto) {
  if (!pronto || updates_switched_off(*pronto)) co_return EsitoDelCiclo::Riprova;
  auto aggiornatore = Aggiornatore::build(accepted_settings(*servizi.impostazioni), servizi.http);
  if (!aggiornatore) {
    servizi.registra(fmt::format("aggiornamenti: {}", aggiornatore.error()));
    co_return EsitoDelCiclo::Riprova;
  }
  aggiornatore->set_timeout(kLimiteDellaRichiesta);

  auto offerto = co_await aggiornatore->check();
  if (!offerto) {
    servizi.registra(fmt::format("aggiornamenti, controllo non riuscito: {}", offerto.error()));
    co_return EsitoDelCiclo::Riprova;
  }
  // The outer result tells failure, the inner optional whether there is anything newer; finding
  // nothing newer is normal and is not logged.
  if (!*offerto) co_return EsitoDelCiclo::Riprova;
  const Aggiornamento& a = **offerto;

  // This address comes from the manifest, which the settings check never saw, so it is tested
  // before anything is requested from it.
  if (!on_site(a.url, site_prefix(servizi.host))) {
    servizi.registra(fmt::format("aggiornamento {} RIFIUTATO: scaricamento fuori dal sito", a.versione));
    co_return EsitoDelCiclo::Riprova;
  }
  auto installatore = co_await aggiornatore->download_and_verify(a);
  if (!installatore) {
    servizi.registra(fmt::format("aggiornamento {} RIFIUTATO o non scaricato: {}", a.versione, installatore.error()));
    co_return EsitoDelCiclo::Riprova;
  }
  // The trusted comment is under the global signature just verified, so the name is the maker's.
  if (signed_file_name(a.firma) != expected_installer_name(a.versione)) {
    servizi.registra(fmt::format("aggiornamento {} RIFIUTATO: firmato per un altro file", a.versione));
    co_return EsitoDelCiclo::Riprova;
  }
  servizi.registra(fmt::format("aggiornamento {} scaricato e verificato ({} byte): si installa all'uscita", a.versione,
                               installatore->size()));
  // Stored after the log line, since the move empties the buffer whose size that line reports.
  pronto->store({a, std::move(*installatore)});
  co_return EsitoDelCiclo::Conservato;
}

boost::asio::awaitable<void> updater_loop(ServiziAggiornamenti servizi, std::shared_ptr<AggiornamentoPronto> pronto,
                                          esecuzione::Durata prima_attesa) {
  // With a first wait of 120 seconds, passes start about 2 minutes, 6 h 2 min and 12 h 2 min after
  // the start, plus the time the earlier passes took.
  for (auto attesa = prima_attesa;; attesa = kAttesa) {
    co_await esecuzione::sleep_for(*servizi.orologio, attesa);
    if (co_await update_cycle(servizi, pronto.get()) == EsitoDelCiclo::Conservato) co_return;
  }
}

}  // namespace qv::desktop
