#include "aggiornamento/aggiornamento.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "aggiornamento/aggiornatore.hpp"
#include "aggiornamento/ciclo.hpp"
#include "aggiornamento/impostazioni.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "sistema/installatore.hpp"

namespace qv::desktop {
namespace {

constexpr std::string_view kSpentiDallaPersona = "spenti dalla persona\n";

std::expected<void, std::string> config_check(const ServiziAggiornamenti& servizi) {
  return check_updater_config(servizi.impostazioni.value_or(protocol::json::Value{}), site_prefix(servizi.host));
}

Fatto write_switch_file(const std::filesystem::path& file) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return std::unexpected(fmt::format("aggiornamenti: {}", std::generic_category().message(errno)));
  const bool scritto = std::fwrite(kSpentiDallaPersona.data(), 1, kSpentiDallaPersona.size(), f) == kSpentiDallaPersona.size();
  const int errore_scrittura = errno;
  const bool chiuso = std::fclose(f) == 0;
  if (!scritto || !chiuso) {
    return std::unexpected(fmt::format("aggiornamenti: {}", std::generic_category().message(scritto ? errno : errore_scrittura)));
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
  return std::exchange(in_attesa_, std::nullopt);
}

void AggiornamentoPronto::drop() {
  std::lock_guard l(mutex_);
  in_attesa_.reset();
}

bool updates_switched_off(const AggiornamentoPronto& pronto) {
  std::error_code ec;
  const auto stato = std::filesystem::status(pronto.file_spento, ec);
  return !ec && std::filesystem::exists(stato);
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
    std::error_code ec;
    std::filesystem::remove(pronto.file_spento, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(fmt::format("aggiornamenti: {}", ec.message()));
    return {};
  }
  pronto.drop();
  return write_switch_file(pronto.file_spento);
}

void install_pending_update(const ServiziAggiornamenti& servizi, AggiornamentoPronto* pronto) {
  if (!pronto || updates_switched_off(*pronto)) return;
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
