#include "avvio/ganci.hpp"

#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "avvio/avvio.hpp"
#include "comandi/tabella.hpp"
#include "custodia/apertura.hpp"

namespace qv::desktop {

void FinestreDelGuscio::emit_to(std::string_view finestra, std::string_view evento, std::string payload) {
  guscio_.emetti(finestra, evento, std::move(payload));
}

bool renew_if_detached(Nucleo& nucleo) {
  std::optional<std::uint64_t> quando;
  {
    auto client = nucleo.nucleo_client();
    if (!client) return false;
    auto letto = (*client)->read_staccato();
    if (letto) quando = *letto;
  }
  if (!quando) {
    nucleo.log("staccato: il magazzino non lo conferma, la chiave resta");
    return false;
  }
  if (auto rifatta = renew_key_after_detach(nucleo, *quando); !rifatta) {
    nucleo.log("staccato: la chiave non si rifa': " + rifatta.error());
    return false;
  }
  return true;
}

void handle_engine_events(Programma& programma, std::span<const client::ClientEvent> eventi) {
  auto* nucleo = programma.stati.trova<Nucleo>();
  const bool staccato = std::ranges::any_of(
      eventi, [](const client::ClientEvent& e) { return std::holds_alternative<client::eventi::Staccato>(e); });
  if (staccato && nucleo) {
    // One renewal per batch, however many detachments it holds.
    try {
      std::thread([nucleo] {
        pthread_setname_np(pthread_self(), "morvane-chiave-nuova");
        (void)renew_if_detached(*nucleo);
      }).detach();
    } catch (const std::system_error&) {
    }
  }
}

Fatto install_nucleo_hooks(Programma& programma) {
  auto* nucleo = programma.stati.trova<Nucleo>();
  if (!nucleo) return std::unexpected(std::string("il nucleo non c'e'"));
  std::lock_guard lock(nucleo->pompa_mutex);
  nucleo->pompa.raw_hook = std::make_shared<const GancioGrezzo>(
      [&programma](std::span<const client::ClientEvent> eventi) { handle_engine_events(programma, eventi); });
  nucleo->pompa.json_hook = std::make_shared<const GancioJson>([&programma, nucleo](protocol::json::Value valore) {
    FinestreDelGuscio finestre(programma.finestre);
    forward_nucleo_eventi(std::move(valore), nucleo, finestre);
  });
  return start_pompa(*nucleo);
}

}  // namespace qv::desktop
