/*
 * Carries each queued call signal to the core and reports how it went, and runs two small chores
 * of the call code on threads of their own. An item holds one of three contents, and the `send`
 * overload for that content picks the core's call. A failure goes to the log, and the outcome goes
 * to the router when the item carries a report number. The detached threads give nothing back to
 * their starter, so the shell they borrow by reference must outlive them.
 */
#include "avvio/fili_delle_chiamate.hpp"

#include <pthread.h>

#include <chrono>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "chiamate/ambiente.hpp"
#include "chiamate/schermo.hpp"
#include "nucleo/domande.hpp"
#include "nucleo/nucleo.hpp"
#include "sistema/guscio/guscio.hpp"
#include "sistema/guscio/indirizzi.hpp"

namespace qv::desktop {

namespace {

using namespace std::chrono_literals;

constexpr auto kCandidatoScaduto = 20s;
constexpr std::string_view kSenzaNucleo = "il nucleo non c'e'";

// A failure that names a person is logged by its code.
std::string loggable(const Guaio& guaio) { return guaio.code.empty() ? guaio.error : guaio.code; }

std::expected<void, Guaio> send(Nucleo& nucleo, protocol::SegnaleChiamata passo, const SegnaleUnoAUno& s) {
  return send_call_signal(nucleo, s.peer, s.call_id, passo, s.dati, s.dispositivo, s.tranne);
}
std::expected<void, Guaio> send(Nucleo& nucleo, protocol::SegnaleChiamata passo, const SegnaleDiGruppo& s) {
  return send_group_call_signal(nucleo, s.group_id, s.membro, s.call_id, passo, s.dati, s.dispositivo);
}
// The step argument is ignored: an announcement carries its own `passo` number inside the content.
std::expected<void, Guaio> send(Nucleo& nucleo, protocol::SegnaleChiamata, const AnnuncioDiGruppo& a) {
  auto client = nucleo.nucleo_client();
  if (!client) return std::unexpected(client.error());
  return (*client)->announce_group_call(a.group_id, a.call_id, a.passo, a.video, a.schermo);
}

}  // namespace

// The enum's value is the index into the tag table, so the tags must stand in the enum's order; a
// value past the end makes `at` throw.
std::string_view passo_name(protocol::SegnaleChiamata passo) {
  return protocol::json::UnitEnum<protocol::SegnaleChiamata>::tags.at(static_cast<std::size_t>(passo));
}

void handle_queued_signal(Nucleo* nucleo, const VoceDellaCoda& voce, esecuzione::Istante adesso,
                          const std::weak_ptr<RouterDelleChiamate>& router) {
  // An item with an announcement may leave its outer `passo` at the default, Proposta, so the
  // content's type decides here and in the log line below.
  const bool annuncio = std::holds_alternative<AnnuncioDiGruppo>(voce.contenuto);
  const auto atteso = adesso - voce.queued_at;
  // The limit is strict: a candidate that waited exactly 20 s is still sent. A dropped one returns
  // before the report at the end, so the router hears no outcome for it.
  if (!annuncio && voce.passo == protocol::SegnaleChiamata::Candidato && atteso > kCandidatoScaduto) {
    chiamate::registro_log_if_ready(nucleo, fmt::format("chiamata coda=scaduto passo=candidato in-fila-ms={}", esecuzione::millisecondi(atteso)));
    return;
  }
  // Starts out as the failure, so that an item without a core takes the same path through log and
  // report as one the core refused.
  std::expected<void, Guaio> esito = std::unexpected(guaio_from_text(std::string(kSenzaNucleo)));
  if (nucleo) esito = std::visit([&](const auto& c) { return send(*nucleo, voce.passo, c); }, voce.contenuto);
  if (!esito) {
    chiamate::registro_log_if_ready(nucleo, fmt::format("chiamata coda=errore passo={} errore={}", annuncio ? "annuncio" : passo_name(voce.passo),
                                 loggable(esito.error())));
  }
  if (voce.report) {
    if (auto vivo = router.lock()) vivo->signal_outcome(*voce.report, esito.has_value());
  }
}

void forget_call_proposal(std::shared_ptr<Nucleo> nucleo) {
  try {
    // The thread owns a share of the core, which therefore lives until the deletion is done. If no
    // thread can be started, the exception is swallowed and the proposal stays in the store.
    std::thread([nucleo = std::move(nucleo)] {
      pthread_setname_np(pthread_self(), "morvane-dimentica-proposta");
      if (auto client = nucleo->nucleo_client()) (void)(*client)->forget_call_proposal();
    }).detach();
  } catch (const std::system_error&) {
  }
}

bool is_screen_share_page(std::string_view url) { return guscio::solo_pagina_propria(url, "/schermo.html"); }

void destroy_closed_call_window(guscio::Guscio& finestre, std::string_view etichetta,
                                const std::function<void(esecuzione::Durata)>& dormi) {
  dormi(5s);
  // The window may go away during the wait, so its existence is checked on the window's own
  // thread, right before the destruction. The label is copied because the caller's view may end
  // before this task runs.
  finestre.sul_filo_della_finestra([&finestre, etichetta = std::string(etichetta)] {
    if (finestre.esiste(etichetta)) finestre.distruggi(etichetta);
  });
}

void close_call_window_after_delay(guscio::Guscio& finestre, std::string etichetta,
                                   std::function<void(esecuzione::Durata)> dormi) {
  try {
    std::thread([&finestre, etichetta = std::move(etichetta), dormi = std::move(dormi)] {
      pthread_setname_np(pthread_self(), "morvane-chiamata-dopo-la-x");
      destroy_closed_call_window(finestre, etichetta, dormi);
    }).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace qv::desktop
