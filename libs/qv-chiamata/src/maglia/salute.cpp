// The health of each pair: ICE states, restarts, the relay fallback, the caps, the
// direct-path restart, the measurements, and dropping a member that cannot be reached.

#include <fmt/format.h>

#include "maglia/maglia.hpp"

namespace qv::chiamata {

void Maglia::stato_ice(const evento_maglia::StatoIce& e) {
  auto* c = coppia_per_conn(e.conn);
  if (!c) return;
  using S = StatoIceDellaFinestra;
  // Set before the switch, so a state of Altro also clears it, although it changes nothing else.
  c->ice_connessa_ora = e.stato == S::Connessa;
  switch (e.stato) {
    case S::Altro: return;
    case S::Disconnessa:
    case S::Fallita:
      segna_ice_del_membro(c->nome, false);
      // A disconnection leads to a restart even on a pair that never connected, while a failure
      // does so only if the pair was connected once. A failure before that drops the member.
      if (e.stato == S::Disconnessa || c->ice_stata_connessa) {
        // A loss reported again while the pair restarts keeps that restart's timers: starting
        // anew at each report would move its bound back for as long as the reports come.
        if (c->riannodo_avviato) return;
        diario_coppia(*c, " ice=caduta");
        return avvia_riannodo(*c);
      }
      diario_coppia(*c, " guasto=ice-mai-connessa");
      return membro_perso(c->nome);
    case S::Connessa: break;
  }
  // Both values are read before the flags below overwrite them; the log line and the screen offer
  // still need the old state.
  const bool riannodo = c->riannodo_avviato;
  const bool prima_volta = !c->ice_stata_connessa;
  c->riannodo_avviato = false;
  c->ice_stata_connessa = true;
  ferma_se_armata(c->sveglia_tetto_coppia);
  if (prima_volta || riannodo) diario_coppia(*c, " ice=connessa");
  segna_ice_del_membro(c->nome, true);
  metti_dettaglio(DettaglioDellaMaglia::Nessuno);
  // Set by the first pair that connects and kept afterwards, so later pairs and restarts do not
  // move the start of the call.
  if (in_chiamata() && !s_.connessa_da) {
    s_.connessa_da = ora_;
    diario("gruppo schermo=connessa");
  }
  // sveglia_misura arms itself again, so a second timer here would double the measurements after a
  // reconnection.
  if (!c->sveglia_misura)
    c->sveglia_misura = arma({.tipo = TipoDiSvegliaDellaMaglia::MisuraPeriodica, .serial = c->serial, .conn = e.conn});
  // offri_schermo turns away pairs that have not connected yet, so a share already running reaches
  // this member from here.
  if (prima_volta) offri_schermo(*c);
}

// The raised counter is stored in the timer, which makes the timers of an earlier restart fail the
// check in sveglia_riannodo.
void Maglia::avvia_riannodo(CoppiaDellaMaglia& c) {
  c.riannodo_avviato = true;
  ++c.tentativi;
  arma({.tipo = TipoDiSvegliaDellaMaglia::Riannodo, .serial = c.serial, .tentativo = c.tentativi, .n = 0}, c.offre);
}

// The offering side sends an offer at n = 0, 1 and 2, logged as attempts 1 to 3, and gives the
// pair up at n = 3. The other side sends none and gives up at its first wake-up. A pair that
// reconnected in the meantime has riannodo_avviato cleared, and the timer does nothing.
void Maglia::sveglia_riannodo(const SvegliaDellaMaglia& sv) {
  auto* c = coppia_per_serial(sv.serial);
  if (!c || !c->riannodo_avviato || sv.tentativo != c->tentativi) return;
  if (!c->offre || sv.n > 2) {
    diario_coppia(*c, " persa");
    // Copied because the name is still needed after togli_membro, when the pair it came from may
    // no longer exist.
    const auto nome = c->nome;
    togli_membro(nome);
    // The call goes on while other members remain. It ends as a lost connection only if this was
    // the last one, somebody had been there and the call is still up.
    if (!s_.membri.empty() || !s_.qualcuno_c_era || !in_chiamata())
      return metti_dettaglio(DettaglioDellaMaglia::NonRaggiungibile, nome);
    return termina(UltimaFine::Guasto, MotivoDellaFine::ConnessionePersa, "caduta");
  }
  diario_coppia(*c, fmt::format(" riannodo tentativo={}", sv.n + 1));
  offri(sv.serial, true);
  // The attempt number stays the same and n alone advances, so the whole series belongs to one
  // restart.
  arma({.tipo = TipoDiSvegliaDellaMaglia::Riannodo, .serial = sv.serial, .tentativo = sv.tentativo, .n = sv.n + 1},
       true);
}

// Takes the name by value, because callers pass the pair's own field and the name is used again
// after the removal. With nobody left, a call that had connected ends as if everyone had gone; one
// that never connected ends only once its deadline has passed, and otherwise keeps waiting.
void Maglia::membro_perso(std::string nome) {
  togli_membro(nome);
  if (s_.membri.empty()) {
    if (s_.connessa_da) {
      if (in_chiamata() && s_.qualcuno_c_era) termina(UltimaFine::DaLaggiu, MotivoDellaFine::UscitiTutti, "laggiu");
      return;
    }
    if (s_.scadenza && ora_ >= *s_.scadenza)
      return termina(UltimaFine::Guasto, MotivoDellaFine::NonRiuscita, "coppia");
    // Forgetting that somebody was there returns the call to waiting, so later checks on this flag
    // do not end it as a lost connection.
    s_.qualcuno_c_era = false;
  }
  metti_dettaglio(DettaglioDellaMaglia::NonRaggiungibile, std::move(nome));
}

// Concerns a pair whose offer got no reply: a remote description or a past ICE connection shows
// that the member answered, and the timer is then ignored.
void Maglia::sveglia_attesa_risposta(const SvegliaDellaMaglia& sv) {
  auto* c = coppia_per_serial(sv.serial);
  if (!c || c->descrizione_remota || c->ice_stata_connessa) return;
  diario_coppia(*c, " senza risposta");
  const auto nome = c->nome;
  togli_membro(nome);
  if (s_.membri.empty() && s_.qualcuno_c_era && in_chiamata())
    return termina(UltimaFine::Guasto, MotivoDellaFine::ConnessionePersa, "senza risposta");
  metti_dettaglio(DettaglioDellaMaglia::NonRaggiungibile, nome);
}

// Serves two timers, the cap on one connection and the cap on the whole pair. If ICE is not up
// when either fires, a pair that was connected once is restarted and one that never was is
// dropped.
void Maglia::sveglia_tetto(const SvegliaDellaMaglia& sv) {
  auto* c = coppia_per_serial(sv.serial);
  if (!c) return;
  if (sv.tipo == TipoDiSvegliaDellaMaglia::TettoConnessione) {
    // The stored id may already belong to a newer timer, which must stay recorded.
    if (c->sveglia_tetto_connessione == sv.id) c->sveglia_tetto_connessione.reset();
    if (c->conn != sv.conn) return;
  } else {
    c->sveglia_tetto_coppia.reset();
  }
  if (c->ice_connessa_ora) return;
  if (c->ice_stata_connessa) {
    // The restart has its own timers and its own end; starting another would reset its count.
    if (c->riannodo_avviato) return;
    diario_coppia(*c, " guasto=tetto-connessione-rifatta");
    segna_ice_del_membro(c->nome, false);
    return avvia_riannodo(*c);
  }
  diario_coppia(*c, " guasto=tetto-coppia");
  membro_perso(c->nome);
}

// Adds the relay at most once per pair and reports whether it did so now. Unless forced, the wait
// must exceed 1'499: with a start at 10'000, 11'499 is too early and 11'500 is enough.
bool Maglia::aggiungi_relay(CoppiaDellaMaglia& c, bool forzato) {
  if (!s_.server || s_.server->quanti == 0 || !c.conn || c.relay_aggiunto || c.ice_connessa_ora) return false;
  // The comparison comes before the subtraction, so a start later than the current time cannot
  // give a meaningless difference.
  const bool a_tempo = c.controllo_ice_da && ora_ >= *c.controllo_ice_da && ora_ - *c.controllo_ice_da > 1'499;
  if (!forzato && !a_tempo) return false;
  c.relay_aggiunto = true;
  diario_coppia(c, " ice relay-aggiunto");
  media(effetto::AggiungiRelay{*c.conn});
  return true;
}

// While the remote description is missing, an offer is pending or there are no servers, the wait
// starts over from now and the timer is set again. Otherwise the relay is forced in and the timer
// ends.
void Maglia::sveglia_controllo_relay(const SvegliaDellaMaglia& sv) {
  auto* c = coppia_per_serial(sv.serial);
  if (!c || c->conn != sv.conn) return;
  if (c->descrizione_remota && !c->offerta_in_attesa && s_.server && s_.server->quanti != 0) {
    // The offering side must negotiate again after adding the relay. During a restart it leaves
    // that to sveglia_riannodo, which already sends offers.
    if (aggiungi_relay(*c, true) && c->offre && !c->riannodo_avviato) {
      diario_coppia(*c, " relay riannodo");
      offri(c->serial, true);
    }
    return;
  }
  c->controllo_ice_da = ora_;
  arma({.tipo = TipoDiSvegliaDellaMaglia::ControlloRelay, .serial = sv.serial, .conn = sv.conn});
}

// A request is dropped if this side does not offer or a restart is already running, waiting or in
// flight, since that restart does the same work. If an ordinary negotiation is in the way, it is
// remembered and pianifica takes it up.
void Maglia::via_diretta(std::uint64_t conn) {
  if (!in_chiamata()) return;
  auto* c = coppia_per_conn(conn);
  if (!c || !c->offre || c->riannodo_avviato || c->riannodo_remoto || c->riannodo_rimandato_per_schermo ||
      offerta_di_riannodo_in_volo(conn))
    return;
  if (operazione_per(conn, TipoDiOperazione::OffertaLocale) || c->offerta_in_attesa || c->risposta_in_applicazione ||
      !c->descrizione_remota) {
    c->riannodo_diretto_rimandato = true;
    return diario_coppia(*c, " riannodo-diretto=rimandato");
  }
  diario_coppia(*c, " riannodo-diretto");
  offri(c->serial, true);
}

// Called when a negotiation ends, to start what was waiting. Restarts go before the screen: first
// the member's postponed offer, then this side's restart held back by a screen exchange, then the
// direct-path one. Screen exchanges and a remote restart hold all three back.
void Maglia::pianifica(std::uint64_t serial) {
  auto* c = coppia_per_serial(serial);
  if (!c) return;
  if (!c->risposta_schermo_in_applicazione) {
    const bool schermo = c->conn && (operazione_per(*c->conn, TipoDiOperazione::OffertaSchermoRemota) ||
                                     operazione_per(*c->conn, TipoDiOperazione::RispostaSchermo));
    if (!schermo && !c->riannodo_remoto) {
      if (c->offerta_di_riannodo_rimandata) {
        auto offerta = std::move(*c->offerta_di_riannodo_rimandata);
        // Moving the value out leaves the optional engaged, so without the reset the same offer
        // would be taken up again at the next call.
        c->offerta_di_riannodo_rimandata.reset();
        return offerta_di_riannodo(serial, std::move(offerta));
      }
      if (c->riannodo_rimandato_per_schermo) {
        c->riannodo_rimandato_per_schermo = false;
        return offri(serial, true);
      }
      if (c->riannodo_diretto_rimandato && c->conn) {
        // Cleared before the call, because via_diretta may set it again if the pair is still busy.
        c->riannodo_diretto_rimandato = false;
        const auto conn = *c->conn;
        via_diretta(conn);
        // The pair is looked up again in case the call changed the list. If an offer has started,
        // the screen step has to wait for it to end.
        c = coppia_per_serial(serial);
        if (!c || c->offerta_in_attesa || operazione_per(conn, TipoDiOperazione::OffertaLocale)) return;
      }
    }
  }
  passo_schermo(*c);
}

// The chain of measurements stops by itself when the pair is gone or has moved to another
// connection.
void Maglia::sveglia_misura(const SvegliaDellaMaglia& sv) {
  auto* c = coppia_per_serial(sv.serial);
  if (!c || c->conn != sv.conn) return;
  c->sveglia_misura.reset();
  media(effetto::ChiediMisura{sv.conn});
  c->sveglia_misura = arma({.tipo = TipoDiSvegliaDellaMaglia::MisuraPeriodica, .serial = sv.serial, .conn = sv.conn});
}

void Maglia::misura(const evento_maglia::Misura& e) {
  const auto* c = coppia_per_conn(e.conn);
  if (!c) return;
  diario(fmt::format("gruppo media coppia={} ice={} rtpIn={} rtpOut={}", c->numero,
                     c->riannodo_avviato ? "caduta" : "connessa", e.rtp_in, e.rtp_out));
  // Video figures are logged if either side has video, so a voice call does not fill the log with
  // zeros.
  if (s_.con_video || c->video_remoto_visto)
    diario(fmt::format("gruppo video coppia={} fotogrammiIn={} decodificati={} fotogrammiOut={}", c->numero,
                       e.fotogrammi_in, e.decodificati, e.fotogrammi_out));
}

void Maglia::video_remoto(std::uint64_t conn) {
  auto* c = coppia_per_conn(conn);
  if (!c || c->video_remoto_visto) return;
  c->video_remoto_visto = true;
  diario_coppia(*c, " video-remoto=traccia");
}

// Acts once per pair, and also marks the member's entry, which is kept apart from the pair.
void Maglia::primo_fotogramma(std::uint64_t conn) {
  auto* c = coppia_per_conn(conn);
  if (!c || c->primo_fotogramma_visto) return;
  c->primo_fotogramma_visto = true;
  diario_coppia(*c, " video-remoto=fotogrammi");
  for (auto& m : s_.membri)
    if (m.nome == c->nome) m.video_visto = true;
}

// The name is copied and the detail set before the pair is removed; resta_solo comes last, so that
// it sees the list without this member.
void Maglia::connessione_mancata(std::uint64_t conn) {
  auto* c = coppia_per_conn(conn);
  if (!c) return;
  diario_coppia(*c, " guasto=connessione-mancata");
  const auto nome = c->nome;
  metti_dettaglio(DettaglioDellaMaglia::NonSiApre, nome);
  togli_membro(nome);
  resta_solo(MotivoDellaFine::NonRiuscita);
}

}  // namespace qv::chiamata
