// Surviving the loss of the media path: this side's ICE restarts with their back-off, the
// peer's reconnection offers, a peer whose certificate changed, the direct restart once relay
// is no longer required, and the work put off while another negotiation runs.

#include <algorithm>

#include "qv/regole/ice/ice.hpp"
#include "riduttore/riduttore.hpp"

namespace qv::chiamata {

namespace {

// The last attempt number whose alarm still starts another restart: alarms 0, 1 and 2 start
// attempts 1, 2 and 3, and the alarm of attempt 3 ends the call.
constexpr std::int32_t kUltimoTentativo = 2;
constexpr std::uint32_t kTettoInapplicabili = 3;

}  // namespace

// An alarm from an earlier episode, or one that expires after the path came back, is dropped. The
// side that is not offering makes no restart of its own: its alarm ends the call at once.
void Riduttore::sveglia_riannodo(const Sveglia& sveglia) {
  if (sveglia.episodio != s_.episodio_riannodo || !s_.in_riannodo) return;
  if (sveglia.offerente && sveglia.tentativo <= kUltimoTentativo) {
    auto tentativo = sveglia.tentativo + 1;
    s_.dettaglio = Dettaglio::Riannodo;
    traccia("riannodo tentativo=" + std::to_string(tentativo));
    avvia_riannodo();
    arma_riannodo(sveglia.episodio, tentativo);
    return;
  }
  auto [esito, secondi] = esito_di_chiusura();
  fine_chiamata(UltimaFine::Guasto, esito, secondi, "caduta", kNessunSegnale, std::nullopt);
}

// The wait grows by two seconds an attempt up to six: attempt 0 waits 2 s, 1 waits 4 s, 2 waits 6
// s, and 3 would give 8 but is held at 6. A negative attempt counts as 0.
void Riduttore::arma_riannodo(std::uint64_t episodio, std::int32_t tentativo) {
  auto passi = std::min<std::uint64_t>(2 * (static_cast<std::uint64_t>(std::max(tentativo, 0)) + 1), 6);
  arma(sveglia_di_riannodo(episodio, tentativo, true),
       passi * 1000);
}

void Riduttore::avvia_riannodo() {
  if (!s_.conn) return;
  // A restart offer must not cross a screen answer being applied or the peer's renegotiation; the
  // flag lets esegui_rimandati start it afterwards.
  if (s_.applica_risposta_schermo || s_.rinegoziazione_sua) {
    s_.riannodo_mio_rimandato = true;
    return traccia("riannodo ice=rimandato-dopo-lo-schermo");
  }
  s_.riannodo_mio_rimandato = false;
  aggiungi_relay(false, false);
  // This end's own screen renegotiation gives way: it is taken back before the restart offer is
  // made.
  if (s_.offerta_schermo || s_.rinegozia_op) {
    traccia("schermo rinegoziazione=dopo-il-riannodo");
    togli_rinegoziazione();
  }
  s_.candidati_locali_liberi = false;
  auto op = numero();
  // Recorded before the effect goes out, so connessione_ferma counts the connection as busy while
  // this offer is open.
  s_.offerte_riannodo.push_back(op);
  emetti(effetto::Offri{*s_.conn, op, true});
}

void Riduttore::al_verde(std::uint64_t conn) {
  if (s_.conn != conn || !s_.offerente || s_.fase != Fase::Attiva) return;
  // A restart already running or waiting makes this one needless, so nothing is put off either.
  if (s_.in_riannodo || s_.riannodo_in_corso || s_.riannodo_mio_rimandato || !s_.offerte_riannodo.empty()) return;
  if (!s_.offerta_in_volo && !s_.risposta_in_applicazione && s_.remota_applicata) {
    traccia("al-verde riannodo-diretto");
    return avvia_riannodo();
  }
  s_.al_verde_rimandato = true;
  traccia("al-verde riannodo-diretto=rimandato");
}

void Riduttore::ricevi_proposta_di_riannodo(std::string offerta) {
  if (!s_.conn) {
    s_.offerta_remota = offerta;
    // Before the user answers, the offer is just kept; once answered here, the connection is built
    // from it straight away.
    if (s_.risposto_qui) crea_connessione(false, std::move(offerta));
    return;
  }
  // Our offer crossing the peer's: the caller's goes on, the callee's gives way, to be made again
  // once the caller's is answered.
  if (s_.offerta_telecamera || s_.offerta_in_volo) {
    if (s_.offerente) return traccia("rinegoziazione glare=tiene");
    traccia("rinegoziazione glare=cede");
    s_.telecamera_da_offrire = true;
    // While offerta_telecamera is set the peer's offer waits in riannodo_rimandato; with
    // offerta_in_volo alone, that flag is dropped and the peer's offer is handled now.
    if (s_.offerta_telecamera) {
      s_.riannodo_rimandato = std::move(offerta);
      return;
    }
    s_.offerta_in_volo = false;
  }
  if (s_.riannodo_in_corso) {
    // There is one waiting place, so a later offer replaces an earlier one.
    s_.riannodo_rimandato = std::move(offerta);
    return traccia("riannodo in-attesa");
  }
  if (regole::fingerprints_changed(s_.descrizione_remota, offerta)) {
    // A new certificate needs a new connection, which is granted once per call and just on the end
    // that answered.
    if (!s_.risposto_qui || s_.impronta_nuova_usata) return traccia("riannodo impronta-nuova oltre-tetto");
    s_.impronta_nuova_usata = true;
    traccia("riannodo impronta-nuova ricollega");
    chiudi_connessione();
    s_.ice_connessa_una_volta = false;
    s_.in_riannodo = false;
    // Alarms of the old episode no longer match in sveglia_riannodo: one armed at 4 is ignored
    // once the count is 5.
    ++s_.episodio_riannodo;
    s_.connessa_ms.reset();
    aggiorna_connessa();
    s_.offerta_remota = offerta;
    auto [applicata, op] = crea_connessione(false, std::move(offerta));
    if (applicata) {
      s_.op_nuova_connessione = op;
      s_.riannodo_in_corso = true;
    }
    return;
  }
  if (s_.applica_risposta_schermo || s_.rinegoziazione_sua) {
    s_.riannodo_rimandato = std::move(offerta);
    return traccia("riannodo in-attesa-dello-schermo");
  }
  traccia("riannodo ricevuto");
  aggiungi_relay(true, false);
  if (s_.offerta_schermo || s_.rinegozia_op) {
    traccia("schermo rinegoziazione=dopo-il-riannodo");
    togli_rinegoziazione();
  }
  auto op = numero();
  s_.riannodo_in_corso = true;
  s_.offerte_sue.emplace_back(op, offerta);
  if (regole::ice_restarted(s_.descrizione_remota, offerta)) s_.op_risposta_riannodo = op;
  // The old description is kept with this op before being overwritten, so riannodo_inapplicabile
  // can put it back.
  s_.ripristino = std::pair{op, s_.descrizione_remota};
  s_.descrizione_remota = offerta;
  emetti(effetto::ApplicaOfferta{candidati_entro_il_tetto(offerta), *s_.conn, op});
}

// The first three failures rebuild the connection (count 0, 1, 2); from the fourth on the old
// description is restored and the present connection stays.
void Riduttore::riannodo_inapplicabile(std::uint64_t op, std::string offerta_fallita) {
  if (s_.riannodi_inapplicabili < kTettoInapplicabili) {
    ++s_.riannodi_inapplicabili;
    traccia("riannodo-inapplicabile connessione-nuova");
    std::optional<std::string> scelta;
    // A waiting offer is newer than the failed one, so it is preferred; the stored offerta_remota
    // is the last resort.
    if (s_.riannodo_rimandato) {
      scelta = std::move(s_.riannodo_rimandato);
      s_.riannodo_rimandato.reset();
    } else if (!offerta_fallita.empty()) {
      scelta = std::move(offerta_fallita);
    } else {
      scelta = s_.offerta_remota;
    }
    chiudi_connessione();
    s_.riannodo_in_corso = false;
    s_.offerta_remota = scelta;
    crea_connessione(false, std::move(scelta));
    return;
  }
  traccia("riannodo-inapplicabile oltre-tetto");
  if (s_.ripristino && s_.ripristino->first == op) s_.descrizione_remota = std::move(s_.ripristino->second);
  s_.ripristino.reset();
  // Cleared before the waiting offer runs, or ricevi_proposta_di_riannodo would just put it back
  // to wait.
  s_.riannodo_in_corso = false;
  esegui_proposta_rimandata();
  esegui_rimandati();
}

void Riduttore::esegui_proposta_rimandata() {
  if (!s_.riannodo_rimandato) return;
  auto offerta = std::move(*s_.riannodo_rimandato);
  // Emptied before the call, which may put the same offer off again; emptying it afterwards would
  // lose it.
  s_.riannodo_rimandato.reset();
  ricevi_proposta_di_riannodo(std::move(offerta));
}

// True when no negotiation of either end is open and the remote description is applied. A peer's
// close and a queued renegotiation both wait for this.
bool Riduttore::connessione_ferma() const {
  return !s_.rinegozia_op && !s_.offerta_schermo && !s_.applica_risposta_schermo && !s_.rinegoziazione_sua &&
         !s_.offerta_telecamera &&
         !s_.riannodo_in_corso && s_.offerte_riannodo.empty() && !s_.offerta_in_volo &&
         !s_.risposta_in_applicazione && s_.remota_applicata;
}

// The peer's waiting offer goes first, then this end's restart, then the direct one; each that
// starts returns, leaving the rest for a later call.
void Riduttore::esegui_rimandati() {
  if (!s_.applica_risposta_schermo && !s_.rinegoziazione_sua && !s_.riannodo_in_corso) {
    if (s_.riannodo_rimandato) return esegui_proposta_rimandata();
    if (s_.riannodo_mio_rimandato) {
      s_.riannodo_mio_rimandato = false;
      return avvia_riannodo();
    }
    if (s_.al_verde_rimandato && s_.conn) {
      // Cleared first because al_verde may set it again. A grown list of offers, 0 to 1, shows
      // that it did start a restart.
      s_.al_verde_rimandato = false;
      auto prima = s_.offerte_riannodo.size();
      al_verde(*s_.conn);
      if (s_.offerte_riannodo.size() != prima) return;
    }
  }
  if (s_.rinegozia_in_coda && connessione_ferma()) {
    s_.rinegozia_in_coda = false;
    avvia_rinegoziazione();
  }
  offri_la_telecamera();
}

}  // namespace qv::chiamata
