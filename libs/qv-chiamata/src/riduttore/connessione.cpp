// The media connection in the window: ICE servers, offer and answer, candidates both ways,
// ICE state, the relay fallback, the media counters and the audio and camera switches.

#include <algorithm>
#include <utility>

#include "qv/chiamata/controlli/controlli.hpp"
#include "riduttore/riduttore.hpp"

namespace qv::chiamata {

namespace {

// Runs the call's media connection by emitting effects and taking back their results, which carry
// the connection's number so that those of a replaced connection can be told apart.
// prepara_connessione gets ICE servers, and crea_connessione then makes an offer or applies the
// peer's. Candidates wait in two queues, the local ones until our description is sent and the
// remote ones until theirs is applied. stato_ice turns the link's state into connected,
// reconnecting or ended, and chiudi_connessione clears what belongs to one connection so that
// another can be built.
constexpr std::uint64_t kAttesaIceMs = 1500;
constexpr std::uint64_t kMisuraMs = 4000;
constexpr std::uint64_t kRelayMinimoMs = 1499;
constexpr std::uint32_t kTettoCandidatiRemoti = 64;
constexpr std::uint64_t kRiannodoOfferenteMs = 2000;
constexpr std::uint64_t kRiannodoRispondenteMs = 20'000;

}  // namespace

void Riduttore::prepara_connessione(bool offerente, std::optional<std::string> offerta) {
  // Servers are waited for once. If they were already asked for, the connection is built straight
  // away with what there is, and an answer that comes later only updates s_.server_ice.
  if (s_.ice_chiesti || server_ice_freschi()) {
    crea_connessione(offerente, std::move(offerta));
    return;
  }
  s_.ice_chiesti = true;
  auto id = numero();
  s_.richiesta_ice = RichiestaIce{id, s_.generazione_chiamata, offerente, std::move(offerta)};
  emetti(effetto::ChiediServerIce{id, kAttesaIceMs});
}

void Riduttore::server_per_richiesta(evento::ServerIcePerRichiesta e) {
  if (!s_.richiesta_ice || s_.richiesta_ice->id != e.richiesta) return;
  auto richiesta = std::move(*s_.richiesta_ice);
  s_.richiesta_ice.reset();
  // The answer belongs to a call that is over: neither its servers nor its offer may reach the
  // present one.
  if (richiesta.generazione != s_.generazione_chiamata) return;
  // An answer without servers keeps those already known.
  if (e.server) s_.server_ice = e.server;
  // Another path may have built the connection during the wait. The called side also builds only
  // once the call has been answered here.
  if (!s_.conn && (richiesta.offerente || s_.risposto_qui)) {
    // The offer in the state wins over the one saved with the request, as it may have been
    // replaced during the wait.
    auto offerta = s_.offerta_remota ? s_.offerta_remota : std::move(richiesta.offerta);
    crea_connessione(richiesta.offerente, std::move(offerta));
  }
}

void Riduttore::server_nuovi(evento::ServerIceNuovi e) {
  s_.server_ice = e.server;
  // An empty set is stored, but it is not pushed to a connection that is running.
  if (s_.conn && e.server && e.server->quanti != 0) emetti(effetto::CambiaServer{*s_.conn});
}

// Gives true and the operation's number only when a remote offer is being applied; when offering,
// or with no offer at hand, it gives false and 0. Having no servers is traced and does not stop
// it.
std::pair<bool, std::uint64_t> Riduttore::crea_connessione(bool offerente, std::optional<std::string> offerta) {
  if (!s_.server_ice || s_.server_ice->quanti == 0) traccia("server-ice=0");
  auto conn = numero();
  // Stored before the audio and camera are synchronised, since both return at once without a
  // connection.
  s_.conn = conn;
  s_.offerente = offerente;
  s_.relay_aggiunto = false;
  s_.ice_connessa_ora = false;
  s_.relay_sveglia.reset();
  emetti(effetto::Costruisci{conn, s_.con_video});
  sincronizza_audio();
  sincronizza_camera();
  if (offerente) {
    // Held back until offerta_pronta has sent the offer, so that no candidate goes ahead of it.
    s_.candidati_locali_liberi = false;
    emetti(effetto::Offri{conn, numero(), false});
    return {false, 0};
  }
  if (!offerta) return {false, 0};
  auto op = numero();
  s_.descrizione_remota = offerta;
  emetti(effetto::ApplicaOfferta{candidati_entro_il_tetto(*offerta), conn, op});
  return {true, op};
}

void Riduttore::offerta_pronta(evento::OffertaPronta e) {
  // Comes before the connection check so that the camera's pending operation is cleared even when
  // its connection has gone.
  if (s_.offerta_telecamera == e.op) return offerta_della_telecamera_pronta(std::move(e));
  auto it = std::ranges::find(s_.offerte_riannodo, e.op);
  bool di_riannodo = it != s_.offerte_riannodo.end();
  // Removed before the checks below, so an outdated result does not leave its op in the list.
  if (di_riannodo) s_.offerte_riannodo.erase(it);
  if (s_.conn != e.conn || s_.fase == Fase::Libera || !s_.dati.chiave_invio) return;
  if (!e.sdp) {
    // A reconnect offer that could not be made is left there; a first offer that fails ends the
    // call.
    if (di_riannodo) return;
    traccia("guasto=offerta-mancata");
    return fine_per_guasto();
  }
  // ricevi_risposta accepts an answer only while this is set.
  s_.offerta_in_volo = true;
  traccia(riassunto_sdp(*e.sdp));
  manda_al_pari(SegnaleChiamata::Proposta, std::move(*e.sdp));
  s_.candidati_locali_liberi = true;
  libera_candidati_locali();
}

void Riduttore::offerta_applicata(evento::OffertaApplicata e) {
  auto sua = std::ranges::find(s_.offerte_sue, e.op, &std::pair<std::uint64_t, std::string>::first);
  bool trovata = sua != s_.offerte_sue.end();
  std::string offerta_sua;
  if (trovata) {
    offerta_sua = std::move(sua->second);
    s_.offerte_sue.erase(sua);
  }
  bool rinnovata = s_.op_nuova_connessione == e.op;
  if (rinnovata) s_.op_nuova_connessione.reset();
  if (s_.conn != e.conn) {
    // Even for a connection that has been replaced, the reconnect must be released so that a
    // postponed offer can go on.
    if (trovata || rinnovata) {
      s_.riannodo_in_corso = false;
      esegui_proposta_rimandata();
    }
    return;
  }
  // A later offer that cannot be applied is handed over with its own text, while the first one
  // failing ends the call.
  if (trovata && !e.ok) return riannodo_inapplicabile(e.op, std::move(offerta_sua));
  if (!e.ok) {
    traccia("guasto=offerta-inapplicabile");
    return fine_per_guasto();
  }
  s_.remota_applicata = true;
  // Remote candidates can be added only once the remote description is in place. No device is
  // given, so the whole queue is released.
  libera_candidati_remoti(std::nullopt);
  s_.candidati_locali_liberi = false;
  auto op = numero();
  bool riannodo = false;
  if (trovata) {
    riannodo = s_.op_risposta_riannodo == e.op;
    if (riannodo) s_.op_risposta_riannodo.reset();
    // The answer gets a number of its own, which takes the offer's place in the list. If offer 7
    // was applied and the answer is 8, risposta_pronta finds 8 and knows it answers a later offer.
    s_.offerte_sue.emplace_back(op, "");
  }
  emetti(effetto::RispondiAllOfferta{*s_.conn, op, riannodo});
  // The same handover for a renewed connection, which risposta_pronta recognises by this number.
  if (rinnovata) s_.op_nuova_connessione = op;
}

void Riduttore::risposta_applicata(evento::RispostaApplicata e) {
  if (s_.conn != e.conn) return;
  // With no ordinary answer being applied and a screen one pending, the result belongs to the
  // screen's negotiation.
  if (!s_.risposta_in_applicazione && s_.applica_risposta_schermo) return;
  s_.risposta_in_applicazione = false;
  if (!e.ok) {
    traccia("guasto=risposta-inapplicabile");
    return fine_per_guasto();
  }
  s_.remota_applicata = true;
  // Only the candidates of the device whose answer was applied are released; those of the others
  // stay queued.
  libera_candidati_remoti(s_.dispositivo_risposta);
  esegui_rimandati();
}

void Riduttore::candidato_locale(evento::CandidatoLocale e) {
  if (s_.conn != e.conn) return;
  if (!s_.candidati_locali_liberi) return s_.candidati_locali_in_coda.push_back(std::move(e.candidato));
  manda_al_pari(SegnaleChiamata::Candidato, std::move(e.candidato));
}

void Riduttore::libera_candidati_locali() {
  // Without the key nothing can be sent, and the queue is kept as it is.
  if (!chiave_presente()) return;
  auto in_coda = std::move(s_.candidati_locali_in_coda);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  s_.candidati_locali_in_coda.clear();
  for (auto& candidato : in_coda) manda_al_pari(SegnaleChiamata::Candidato, std::move(candidato));
}

void Riduttore::candidati_oltre_il_tetto() {
  // Traced once, however many candidates go over.
  if (std::exchange(s_.candidati_oltre_tetto_detto, true)) return;
  traccia("candidati-remoti=oltre-il-tetto");
}

std::string Riduttore::candidati_entro_il_tetto(std::string_view sdp) {
  // Candidates inside descriptions and those sent one by one share a single allowance of 64. If a
  // description brings 10, the count becomes 10 and 54 are left. The count must never pass the
  // limit, or this unsigned subtraction would wrap to a huge allowance.
  auto tenuti = tieni_candidati_sdp(sdp, kTettoCandidatiRemoti - s_.candidati_remoti_contati);
  s_.candidati_remoti_contati += static_cast<std::uint32_t>(tenuti.tenuti);
  if (tenuti.tolti > 0) candidati_oltre_il_tetto();
  return std::move(tenuti.sdp);
}

void Riduttore::ricevi_candidato(std::string candidato, const std::string& dispositivo) {
  if (da_altro_dispositivo(dispositivo)) return;
  if (s_.candidati_remoti_contati >= kTettoCandidatiRemoti) return candidati_oltre_il_tetto();
  // Counted on arrival, so candidates that are queued, or dropped below for their device, use up
  // the allowance too.
  ++s_.candidati_remoti_contati;
  if (!s_.conn || !s_.remota_applicata) {
    s_.candidati_remoti_in_coda.emplace_back(dispositivo, std::move(candidato));
  } else if (!s_.dispositivo_risposta || dispositivo.empty() || dispositivo == *s_.dispositivo_risposta) {
    emetti(effetto::AggiungiCandidato{std::move(candidato), *s_.conn});
  }
}

void Riduttore::libera_candidati_remoti(const std::optional<std::string>& dispositivo) {
  if (!s_.conn) return;
  std::vector<std::pair<std::string, std::string>> restano;
  for (auto& [da, candidato] : s_.candidati_remoti_in_coda) {
    // With device A given, A's candidates and the unnamed ones go to the connection while B's stay
    // in the queue. With no device given nothing stays.
    if (dispositivo && !da.empty() && da != *dispositivo) {
      restano.emplace_back(std::move(da), std::move(candidato));
    } else {
      emetti(effetto::AggiungiCandidato{std::move(candidato), *s_.conn});
    }
  }
  s_.candidati_remoti_in_coda = std::move(restano);
}

void Riduttore::stato_ice(evento::StatoIce e) {
  if (s_.conn != e.conn) return;
  s_.ice_connessa_ora = e.stato == StatoIceDellaFinestra::Connessa;
  switch (e.stato) {
    case StatoIceDellaFinestra::Disconnessa:
    case StatoIceDellaFinestra::Fallita: {
      // While ringing unanswered, a lost link does not end the call unless the account is known to
      // have no other devices.
      if (s_.fase == Fase::InArrivo && !s_.risposto_qui && s_.altri_dispositivi != AltriDispositivi::Nessuno)
        return traccia("ice=giu-mentre-squilla");
      // A plain disconnection, or a failure after having been connected, opens a reconnect. Only a
      // failure of a link that never came up ends the call.
      if (e.stato == StatoIceDellaFinestra::Disconnessa || s_.ice_connessa_una_volta) {
        // A loss reported again while its episode runs (the agent's own failure after the
        // silence was noticed, a restart that failed in turn) keeps the episode's back-off:
        // starting over at each report would put the end off for as long as reports come.
        if (s_.in_riannodo) return;
        s_.dettaglio = Dettaglio::Instabile;
        traccia("ice=caduta");
        s_.in_riannodo = true;
        ++s_.episodio_riannodo;
        // The offering side waits 2 seconds and the other 20, which gives the offerer the first
        // try. The episode number ties the timer to this loss.
        arma(sveglia_di_riannodo(s_.episodio_riannodo, 0, s_.offerente),
             s_.offerente ? kRiannodoOfferenteMs : kRiannodoRispondenteMs);
        return;
      }
      traccia("guasto=ice-mai-connessa");
      auto [esito, secondi] = esito_della_connessione_mancata();
      return fine_chiamata(UltimaFine::Guasto, esito, secondi, "guasto", kNessunSegnale, std::nullopt);
    }
    case StatoIceDellaFinestra::Connessa: {
      // Both are read before being overwritten, so the trace appears on the first connection and
      // after a reconnect, not at every report.
      bool prima = s_.ice_connessa_una_volta;
      bool riannodava = s_.in_riannodo;
      s_.ice_connessa_una_volta = true;
      s_.in_riannodo = false;
      aggiorna_connessa();
      if (!prima || riannodava) traccia("ice=connessa");
      // One measuring timer per connection: a link that comes back does not start a second.
      if (!s_.misura_sveglia) arma_misura();
      return;
    }
    case StatoIceDellaFinestra::Altro: return;
  }
}

void Riduttore::aggiorna_connessa() {
  if (s_.fase == Fase::Libera) return;
  // Covers a ringing call not answered here, and an outgoing or active one with no answer time. A
  // link that is already up does not count as connected until then.
  bool prima_della_risposta = (s_.fase == Fase::InArrivo && !s_.risposto_qui) ||
                              ((s_.fase == Fase::InUscita || s_.fase == Fase::Attiva) && !s_.risposta_ms);
  if (prima_della_risposta || !s_.ice_connessa_una_volta) {
    if (!s_.in_riannodo) s_.dettaglio = Dettaglio::Nessuno;
    return;
  }
  // Set once, so a reconnect does not move the moment the call became connected.
  if (!s_.connessa_ms) {
    s_.connessa_ms = ora_;
    traccia("schermo=connessa");
  }
  s_.collegata = true;
  if (!s_.in_riannodo) s_.dettaglio = Dettaglio::Connessa;
}

void Riduttore::arma_misura() {
  if (!s_.conn) return;
  s_.misura_sveglia = arma(sveglia_di_numero(TipoDiSveglia::Misura, *s_.conn), kMisuraMs);
}

void Riduttore::misure(const evento::Misure& e) {
  if (s_.conn != e.conn) return;
  // Counts as spoken only if packets came in on a call that is answered and has been connected.
  if (e.rtp_in > 0 && s_.collegata && s_.ice_connessa_una_volta) s_.parlata = true;
  traccia("media ice=" + std::string(s_.in_riannodo ? "caduta" : "connessa") + " rtpIn=" + std::to_string(e.rtp_in) +
          " rtpOut=" + std::to_string(e.rtp_out));
  if (s_.con_video || s_.video_remoto_traccia)
    traccia("video fotogrammiIn=" + std::to_string(e.fotogrammi_in) + " decodificati=" +
            std::to_string(e.decodificati) + " fotogrammiOut=" + std::to_string(e.fotogrammi_out));
}

void Riduttore::sveglia_relay(std::uint64_t conn) {
  if (s_.conn != conn) return;
  // The relay is added only when the remote description is applied, no offer is in flight and
  // there are servers. Otherwise the timer is armed again below, unless the relay is already in or
  // the call has not been answered.
  if (s_.remota_applicata && !s_.offerta_in_volo && s_.server_ice && s_.server_ice->quanti != 0) {
    if (aggiungi_relay(false, true)) {
      // Only the offering side restarts the negotiation, and not while a reconnect is already
      // running.
      if (s_.offerente && !s_.in_riannodo) {
        traccia("relay riannodo");
        avvia_riannodo();
      }
    }
    // Without an addition the timer stays marked armed: no further check on this connection.
    return;
  }
  s_.relay_sveglia.reset();
  if (s_.relay_aggiunto || (!s_.risposto_qui && s_.fase != Fase::Attiva)) return;
  s_.relay_sveglia = ora_;
  arma(sveglia_di_numero(TipoDiSveglia::Relay, conn), kSvegliaRelayMs);
}

bool Riduttore::aggiungi_relay(bool forzato_dal_riannodo, bool forzato_dalla_sveglia) {
  if (!s_.conn || s_.relay_aggiunto || !s_.server_ice || s_.server_ice->quanti == 0) return false;
  if ((!s_.risposto_qui && s_.fase != Fase::Attiva) || s_.ice_connessa_ora) return false;
  if (!forzato_dal_riannodo && !forzato_dalla_sveglia) {
    // std::min keeps the unsigned difference from wrapping if the recorded time is ahead of ora_.
    // Armed at 1000, the check fails at 2499, where 1499 have passed, and succeeds at 2500.
    if (!s_.relay_sveglia || ora_ - std::min(ora_, *s_.relay_sveglia) <= kRelayMinimoMs) return false;
  }
  s_.relay_aggiunto = true;
  traccia("ice relay-aggiunto");
  emetti(effetto::AggiungiRelay{*s_.conn});
  return true;
}

void Riduttore::sincronizza_audio() {
  if (!s_.conn) return;
  bool acceso = s_.fase == Fase::InUscita || s_.fase == Fase::Attiva || (s_.fase == Fase::InArrivo && s_.risposto_qui);
  emetti(effetto::MotoreAudio{*s_.conn, acceso});
  // Muting turns off the microphone alone; the audio engine stays on, so the peer is still heard.
  emetti(effetto::Microfono{*s_.conn, acceso && !s_.muto});
}

bool Riduttore::camera_accesa() const {
  bool in_chiamata =
      s_.fase == Fase::InUscita || s_.fase == Fase::Attiva || (s_.fase == Fase::InArrivo && s_.risposto_qui);
  return s_.davanti && !s_.video_spento && in_chiamata;
}

void Riduttore::sincronizza_camera() {
  if (!s_.conn || !s_.con_video) return;
  bool accesa = camera_accesa();
  // The track's state is sent at every call, while capture is started or stopped only when it
  // really changes.
  emetti(effetto::TracciaVideo{*s_.conn, accesa});
  if (accesa == s_.cattura_attiva) return;
  s_.cattura_attiva = accesa;
  if (accesa) {
    emetti(effetto::AvviaCattura{*s_.conn, !s_.camera_posteriore});
  } else {
    emetti(effetto::FermaCattura{*s_.conn});
  }
}

void Riduttore::telecamera_aggiunta(std::uint64_t conn) {
  if (s_.conn != conn) return;
  s_.telecamera_da_offrire = true;
  offri_la_telecamera();
}

// Offered once nothing else is being negotiated on the connection.
void Riduttore::offri_la_telecamera() {
  if (!s_.telecamera_da_offrire || !s_.conn) return;
  // The request stays marked, so the offer can be made when the connection is no longer
  // negotiating.
  if (!connessione_ferma()) return traccia("telecamera rinegoziazione=in-coda");
  s_.telecamera_da_offrire = false;
  // offerta_pronta recognises the camera's offer by this number and passes it on to
  // offerta_della_telecamera_pronta.
  s_.offerta_telecamera = numero();
  traccia("telecamera rinegozia");
  emetti(effetto::RinegoziaLaTelecamera{*s_.conn, *s_.offerta_telecamera});
}

void Riduttore::offerta_della_telecamera_pronta(evento::OffertaPronta e) {
  s_.offerta_telecamera.reset();
  if (s_.conn != e.conn || s_.fase == Fase::Libera || !s_.dati.chiave_invio) return;
  // The peer's offer came while ours was being made, and ours gave way: the peer's drops it, and
  // ours is made again once the peer's is answered.
  if (s_.riannodo_rimandato) return esegui_proposta_rimandata();
  // Failing to make this offer does not end the call, which goes on without the new negotiation.
  if (!e.sdp) {
    traccia("telecamera guasto=offerta-mancata");
    return esegui_rimandati();
  }
  s_.offerta_in_volo = true;
  traccia(riassunto_sdp(*e.sdp));
  manda_al_pari(SegnaleChiamata::Proposta, std::move(*e.sdp));
}

void Riduttore::chiudi_connessione() {
  if (s_.misura_sveglia) {
    togli_sveglia(*s_.misura_sveglia, true);
    s_.misura_sveglia.reset();
  }
  if (s_.conn) {
    emetti(effetto::ChiudiConnessione{*s_.conn});
    // From here on, results with the old number no longer match s_.conn and their handlers drop
    // them.
    s_.conn.reset();
  }
  s_.remota_applicata = false;
  s_.candidati_remoti_in_coda.clear();
  s_.candidati_locali_in_coda.clear();
  s_.candidati_locali_liberi = false;
  s_.offerta_in_volo = false;
  s_.dispositivo_risposta.reset();
  // The next connection starts with capture counted as off, so sincronizza_camera starts it again
  // if the camera should be on.
  s_.cattura_attiva = false;
  s_.telecamera_da_offrire = false;
  s_.offerta_telecamera.reset();
  s_.video_remoto_traccia = false;
  s_.video_remoto_fotogrammi = false;
  s_.risposta_in_applicazione = false;
  s_.relay_aggiunto = false;
  s_.ice_connessa_ora = false;
  s_.relay_sveglia.reset();
  s_.descrizione_remota.reset();
  s_.op_risposta_riannodo.reset();
  s_.al_verde_rimandato = false;
  s_.transceiver_schermo = false;
  s_.rinegozia_op.reset();
  s_.offerta_schermo.reset();
  s_.applica_risposta_schermo.reset();
  s_.rinegoziazione_sua.reset();
  s_.schermo_suo_mostrato = false;
  s_.mid_schermo_mio.reset();
  if (s_.rinegozia_sveglia) {
    togli_sveglia(*s_.rinegozia_sveglia, false);
    s_.rinegozia_sveglia.reset();
  }
  // My screen share outlives the connection: it gets a new sequence number and is queued to be
  // negotiated again on the next one.
  if (s_.schermo_mio) {
    s_.schermo_mio = prossimo_seq_schermo();
    s_.schermo_in_invio = false;
    s_.rinegozia_in_coda = true;
  }
}

}  // namespace qv::chiamata
