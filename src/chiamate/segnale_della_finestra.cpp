/*
 * Turns one named signal from the call window into one input for the call router. Most names are
 * looked up in a constant table whose reader builds the matching event, and two paths stand apart:
 * a local ICE candidate, which carries its raw line along, and the end of an ICE restart, which
 * goes to the connection table and not to the router. Outgoing session descriptions and candidates
 * are checked on the way, and a rejected one is logged with the name of its defect. The connection
 * table is touched here under its own lock, which is released before the pending actions are
 * flushed.
 */
#include "chiamate/segnale_della_finestra.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "chiamate/ambiente.hpp"
#include "chiamate/chiamate.hpp"
#include "chiamate/router.hpp"
#include "qv/chiamata/controlli/controlli.hpp"

namespace qv::desktop::chiamate {

namespace {

namespace ev = chiamata::evento;
using chiamata::StatoIceDellaFinestra;
using Segnale = SegnaleDellaFinestra;
// The input for the router, none when the signal ends here unrouted.
using Ingresso = std::optional<chiamata::EventoDellaChiamata>;

// One table row: a signal's name and the reader that builds its event. The reader is a plain
// function pointer, so the lambdas in the table capture nothing. It may move the texts out of the
// signal, so the signal is not to be read again afterwards.
struct Lettura {
  std::string_view cosa;
  Ingresso (*leggi)(Segnale& s, Nucleo* nucleo);
};

// A description that fails its check leaves without it, so the call still moves on.
std::optional<std::string> sdp_in_uscita(std::optional<std::string> testo, Nucleo* nucleo) {
  // A missing description passes through without a log line; only one that was present and failed
  // the check is logged. The event looks the same in both cases.
  if (!testo) return std::nullopt;
  if (auto difetto = chiamata::controlla_sdp(*testo)) {
    registro_log_if_ready(nucleo, fmt::format("chiamata sdp-uscita=scartato perche={}", chiamata::nome_del_difetto(*difetto)));
    return std::nullopt;
  }
  return testo;
}

// The state is a template argument, so each instance has the plain signature that a table row
// needs.
template <StatoIceDellaFinestra stato>
Ingresso ice(Segnale& s, Nucleo*) {
  return ev::StatoIce{s.conn, stato};
}

// A local candidate goes on as the text the peer receives, with its line, which the table then
// masks.
bool candidato_locale(Chiamate& chiamate, Segnale& s, Nucleo* nucleo) {
  // Without the candidate's line there is nothing to check or route, and the caller hears false.
  if (!s.testo) return false;
  auto testo = chiamata::testo_del_candidato_locale(s.indice, s.mid, *s.testo);
  if (!testo) {
    registro_log_if_ready(nucleo, fmt::format("chiamata candidato-uscita=scartato perche={}", chiamata::nome_del_difetto(testo.error())));
    return false;
  }
  // The checked text is built from the line first; only then is the line itself moved out of the
  // signal, so this must stay the last use of it.
  instrada_candidato_locale(chiamate, ev::CandidatoLocale{std::move(*testo), s.conn}, std::move(*s.testo));
  return true;
}

// In byte order of the names.
constexpr std::array<Lettura, 21> kLetture{{
    {"cattura-fallita", [](Segnale& s, Nucleo*) -> Ingresso { return ev::CatturaFallita{s.conn}; }},
    {"chiusa-dal-pari", [](Segnale& s, Nucleo*) -> Ingresso { return ev::ChiusaDalPari{s.conn}; }},
    {"connessione-mancata", [](Segnale& s, Nucleo*) -> Ingresso { return ev::ConnessioneMancata{s.conn}; }},
    {"ice-altro", ice<StatoIceDellaFinestra::Altro>},
    {"ice-connessa", ice<StatoIceDellaFinestra::Connessa>},
    {"ice-disconnessa", ice<StatoIceDellaFinestra::Disconnessa>},
    {"ice-fallita", ice<StatoIceDellaFinestra::Fallita>},
    {"offerta-applicata", [](Segnale& s, Nucleo*) -> Ingresso { return ev::OffertaApplicata{s.conn, s.op, s.ok}; }},
    {"offerta-pronta",
     [](Segnale& s, Nucleo* n) -> Ingresso { return ev::OffertaPronta{sdp_in_uscita(std::move(s.testo), n), s.conn, s.op}; }},
    {"offerta-schermo-pronta",
     [](Segnale& s, Nucleo* n) -> Ingresso {
       // The description may be dropped by its check while the media id still travels with the
       // event.
       return ev::OffertaSchermoPronta{sdp_in_uscita(std::move(s.testo), n), std::move(s.mid), s.conn, s.op};
     }},
    {"pari-non-verificato", [](Segnale& s, Nucleo*) -> Ingresso { return ev::PariNonVerificato{s.conn}; }},
    {"primo-fotogramma", [](Segnale& s, Nucleo*) -> Ingresso { return ev::PrimoFotogramma{s.conn}; }},
    {"risposta-applicata", [](Segnale& s, Nucleo*) -> Ingresso { return ev::RispostaApplicata{s.conn, s.ok}; }},
    {"risposta-pronta",
     [](Segnale& s, Nucleo* n) -> Ingresso { return ev::RispostaPronta{sdp_in_uscita(std::move(s.testo), n), s.conn, s.op}; }},
    {"schermo-finito", [](Segnale&, Nucleo*) -> Ingresso { return ev::SchermoFinito{}; }},
    {"schermo-negato", [](Segnale&, Nucleo*) -> Ingresso { return ev::SchermoNegato{}; }},
    {"schermo-pronto", [](Segnale&, Nucleo*) -> Ingresso { return ev::SchermoPronto{}; }},
    {"so-vedere-lo-schermo", [](Segnale& s, Nucleo*) -> Ingresso { return ev::SoVedereLoSchermo{s.ok}; }},
    {"telecamera-aggiunta", [](Segnale& s, Nucleo*) -> Ingresso { return ev::TelecameraAggiunta{s.conn}; }},
    {"traccia-schermo",
     [](Segnale& s, Nucleo*) -> Ingresso {
       // A screen track is of no use without its media id. This is the one table row that can
       // return no event.
       if (!s.mid) return std::nullopt;
       return ev::TracciaSchermo{std::move(*s.mid), s.conn};
     }},
    {"video-remoto", [](Segnale& s, Nucleo*) -> Ingresso { return ev::VideoRemoto{s.conn}; }},
}};

// An ICE restart ended: the table hears how, and lets go of what it held for it. The table is
// the group call's as much as the one-to-one call's: only with neither under way is it emptied.
void restart_outcome(Chiamate& chiamate, const Segnale& s) {
  // The group call is asked first, and the answer also picks whose actions are flushed below: with
  // a group call active, the one-to-one call is not consulted.
  const bool di_gruppo = chiamate.maglia->attiva();
  if (!di_gruppo && !call_in_progress(*chiamate.chiamata)) {
    std::lock_guard guardia(chiamate.tabella->lock);
    chiamate.tabella->connessioni.svuota_connessioni();
    return;
  }
  {
    // The lock covers the table update only; its scope closes before the flush, which therefore
    // runs without it.
    std::lock_guard guardia(chiamate.tabella->lock);
    // The caller lets only the two restart names through, so anything but "riannodo-riuscito" here
    // means that the restart failed.
    chiamate.tabella->connessioni.esito_riannodo(s.conn, s.op, s.cosa == "riannodo-riuscito");
  }
  if (di_gruppo) {
    mesh_flush_actions(*chiamate.maglia);
  } else {
    call_flush_actions(*chiamate.chiamata);
  }
}

}  // namespace

// The signal is taken by value because its texts are moved into the event. Restart outcomes and
// candidates are handled before the lookup, since the table has no row for them.
std::expected<bool, std::string> report_window_signal(Chiamate& chiamate, Nucleo* nucleo, SegnaleDellaFinestra segnale) {
  if (segnale.cosa == "riannodo-riuscito" || segnale.cosa == "riannodo-fallito") {
    restart_outcome(chiamate, segnale);
    return true;
  }
  if (segnale.cosa == "candidato-locale") return candidato_locale(chiamate, segnale, nucleo);
  // A linear search for the exact name. A name such as "ice-nuova" finds no row and comes back as
  // an error that ends with that name.
  const auto* lettura = std::ranges::find(kLetture, std::string_view(segnale.cosa), &Lettura::cosa);
  if (lettura == kLetture.end()) return std::unexpected(std::string(kSegnaleSconosciuto) + segnale.cosa);
  auto ingresso = lettura->leggi(segnale, nucleo);
  // Reached with no event only by "traccia-schermo" without a media id. A description that failed
  // its check still yields an event, so that signal answers true.
  if (!ingresso) return false;
  instrada_alla_chiamata(chiamate, std::move(*ingresso));
  return true;
}

}  // namespace qv::desktop::chiamate
