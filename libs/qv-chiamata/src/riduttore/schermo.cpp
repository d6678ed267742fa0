// Sharing a screen in a one-to-one call: the capability, the capture request, the
// renegotiation of the connection with its glare rule, and the peer's share.

#include <algorithm>

#include "qv/chiamata/controlli/controlli.hpp"
#include "riduttore/riduttore.hpp"

namespace qv::chiamata {

namespace {

// Each period lasts ten seconds. sveglia_rinegoziazione arms a second one after the first, so an
// unanswered offer is dropped after about twenty.
constexpr std::uint64_t kRinegoziazioneMs = 10'000;
// How far a peer's number may run ahead of the local counter. With the counter at 5, 1,000,005 is
// taken and 1,000,006 refused, so one message cannot push the counter straight to its ceiling.
constexpr std::uint64_t kSaltoMassimoSeq = 1'000'000;
constexpr std::size_t kMidMassimo = 64;

// Plain unsigned addition would wrap: UINT64_MAX plus 1 would give 0 and turn the newest number
// into the oldest.
std::uint64_t somma_saturata(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

// One counter serves both directions: ricevi_schermo raises it to the peer's numbers, so a share
// started here sorts after those already seen. If the peer's last was 7, the next one here is 8,
// up to kMaxSeqSchermo.
std::uint64_t Riduttore::prossimo_seq_schermo() {
  s_.seq_schermo = std::min(somma_saturata(s_.seq_schermo, 1), kMaxSeqSchermo);
  return s_.seq_schermo;
}

void Riduttore::manda_schermo_al_pari(const MessaggioSchermo& messaggio) {
  manda_al_pari(SegnaleChiamata::Schermo, scrivi_messaggio_schermo(messaggio));
}

// Meant for a share that is on, since the number comes from schermo_mio. The protection flag is
// written only when true; the receiving side reads its absence as false.
MessaggioSchermo Riduttore::messaggio_di_condivisione(std::optional<std::string> mid) const {
  MessaggioSchermo m;
  m.seq = s_.schermo_mio;
  m.mid = std::move(mid);
  m.su = true;
  if (s_.schermo_protetto) m.protetto = true;
  return m;
}

// Sent once. The guards return before the flag is set, so a call made too early can be repeated
// later. The flag also opens the receiving side: ricevi_schermo refuses the peer's shares until it
// is set.
void Riduttore::annuncia_capacita() {
  if (s_.capacita_annunciata || !s_.schermo_possibile_qui || s_.fase != Fase::Attiva || !s_.risposta_ms) return;
  if (s_.risposto_qui && !s_.accettata_inviata) return;
  if (!s_.dati.chiave_invio) return;
  s_.capacita_annunciata = true;
  MessaggioSchermo capace;
  capace.capace = true;
  manda_schermo_al_pari(capace);
}

void Riduttore::condividi_schermo(evento::CondividiSchermo e) {
  if (!s_.schermo_possibile_qui) return traccia("schermo=no perche=app");
  if (s_.fase != Fase::Attiva || !s_.risposta_ms) return traccia("schermo=no perche=non-in-chiamata");
  if (!s_.schermo_capace_laggiu) return traccia("schermo=no perche=nessuno-puo-vedere");
  // A repeated request changes nothing, so the protection chosen with the first one stands.
  if (s_.schermo_chiesto || s_.schermo_mio) return;
  s_.schermo_chiesto = true;
  s_.schermo_protetto = e.protetto;
  // The veil goes up before the capture is asked for. Refusal, stop and end of call each lower it
  // through velo_spento.
  s_.velo = true;
  emetti(effetto::Velo{true});
  emetti(effetto::ChiediSchermo{e.con_audio});
  traccia("schermo chiede");
}

void Riduttore::schermo_pronto() {
  // The request was withdrawn while the system was still preparing the capture. It must be stopped
  // here, or it would go on running with no share to own it.
  if (!s_.schermo_chiesto) return emetti(effetto::FermaCatturaSchermo{});
  s_.schermo_chiesto = false;
  // The number is drawn only now, so a refused request uses none.
  s_.schermo_mio = prossimo_seq_schermo();
  s_.schermo_in_invio = false;
  traccia("schermo mio=comincia seq=" + std::to_string(*s_.schermo_mio));
  avvia_rinegoziazione();
}

void Riduttore::schermo_negato() {
  if (!s_.schermo_chiesto) return;
  s_.schermo_chiesto = false;
  traccia("schermo=negato");
  velo_spento();
}

void Riduttore::schermo_finito() {
  if (s_.schermo_mio) traccia("schermo ferma da=sistema");
  ferma_schermo_mio();
}

void Riduttore::ferma_schermo() {
  if (s_.schermo_chiesto || s_.schermo_mio) traccia("schermo ferma da=qui");
  ferma_schermo_mio();
}

// Gets the current share to the peer by one of three ways: over a transceiver already negotiated,
// with a new offer, or by waiting in the queue. It may be called again freely, because
// schermo_in_invio stops a second start.
void Riduttore::avvia_rinegoziazione() {
  if (!s_.schermo_mio || !s_.conn || s_.schermo_in_invio || !s_.schermo_capace_laggiu) return;
  // After one successful negotiation no further SDP is needed: the sender is switched on and a
  // message with the known mid tells the peer what to show.
  if (s_.transceiver_schermo) {
    emetti(effetto::MandaSchermo{*s_.conn});
    s_.schermo_in_invio = true;
    return manda_schermo_al_pari(messaggio_di_condivisione(s_.mid_schermo_mio));
  }
  if (connessione_ferma()) {
    s_.rinegozia_in_coda = false;
    // The op ties the coming OffertaSchermoPronta to this request; a report carrying another op is
    // dropped.
    auto op = numero();
    s_.rinegozia_op = op;
    emetti(effetto::AggiungiSchermo{*s_.conn, op});
    return traccia("schermo rinegozia verso=mio");
  }
  if (!s_.rinegozia_in_coda) {
    s_.rinegozia_in_coda = true;
    traccia("schermo rinegoziazione=in-coda");
  }
}

void Riduttore::offerta_schermo_pronta(evento::OffertaSchermoPronta e) {
  if (!s_.rinegozia_op || *s_.rinegozia_op != e.op || s_.conn != e.conn) return;
  s_.rinegozia_op.reset();
  bool buona = e.sdp && e.mid && !e.mid->empty() && e.mid->size() <= kMidMassimo;
  if (!buona) {
    traccia("schermo guasto=offerta-mancata");
    ferma_schermo_mio();
    return esegui_rimandati();
  }
  // The share was stopped while its offer was being made. ferma_schermo_mio leaves rinegozia_op
  // standing for this reason: the report still arrives here, and the offer is rolled back instead
  // of sent.
  if (!s_.schermo_mio) {
    emetti(effetto::AnnullaOfferta{*s_.conn});
    return esegui_rimandati();
  }
  // The peer's answer must carry this same number, and so must the timer, which lets late ones
  // from an earlier offer be told apart.
  auto neg = ++s_.neg_schermo;
  s_.offerta_schermo = OffertaSchermoMia{*e.mid, neg};
  s_.rinegozia_sveglia = arma(sveglia_di_numero(TipoDiSveglia::Rinegoziazione, neg), kRinegoziazioneMs);
  traccia(riassunto_sdp(*e.sdp));
  s_.schermo_in_invio = true;
  // The mid is moved out here, so the copy kept in offerta_schermo has to be taken first.
  auto offerta = messaggio_di_condivisione(std::move(e.mid));
  offerta.neg = neg;
  offerta.offerta = std::move(e.sdp);
  manda_schermo_al_pari(offerta);
}

// The first deadline ends the share on both sides; the offer waits one more period for an answer
// the peer may have sent already, so that a late one still leaves the two connections alike. A
// share asked for meanwhile goes on once that answer comes, or with an offer of its own after it.
void Riduttore::sveglia_rinegoziazione(std::uint64_t neg) {
  if (!s_.conn || !s_.offerta_schermo || s_.offerta_schermo->neg != neg) return;
  if (!s_.offerta_schermo->scaduta) {
    traccia("schermo rinegoziazione=scaduta");
    s_.offerta_schermo->scaduta = true;
    s_.rinegozia_sveglia = arma(sveglia_di_numero(TipoDiSveglia::Rinegoziazione, neg), kRinegoziazioneMs);
    // Stopping the share leaves offerta_schermo in place, so ricevi_schermo can still match a late
    // answer during the second period.
    return ferma_schermo_mio();
  }
  traccia("schermo risposta=mai-venuta");
  togli_rinegoziazione();
  esegui_rimandati();
}

bool Riduttore::risposta_schermo_applicata(bool ok) {
  s_.applica_risposta_schermo.reset();
  auto offerta = std::move(s_.offerta_schermo);
  s_.offerta_schermo.reset();
  if (ok) {
    if (!offerta) {
      traccia("schermo risposta=senza-offerta");
    } else {
      // This holds even if the share has ended meanwhile: the transceiver now exists on both
      // sides, and the next share takes the short way in avvia_rinegoziazione.
      s_.transceiver_schermo = true;
      s_.mid_schermo_mio = offerta->mid;
      traccia("schermo verso=negoziato");
    }
  } else {
    traccia("schermo guasto=risposta-inapplicabile");
    emetti(effetto::AnnullaOfferta{*s_.conn});
    ferma_schermo_mio();
  }
  esegui_rimandati();
  return true;
}

// Returns false when the op is not that of the peer's screen offer, and true when the event was
// used up here, even if it only closed a stale entry.
bool Riduttore::offerta_sua_applicata(const evento::OffertaApplicata& e) {
  if (!s_.rinegoziazione_sua || s_.rinegoziazione_sua->op != e.op) return false;
  auto voce = std::move(*s_.rinegoziazione_sua);
  s_.rinegoziazione_sua.reset();
  if (s_.conn != e.conn || voce.rispondendo) return true;
  if (!e.ok) {
    traccia("schermo guasto=offerta-inapplicabile");
    esegui_rimandati();
    return true;
  }
  // The same record passes from applying to answering under a new op, which risposta_sua_pronta
  // then looks for. The number, mid and protection from the offer travel with it.
  voce.rispondendo = true;
  voce.op = numero();
  emetti(effetto::RispondiAllOfferta{*s_.conn, voce.op, false});
  s_.rinegoziazione_sua = std::move(voce);
  return true;
}

bool Riduttore::risposta_sua_pronta(const evento::RispostaPronta& e) {
  if (!s_.rinegoziazione_sua || !s_.rinegoziazione_sua->rispondendo || s_.rinegoziazione_sua->op != e.op)
    return false;
  auto voce = std::move(*s_.rinegoziazione_sua);
  s_.rinegoziazione_sua.reset();
  if (s_.conn != e.conn) return true;
  if (e.sdp) {
    traccia(riassunto_sdp(*e.sdp));
    MessaggioSchermo risposta;
    risposta.neg = voce.neg;
    risposta.risposta = *e.sdp;
    manda_schermo_al_pari(risposta);
    // The peer's share counts as begun only once the answer is on its way, with the values kept
    // from its offer.
    schermo_del_pari(true, voce.seq, voce.mid, voce.protetto);
  } else {
    traccia("schermo guasto=risposta-mancata");
    emetti(effetto::AnnullaOfferta{*s_.conn});
  }
  esegui_rimandati();
  return true;
}

void Riduttore::ricevi_schermo(const std::string& payload, const std::string& dispositivo) {
  if (da_altro_dispositivo(dispositivo)) return traccia("schermo-altro-dispositivo");
  if (s_.fase != Fase::InUscita && s_.fase != Fase::Attiva) return;
  auto m = leggi_messaggio_schermo(payload);
  if (!m) return traccia("schermo passo=scartato");
  if (m->capace == true) {
    if (!s_.schermo_capace_laggiu) {
      s_.schermo_capace_laggiu = true;
      traccia("schermo capace=laggiu");
    }
    return avvia_rinegoziazione();
  }
  if (m->risposta && m->neg) {
    if (s_.conn) {
      // The answer must belong to the offer still open, and only one may be in application. A
      // duplicate falls to the other branch and is merely traced.
      if (s_.offerta_schermo && s_.offerta_schermo->neg == *m->neg && !s_.applica_risposta_schermo) {
        // The timer is removed before the answer is applied, otherwise it could expire halfway and
        // end a share that is about to succeed.
        if (s_.rinegozia_sveglia) {
          togli_sveglia(*s_.rinegozia_sveglia, true);
          s_.rinegozia_sveglia.reset();
        }
        s_.applica_risposta_schermo = *m->neg;
        emetti(effetto::ApplicaRisposta{candidati_entro_il_tetto(*m->risposta), *s_.conn});
      } else {
        traccia("schermo risposta=vecchia");
      }
    }
    return;
  }
  if (!m->su || !m->seq) return;
  if (!s_.schermo_possibile_qui || !s_.capacita_annunciata) return traccia("schermo passo=senza-capacita");
  // Checked before the next step, which lets the peer's number raise the local counter.
  if (*m->seq > kMaxSeqSchermo || *m->seq > somma_saturata(s_.seq_schermo, kSaltoMassimoSeq))
    return traccia("schermo passo=seq-implausibile");
  s_.seq_schermo = std::max(s_.seq_schermo, *m->seq);
  if (m->offerta && m->neg) return ricevi_offerta_schermo(*m);
  schermo_del_pari(*m->su, *m->seq, m->mid, m->protetto.value_or(false));
}

void Riduttore::ricevi_offerta_schermo(const MessaggioSchermo& m) {
  if (!s_.conn) return;
  auto seq = *m.seq;
  // An older number is refused, and an equal one only while that share is showing. An offer whose
  // share has already ended still goes through, so the negotiation completes, and schermo_del_pari
  // then discards the start.
  if (s_.schermo_suo != SchermoSuo::MaiVisto &&
      (seq < s_.schermo_suo_seq || (seq == s_.schermo_suo_seq && s_.schermo_suo == SchermoSuo::Acceso)))
    return traccia("schermo offerta=seq-vecchio");
  auto offerta = togli_candidati_sdp(*m.offerta);
  if (s_.riannodo_in_corso || !s_.offerte_riannodo.empty() || s_.offerta_in_volo || s_.risposta_in_applicazione)
    return traccia("schermo offerta=dopo-il-riannodo");
  if (s_.offerta_schermo || s_.rinegozia_op) {
    // In a glare the lower pair of number and role keeps its offer. If both sides sent number 4,
    // the called side compares (4,'1') with (4,'0') and gives way, while the caller finds its own
    // pair lower and holds on.
    auto mio = std::pair{s_.schermo_mio.value_or(0), ruolo_mio()};
    auto suo = std::pair{seq, ruolo_suo()};
    if (mio > suo) {
      traccia("schermo glare=cede");
      // Rolls the local offer back before the peer's is applied, as the effects run in the order
      // they are emitted, and puts a share still on back in the queue.
      togli_rinegoziazione();
    } else {
      return traccia("schermo glare=tiene");
    }
  }
  if (s_.applica_risposta_schermo || s_.rinegoziazione_sua) return traccia("schermo offerta=in-piu");
  auto op = numero();
  s_.rinegoziazione_sua = RinegoziazioneSua{op, false, m.protetto.value_or(false), *m.neg, seq, m.mid};
  traccia("schermo rinegozia verso=suo");
  emetti(effetto::ApplicaOfferta{std::move(offerta), *s_.conn, op});
}

// A start needs a number above the last one seen, while an end may carry the same number as its
// start: start 7 and end 7 form a pair.
void Riduttore::schermo_del_pari(bool su, std::uint64_t seq, const std::optional<std::string>& mid, bool protetto) {
  if (su && (s_.schermo_suo == SchermoSuo::MaiVisto || seq > s_.schermo_suo_seq)) {
    s_.schermo_suo_seq = seq;
    s_.schermo_suo = SchermoSuo::Acceso;
    // Without a mid in the message the last known one stays, which is enough when the peer reuses
    // its transceiver.
    if (mid && !mid->empty()) s_.schermo_suo_mid = mid;
    s_.schermo_suo_protetto = protetto;
    traccia("schermo suo=comincia seq=" + std::to_string(seq));
    if (s_.schermo_suo_mid && s_.conn) {
      s_.schermo_suo_mostrato = true;
      emetti(effetto::MostraSchermoRemoto{*s_.conn, *s_.schermo_suo_mid});
    }
    return;
  }
  if (!su && s_.schermo_suo == SchermoSuo::Acceso && seq >= s_.schermo_suo_seq) {
    s_.schermo_suo_seq = seq;
    s_.schermo_suo = SchermoSuo::Spento;
    traccia("schermo suo=finisce seq=" + std::to_string(seq));
    if (s_.schermo_suo_mostrato && s_.conn) emetti(effetto::NascondiSchermoRemoto{*s_.conn});
    s_.schermo_suo_mostrato = false;
    return;
  }
  traccia("schermo suo=scartato");
  // An end that overtakes its start is remembered. If end 7 comes first, the later start 7 is not
  // above 7 and is discarded, so a finished share does not appear.
  if (!su && s_.schermo_suo == SchermoSuo::MaiVisto) {
    s_.schermo_suo = SchermoSuo::Spento;
    s_.schermo_suo_seq = seq;
  } else if (!su && s_.schermo_suo == SchermoSuo::Spento) {
    s_.schermo_suo_seq = std::max(s_.schermo_suo_seq, seq);
  }
}

void Riduttore::ferma_schermo_mio() {
  // With only a request pending, no number was drawn and nothing was announced, so the peer is not
  // told.
  if (s_.schermo_chiesto) {
    s_.schermo_chiesto = false;
    emetti(effetto::FermaCatturaSchermo{});
    return velo_spento();
  }
  if (!s_.schermo_mio) return;
  auto numero_mio = *s_.schermo_mio;
  s_.schermo_mio.reset();
  emetti(effetto::FermaCatturaSchermo{});
  if (s_.conn && (s_.transceiver_schermo || s_.offerta_schermo)) emetti(effetto::TogliSchermo{*s_.conn});
  // The peer hears of the end only if it was told of the beginning.
  if (s_.schermo_in_invio) {
    s_.schermo_in_invio = false;
    MessaggioSchermo finito;
    finito.seq = numero_mio;
    finito.su = false;
    manda_schermo_al_pari(finito);
  }
  s_.rinegozia_in_coda = false;
  velo_spento();
  traccia("schermo mio=finisce seq=" + std::to_string(numero_mio));
}

// Unlike ferma_schermo_mio, this sends the peer nothing and leaves the connection alone; it only
// releases the capture and the veil.
void Riduttore::finisci_schermo_mio() {
  if (!s_.schermo_chiesto && !s_.schermo_mio) return;
  s_.schermo_chiesto = false;
  s_.schermo_mio.reset();
  emetti(effetto::FermaCatturaSchermo{});
  velo_spento();
  traccia("schermo mio=finisce da=fine");
}

void Riduttore::togli_rinegoziazione() {
  // Read before the resets, which would otherwise hide whether there was an offer to roll back.
  bool cera = s_.offerta_schermo || s_.rinegozia_op;
  s_.offerta_schermo.reset();
  s_.rinegozia_op.reset();
  if (s_.rinegozia_sveglia) {
    togli_sveglia(*s_.rinegozia_sveglia, true);
    s_.rinegozia_sveglia.reset();
  }
  if (!cera) return;
  if (s_.conn) emetti(effetto::AnnullaOfferta{*s_.conn});
  // The flag must fall, or avvia_rinegoziazione would take the share as already sent and the
  // queued attempt would do nothing.
  s_.schermo_in_invio = false;
  s_.rinegozia_in_coda = s_.schermo_mio.has_value();
}

void Riduttore::velo_spento() {
  if (!s_.velo) return;
  s_.velo = false;
  emetti(effetto::Velo{false});
}

}  // namespace qv::chiamata
