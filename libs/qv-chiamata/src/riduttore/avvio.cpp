// Placing a call, ringing, answering and the peer's acceptance.

#include <algorithm>

#include "qv/chiamata/controlli/controlli.hpp"
#include "qv/chiamata/riduttore/passo.hpp"
#include "riduttore/riduttore.hpp"

namespace qv::chiamata {

namespace {

// Carries a two-party call from the first offer to the moment both sides count it as answered. The
// caller goes from chiama to ricevi_risposta, which applies the peer's description, and
// ricevi_accettata, which makes the call active. The called side goes from ricevi_proposta to
// rispondi, then risposta_pronta sends the answer with a receipt, and ricevuta sends the
// acceptance once that answer is delivered. Signals enter through segnale_del_pari, which drops
// those of other calls, and s_.dati holds the identity they are compared with.
constexpr std::uint64_t kUscitaMs = 60'000;
constexpr std::uint64_t kSquilloMs = 60'000;
constexpr std::uint64_t kRispostaMs = 30'000;
// Ends of calls not seen are few and their offers close behind: the newest are enough.
constexpr std::size_t kFiniSenzaChiamata = 16;

}  // namespace

void Riduttore::chiama(evento::Chiama e) {
  if (s_.fase != Fase::Libera || s_.occupato_nel_gruppo) return traccia("chiama=rifiutata occupato");
  // The key is needed to send the offer, so a missing one and an empty one are both refused before
  // any state changes.
  if (!e.chiave_invio || e.chiave_invio->empty()) return traccia("chiama=rifiutata senza-chiave");
  s_.ho_chiamato = true;
  s_.con_video = e.video;
  if (e.video) s_.altoparlante = true;
  s_.fase = Fase::InUscita;
  s_.dati = {std::move(e.call_id), std::move(e.peer), std::move(e.chiave_invio), e.gli_ho_scritto,
             e.richiesta_aperta, e.video};
  emetti(effetto::RinfrescaServerIce{});
  emetti(effetto::AudioDellaChiamata{true, s_.altoparlante});
  emetti(effetto::ChiediAltriDispositivi{});
  traccia("chiama");
  if (s_.dati.video) traccia("video=si");
  emetti(effetto::Presenta{});
  // e.call_id has been moved into s_.dati, so the id is read from there.
  arma(sveglia_di_chiamata(TipoDiSveglia::Uscita, s_.dati.call_id), kUscitaMs);
  prepara_connessione(true, std::nullopt);
}

void Riduttore::segnale_del_pari(evento::SegnaleDelPari e) {
  // Offers skip the check below because they may open a call that s_.dati does not know yet.
  if (e.tipo == SegnaleChiamata::Proposta) return ricevi_proposta(std::move(e));
  // Only the call's own peer acts on it, and only for this call: a third contact or a signal
  // of an old call changes nothing.
  if (s_.fase == Fase::Libera || e.peer != s_.dati.peer || e.call_id != s_.dati.call_id) {
    // An end may overtake its call's offer on the way: it is kept for the offer to find.
    if (e.tipo == SegnaleChiamata::Rifiuto || e.tipo == SegnaleChiamata::Chiusura) {
      auto& fini = s_.fini_senza_chiamata;
      // When sixteen ends are held the oldest makes room, so the list never grows past
      // kFiniSenzaChiamata.
      if (fini.size() == kFiniSenzaChiamata) fini.erase(fini.begin());
      fini.emplace_back(std::move(e.peer), std::move(e.call_id));
    }
    return traccia(std::string("segnale=altra-chiamata passo=").append(nome_del_segnale(e.tipo)));
  }
  switch (e.tipo) {
    case SegnaleChiamata::Risposta: return ricevi_risposta(std::move(e.payload), e.dispositivo);
    case SegnaleChiamata::Candidato: return ricevi_candidato(std::move(e.payload), e.dispositivo);
    case SegnaleChiamata::Rifiuto: return ricevi_rifiuto(e.payload, e.dispositivo);
    case SegnaleChiamata::Chiusura: return ricevi_chiusura(e.payload, e.dispositivo);
    case SegnaleChiamata::Accettata: return ricevi_accettata(e.dispositivo);
    case SegnaleChiamata::Schermo: return ricevi_schermo(e.payload, e.dispositivo);
    // Not reached, since offers have already returned at the top.
    case SegnaleChiamata::Proposta: return;
  }
}

void Riduttore::ricevi_proposta(evento::SegnaleDelPari e) {
  if (e.richiesta_aperta) return traccia("richiesta=taciuta");
  // The end that was kept is not removed on a match, so the same offer arriving twice is dropped
  // twice.
  if (std::ranges::find(s_.fini_senza_chiamata, std::pair{e.peer, e.call_id}) != s_.fini_senza_chiamata.end())
    return traccia("proposta=gia-finita");
  bool stessa = s_.fase != Fase::Libera && e.call_id == s_.dati.call_id && e.peer == s_.dati.peer;
  bool occupato = s_.fase == Fase::InUscita || (s_.fase != Fase::Libera && !stessa) ||
                  (s_.fase == Fase::Libera && s_.occupato_nel_gruppo);
  if (occupato) {
    // A refusal goes out only when the account is known to have no other device. If there are
    // others, or that is not known yet, nothing is sent, because one of them may still take the
    // call.
    if (e.chiave_invio && s_.altri_dispositivi == AltriDispositivi::Nessuno) {
      emetti(effetto::Segnale{Destinatario::Tutti, "", *e.chiave_invio, e.call_id, "", SegnaleChiamata::Rifiuto});
      traccia("occupato passo=rifiuto");
    } else {
      traccia("occupato passo=niente");
    }
    return;
  }
  if (s_.fase != Fase::Libera) {
    // Here the offer belongs to the current call, so it renegotiates the connection, unless it
    // comes from a device other than the one the call is bound to.
    if (da_altro_dispositivo(e.dispositivo)) return traccia("riannodo-altro-dispositivo");
    return ricevi_proposta_di_riannodo(std::move(e.payload));
  }
  // Read before the payload is moved into s_.offerta_remota on the next line.
  bool video = ha_video(e.payload);
  s_.offerta_remota = std::move(e.payload);
  // An offer that names no device leaves the binding as it is, and risposta_pronta then addresses
  // the answer to all the peer's devices.
  if (!e.dispositivo.empty()) s_.dispositivo_pari = e.dispositivo;
  s_.fase = Fase::InArrivo;
  s_.dati = {std::move(e.call_id), std::move(e.peer), std::move(e.chiave_invio), e.gli_ho_scritto,
             e.richiesta_aperta, video};
  emetti(effetto::ChiediAltriDispositivi{});
  arma(sveglia_di_chiamata(TipoDiSveglia::Squillo, s_.dati.call_id), kSquilloMs);
  traccia(std::string("squilla video=") + (video ? "si" : "no"));
  emetti(effetto::Presenta{});
}

void Riduttore::rispondi(evento::Rispondi e) {
  if (s_.fase != Fase::InArrivo || !s_.offerta_remota) return;
  // Without a key no answer can be sent, so the call ends here and no signal is tried.
  if (!s_.dati.chiave_invio) {
    auto [esito, secondi] = esito_di_chiusura();
    return fine_chiamata(UltimaFine::DaQui, esito, secondi, "qui", kNessunSegnale, std::nullopt);
  }
  s_.risposto_qui = true;
  s_.con_video = e.con_telecamera && s_.dati.video;
  if (s_.con_video) s_.altoparlante = true;
  // Set before aggiorna_connessa, which takes an active call with no risposta_ms for one not
  // answered yet.
  s_.risposta_ms = ora_;
  // Clears the ringing timer before the answer's own is armed below.
  togli_sveglie();
  s_.dettaglio = Dettaglio::Nessuno;
  s_.fase = Fase::Attiva;
  aggiorna_connessa();
  emetti(effetto::AudioDellaChiamata{true, s_.altoparlante});
  traccia("risponde");
  if (s_.con_video) traccia("video=si");
  arma(sveglia_di_chiamata(TipoDiSveglia::Risposta, s_.dati.call_id), kRispostaMs);
  prepara_connessione(false, s_.offerta_remota);
}

void Riduttore::risposta_pronta(evento::RispostaPronta e) {
  // The op tells which work this answer closes: a later offer of the peer, a renewed connection,
  // or, when neither matches, the first offer.
  auto sua = std::ranges::find(s_.offerte_sue, e.op, &std::pair<std::uint64_t, std::string>::first);
  bool di_riannodo = sua != s_.offerte_sue.end();
  if (di_riannodo) s_.offerte_sue.erase(sua);
  bool rinnovata = s_.op_nuova_connessione == e.op;
  if (rinnovata) s_.op_nuova_connessione.reset();
  if (s_.conn != e.conn) {
    // The answer is for a connection already replaced, but the reconnect it belonged to must still
    // be released, or a postponed offer would stay waiting.
    if (di_riannodo || rinnovata) {
      s_.riannodo_in_corso = false;
      esegui_proposta_rimandata();
    }
    return;
  }
  bool pronta = e.sdp && s_.fase != Fase::Libera && s_.dati.chiave_invio;
  if (!pronta) {
    // Failing to answer a later offer leaves the call running on what it has; failing to answer
    // the first one ends it.
    if (di_riannodo && !e.sdp && s_.fase != Fase::Libera && s_.dati.chiave_invio) {
      traccia("riannodo risposta-mancata");
      s_.riannodo_in_corso = false;
      return esegui_proposta_rimandata();
    }
    traccia("guasto=risposta-mancata");
    return fine_per_guasto();
  }
  traccia(riassunto_sdp(*e.sdp));
  bool legata = s_.dispositivo_pari && !s_.dispositivo_pari->empty();
  auto a = segnale(legata ? Destinatario::Solo : Destinatario::Tutti, legata ? *s_.dispositivo_pari : "",
                   SegnaleChiamata::Risposta, std::move(*e.sdp));
  // Until the acceptance has gone out, the answer is sent with a receipt, tied to the call's
  // generation. Later answers need none and go out plain.
  if (!s_.accettata_inviata && s_.risposto_qui) {
    auto id = numero();
    s_.ricevute_attese.emplace_back(id, s_.generazione_chiamata);
    emetti(effetto::SegnaleConRicevuta{std::move(a), id});
  } else {
    emetti(std::move(a));
  }
  // Released only after the answer has been emitted, so the candidates follow the description they
  // belong to.
  s_.candidati_locali_liberi = true;
  libera_candidati_locali();
  if (di_riannodo || rinnovata) {
    s_.riannodo_in_corso = false;
    esegui_proposta_rimandata();
  }
  esegui_rimandati();
}

void Riduttore::ricevuta(evento::RicevutaDelSegnale e) {
  auto it = std::ranges::find(s_.ricevute_attese, e.ricevuta, &std::pair<std::uint64_t, std::uint64_t>::first);
  if (it == s_.ricevute_attese.end()) return;
  auto generazione = it->second;
  s_.ricevute_attese.erase(it);
  // A receipt of an earlier call must neither accept the present one nor end it.
  if (generazione != s_.generazione_chiamata) return;
  if (!e.consegnato) {
    traccia("guasto=risposta-fallita");
    return fine_per_guasto();
  }
  // Two answers may both be waiting for receipts; the second one delivered must not send the
  // acceptance again.
  if (s_.accettata_inviata) return;
  manda_accettata();
  annuncia_capacita();
}

void Riduttore::manda_accettata() {
  s_.accettata_inviata = true;
  manda_al_pari(SegnaleChiamata::Accettata, "");
}

void Riduttore::ricevi_accettata(const std::string& dispositivo) {
  // Set both by answering here and by the first acceptance, so a repeated acceptance changes
  // nothing.
  if (s_.risposta_ms) return;
  if (da_altro_dispositivo(dispositivo)) return traccia("accettata-altro-dispositivo");
  if (s_.fase != Fase::InUscita && s_.fase != Fase::Attiva) return;
  bool rilega = false;
  if (!dispositivo.empty()) {
    s_.dispositivo_pari = dispositivo;
    s_.dispositivi_vivi.insert(dispositivo);
    // The connection must be with the device that accepted. If A sent an answer and B accepts,
    // rilega becomes true, A's connection is closed and a new offer is made; if only B had
    // answered, the connection is kept.
    for (const auto& d : s_.dispositivi_con_risposta) rilega = rilega || d != dispositivo;
    rilega = rilega || (s_.dispositivo_risposta && *s_.dispositivo_risposta != dispositivo);
    if (s_.dati.chiave_invio)
      emetti(segnale(Destinatario::TranneUno, dispositivo, SegnaleChiamata::Chiusura, "risposto-altrove"));
    if (rilega) {
      chiudi_connessione();
      s_.ice_connessa_una_volta = false;
      s_.in_riannodo = false;
      // The new number sets timers of the old connection's reconnect apart from those of the new
      // one.
      ++s_.episodio_riannodo;
    }
  }
  s_.risposta_ms = ora_;
  traccia("accettata");
  s_.fase = Fase::Attiva;
  aggiorna_connessa();
  sincronizza_audio();
  sincronizza_camera();
  arma(sveglia_di_chiamata(TipoDiSveglia::Risposta, s_.dati.call_id), kRispostaMs);
  if (rilega) {
    traccia("rilega");
    prepara_connessione(true, std::nullopt);
  } else if (s_.conn) {
    emetti(effetto::CambiaServer{*s_.conn});
  }
  annuncia_capacita();
}

void Riduttore::ricevi_risposta(std::string sdp, const std::string& dispositivo) {
  if (!s_.conn) return;
  if (da_altro_dispositivo(dispositivo)) return traccia("risposta-altro-dispositivo");
  if (!dispositivo.empty()) {
    // Noted even when the answer turns out to be surplus, because ricevi_accettata needs to know
    // who answered in order to decide whether to rebind.
    s_.dispositivi_vivi.insert(dispositivo);
    s_.dispositivi_con_risposta.insert(dispositivo);
  }
  // One offer takes one answer: the first clears the flag, and those of other devices stop here.
  if (!s_.offerta_in_volo) return traccia("risposta-in-piu");
  s_.offerta_in_volo = false;
  // An answer without a device binds the candidates to no one.
  s_.dispositivo_risposta = dispositivo.empty() ? std::nullopt : std::optional<std::string>(dispositivo);
  s_.risposta_in_applicazione = true;
  s_.descrizione_remota = sdp;
  // The description kept in the state is the whole one; only the copy handed over for applying is
  // cut to the candidate limit.
  emetti(effetto::ApplicaRisposta{candidati_entro_il_tetto(sdp), *s_.conn});
}

void Riduttore::copia(evento::CopiaDaAltroDispositivo e) {
  // What my other devices do matters only while this one is still ringing, and for this same call.
  if (s_.fase != Fase::InArrivo || e.call_id != s_.dati.call_id || e.peer != s_.dati.peer || s_.risposto_qui) return;
  if (e.tipo == SegnaleChiamata::Accettata) return altrove(UltimaFine::RispostoAltrove);
  // A refusal marked "solo-qui" concerns just the device that sent it, so ringing goes on here.
  if (e.tipo == SegnaleChiamata::Rifiuto && e.payload != "solo-qui") altrove(UltimaFine::RifiutatoAltrove);
}

void Riduttore::chiusura_dall_account() {
  // With no call there is no end to record, and the result of the previous one stays untouched.
  if (s_.fase == Fase::Libera) return;
  ferma_schermo_mio();
  traccia("esito=nessuna passo=niente da=account");
  s_.ultima_fine = UltimaFine::DaQui;
  s_.ultima_mai_connessa = false;
  s_.ultima_non_verificata = false;
  torna_libera(false);
}

}  // namespace qv::chiamata
