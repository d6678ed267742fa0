/*
 * Ties the user's switch, the settings check and the slot for a verified update to what happens at
 * set-up, on request and at exit. The settings are checked before the background loop starts and
 * again before an install. The switch is looked up in the data folder at each question, so a
 * change counts without a restart. The loop fills the slot and the exit path empties it.
 */
#include "aggiornamento/aggiornamento.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "aggiornamento/aggiornatore.hpp"
#include "aggiornamento/ciclo.hpp"
#include "aggiornamento/impostazioni.hpp"
#include "lib/file_della_cartella.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "sistema/installatore.hpp"

namespace qv::desktop {
namespace {

constexpr std::string_view kSpentiDallaPersona = "spenti dalla persona\n";

// Absent settings are checked as a default `Value`, which has no key text, so they end as an
// error. Only after this passes may `impostazioni` be dereferenced.
std::expected<void, std::string> config_check(const ServiziAggiornamenti& servizi) {
  return check_updater_config(servizi.impostazioni.value_or(protocol::json::Value{}), site_prefix(servizi.host));
}

Fatto write_switch_file(const std::filesystem::path& file) {
  if (auto scritto = write_row(file.parent_path(), kAggiornamentiSpenti, kSpentiDallaPersona); !scritto) {
    return std::unexpected("aggiornamenti: " + scritto.error());
  }
  return {};
}

}  // namespace

void AggiornamentoPronto::store(AggiornamentoVerificato verificato) {
  std::lock_guard l(mutex_);
  in_attesa_ = std::move(verificato);
}

std::optional<AggiornamentoVerificato> AggiornamentoPronto::take() {
  std::lock_guard l(mutex_);
  // The exchange leaves the slot empty; a plain move out of the optional would leave it engaged
  // with a moved-from update.
  return std::exchange(in_attesa_, std::nullopt);
}

void AggiornamentoPronto::drop() {
  std::lock_guard l(mutex_);
  in_attesa_.reset();
}

bool updates_switched_off(const AggiornamentoPronto& pronto) {
  return mark_present(pronto.file_spento.parent_path(), kAggiornamentiSpenti);
}

void start_updater(const ServiziAggiornamenti& servizi, std::shared_ptr<AggiornamentoPronto> pronto) {
  if (auto ok = config_check(servizi); !ok) {
    servizi.registra(fmt::format("aggiornamenti spenti: {}", ok.error()));
    return;
  }
  esecuzione::spawn_task(servizi.executor, updater_loop(servizi, std::move(pronto), kPrimaAttesa));
}

StatoAggiornamenti updates_status(const ServiziAggiornamenti& servizi, const AggiornamentoPronto& pronto) {
  return {!updates_switched_off(pronto), config_check(servizi).has_value()};
}

Fatto set_updates_enabled(AggiornamentoPronto& pronto, bool acceso) {
  if (acceso) {
    if (auto tolto = remove_row(pronto.file_spento.parent_path(), kAggiornamentiSpenti); !tolto) {
      return std::unexpected("aggiornamenti: " + tolto.error());
    }
    return {};
  }
  // The waiting update goes first, so it is gone even when the switch file cannot be written. A
  // cycle already under way may still store another; the switch read at exit then keeps that one
  // from being installed.
  pronto.drop();
  return write_switch_file(pronto.file_spento);
}

void install_pending_update(const ServiziAggiornamenti& servizi, AggiornamentoPronto* pronto) {
  if (!pronto || updates_switched_off(*pronto)) return;
  // Taking the update empties the slot before the remaining checks, so a second call finds nothing
  // to install, even after a failure.
  auto verificato = pronto->take();
  if (!verificato) return;
  if (servizi.installatore->shutting_down()) return;
  auto installato = [&]() -> std::expected<void, std::string> {
    if (auto ok = config_check(servizi); !ok) return std::unexpected(ok.error());
    auto aggiornatore = Aggiornatore::build(accepted_settings(*servizi.impostazioni), servizi.http);
    if (!aggiornatore) return std::unexpected(aggiornatore.error());
    if (auto ok = aggiornatore->verify(verificato->aggiornamento, verificato->installatore); !ok) return ok;
    return Aggiornatore::install(verificato->aggiornamento, verificato->installatore, *servizi.installatore);
  }();
  if (!installato) fmt::print(stderr, "morvane: l'aggiornamento non si installa: {}\n", installato.error());
}

}  // namespace qv::desktop
