// Screen share in a group call: this device's share towards the members able to see it, the
// renegotiation of each pair in both directions, and the members' own screens.

#include <fmt/format.h>

#include <algorithm>

#include "maglia/maglia.hpp"
#include "qv/chiamata/vista/call_view.hpp"

namespace qv::chiamata {

bool Maglia::vede_schermi(std::string_view nome) const {
  return std::ranges::find(s_.vedono_schermi, nome) != s_.vedono_schermi.end();
}

bool Maglia::qualcuno_vede() const {
  return std::ranges::any_of(s_.membri, [&](const auto& m) { return vede_schermi(m.nome); });
}

// The member's screen answer or a screen operation of the window.
bool Maglia::schermo_in_volo(const CoppiaDellaMaglia& c) const {
  // An answer being applied counts even without an operation in the list, because it is tracked by
  // its own field on the pair.
  if (c.risposta_schermo_in_applicazione) return true;
  return c.conn && (operazione_per(*c.conn, TipoDiOperazione::OffertaSchermoRemota) ||
                    operazione_per(*c.conn, TipoDiOperazione::RispostaSchermo));
}

// Broader than schermo_in_volo: it covers restarts and ordinary offers too, and a pair with no
// remote description yet counts as busy. A new screen offer is started only when this is false.
bool Maglia::negoziazione_in_volo(const CoppiaDellaMaglia& c) const {
  return c.op_schermo_mio || c.offerta_schermo || c.risposta_schermo_in_applicazione || c.riannodo_remoto ||
         c.offerta_in_attesa || c.risposta_in_applicazione || !c.descrizione_remota ||
         (c.conn && operazione_per(*c.conn));
}

void Maglia::manda_schermo(const CoppiaDellaMaglia& c, const MessaggioSchermo& m) {
  manda_al_membro(c, SegnaleChiamata::Schermo, scrivi_messaggio_schermo(m));
}

// Callers check condivide() first, so the sequence number is set. The protected mark is sent only
// when true; the receiving code reads its absence as false.
MessaggioSchermo Maglia::messaggio_di_condivisione() const {
  MessaggioSchermo m;
  m.su = true;
  m.seq = s_.schermo_mio;
  if (s_.schermo_protetto) m.protetto = true;
  return m;
}

void Maglia::velo_spento() {
  if (!s_.velo) return;
  s_.velo = false;
  media(effetto::Velo{false});
}

// Asks the window for a capture and leaves the share unstarted: schermo_pronto or schermo_negato
// settles the request. The refusals are tested from the most general to the most specific, and the
// first that applies is logged.
void Maglia::condividi_schermo(const evento_maglia::CondividiSchermo& e) {
  if (!s_.schermo_possibile_nella_finestra) return diario("gruppo schermo=no perche=app");
  std::optional<SchermoPercheNo> perche;
  if (!in_chiamata()) {
    perche = SchermoPercheNo::NonInChiamata;
  } else if (s_.membri.empty()) {
    perche = SchermoPercheNo::NessunAltro;
  } else if (!qualcuno_vede()) {
    perche = SchermoPercheNo::NessunoPuoVedere;
  }
  if (perche) return diario(fmt::format("gruppo schermo=no perche={}", parola_del_perche_no(*perche).value_or("")));
  // A second request while one is pending or a share is running changes nothing, not even the
  // protected mark.
  if (s_.schermo_chiesto || condivide()) return;
  s_.schermo_chiesto = true;
  s_.schermo_protetto = e.protetto;
  s_.velo = true;
  media(effetto::Velo{true});
  media(effetto::ChiediSchermo{e.con_audio});
  diario("gruppo schermo chiede");
}

void Maglia::schermo_pronto() {
  // The request was withdrawn while the window was still choosing, so the capture that arrives now
  // is stopped at once.
  if (!s_.schermo_chiesto) return media(effetto::FermaCatturaSchermo{});
  s_.schermo_chiesto = false;
  // The number follows the highest seen in either direction, since ricevi_schermo raises the same
  // counter. After a member's share with 7, this one takes 8, up to the cap.
  const auto seq = std::min(s_.ultimo_seq + 1, kMaxSeqSchermo);
  s_.schermo_mio = seq;
  s_.ultimo_seq = seq;
  diario(fmt::format("gruppo schermo mio=comincia seq={}", seq));
  // The serials are collected first and each pair is looked up again, so the loop does not depend
  // on the list staying unchanged while offers go out.
  std::vector<std::uint64_t> serial;
  for (const auto& c : s_.coppie) serial.push_back(c.serial);
  for (auto id : serial)
    if (auto* c = coppia_per_serial(id)) offri_schermo(*c);
  arma_senza_spettatori();
}

void Maglia::schermo_negato() {
  if (!s_.schermo_chiesto) return;
  s_.schermo_chiesto = false;
  diario("gruppo schermo=negato");
  velo_spento();
}

// Also reached with no share running; the log line is then skipped and ferma_schermo sorts out the
// state.
void Maglia::schermo_finito() {
  if (condivide()) diario("gruppo schermo ferma da=sistema");
  ferma_schermo();
}

void Maglia::ferma_schermo_da_qui() {
  if (!s_.schermo_chiesto && !condivide()) return;
  diario("gruppo schermo ferma da=qui");
  ferma_schermo();
}

// A pending request has been announced to nobody, so it needs just the capture and the veil
// undone. A running share must also be withdrawn from each pair.
void Maglia::ferma_schermo() {
  if (s_.schermo_chiesto) {
    s_.schermo_chiesto = false;
    media(effetto::FermaCatturaSchermo{});
    return velo_spento();
  }
  if (!condivide()) return;
  // Kept aside because the field is cleared before the closing messages, which must carry the
  // number of the share they end.
  const auto seq = *s_.schermo_mio;
  s_.schermo_mio.reset();
  media(effetto::FermaCatturaSchermo{});
  MessaggioSchermo giu;
  giu.su = false;
  giu.seq = seq;
  for (auto& c : s_.coppie) {
    const bool offerto = c.schermo_offerto;
    c.schermo_offerto = false;
    c.rinegoziazione_in_coda = false;
    // The track and the announcement are withdrawn separately: a negotiated pair may hold a track
    // without a current offer. schermo_negoziato stays set, so the next share can use the same
    // section without a new exchange.
    if (c.conn && (c.schermo_negoziato || c.offerta_schermo)) media(effetto::TogliSchermo{*c.conn});
    if (offerto) manda_schermo(c, giu);
  }
  velo_spento();
  diario(fmt::format("gruppo schermo mio=finisce seq={}", seq));
}

// Used where members need no word of it: no message is sent and the pairs' own flags are left as
// they are.
void Maglia::ferma_schermo_in_silenzio() {
  if (!s_.schermo_chiesto && !condivide()) return;
  s_.schermo_chiesto = false;
  s_.schermo_mio.reset();
  media(effetto::FermaCatturaSchermo{});
  velo_spento();
  diario("gruppo schermo mio=finisce da=fine");
}

// Does nothing unless the pair has connected, the member can see screens and this share was not
// offered already, so it may be called again at any change. It then takes one of three ways: reuse
// the negotiated section, queue behind another exchange, or start a new one.
void Maglia::offri_schermo(CoppiaDellaMaglia& c) {
  if (!condivide() || !c.conn || !c.ice_stata_connessa || c.schermo_offerto || !vede_schermi(c.nome)) return;
  if (c.schermo_negoziato) {
    media(effetto::MandaSchermo{*c.conn});
    c.schermo_offerto = true;
    auto m = messaggio_di_condivisione();
    // The member needs the section identifier to find the track, as no new offer goes with this
    // message.
    m.mid = c.mid_schermo_negoziato;
    return manda_schermo(c, m);
  }
  if (negoziazione_in_volo(c)) {
    if (!c.rinegoziazione_in_coda) diario_coppia(c, " schermo rinegoziazione=in-coda");
    c.rinegoziazione_in_coda = true;
    return;
  }
  c.rinegoziazione_in_coda = false;
  // The id ties the window's reply to this request; offerta_schermo_pronta ignores a reply whose
  // id is no longer the one stored.
  c.op_schermo_mio = nuovo_id();
  diario_coppia(c, " schermo rinegozia verso=mio");
  media(effetto::AggiungiSchermo{*c.conn, *c.op_schermo_mio});
}

void Maglia::offerta_schermo_pronta(const evento_maglia::OffertaSchermoPronta& e) {
  auto* c = coppia_per_conn(e.conn);
  if (!c || c->op_schermo_mio != e.op) return;
  c->op_schermo_mio.reset();
  const bool mid_buono = e.mid && !e.mid->empty() && e.mid->size() <= kMidAlPiu;
  // The share may have stopped, or the member lost the ability to see it, while the offer was
  // being prepared, so both are checked again.
  if (mid_buono && e.sdp && condivide() && vede_schermi(c->nome)) {
    // The same number goes into the timer, the pending offer and the message, so an answer or a
    // timeout of an earlier round cannot match this one.
    const auto neg = ++s_.neg;
    ferma_se_armata(c->sveglia_rinegoziazione);
    c->sveglia_rinegoziazione =
        arma({.tipo = TipoDiSvegliaDellaMaglia::RinegoziazioneSchermo, .serial = c->serial, .neg = neg});
    c->offerta_schermo = OffertaSchermoInAttesa{*e.mid, neg};
    c->schermo_offerto = true;
    auto m = messaggio_di_condivisione();
    m.neg = neg;
    m.mid = e.mid;
    m.offerta = e.sdp;
    return manda_schermo(*c, m);
  }
  // An offer is undone if the identifier is unusable, or if both parts arrived but the share is no
  // longer wanted. With no identifier, or a good one without SDP, it is logged as failed.
  if (e.mid && (!mid_buono || e.sdp)) {
    media(effetto::AnnullaOfferta{e.conn});
  } else {
    diario_coppia(*c, " schermo guasto=offerta-mancata");
  }
  // The exchange is over without an offer sent, so work that waited behind it can go ahead.
  pianifica(c->serial);
}

// Acts only if the offer still pending has the timer's number. The local offer is then rolled
// back, since a connection left with it could not begin another exchange.
void Maglia::sveglia_rinegoziazione(const SvegliaDellaMaglia& sv) {
  auto* c = coppia_per_serial(sv.serial);
  if (!c || !c->offerta_schermo || c->offerta_schermo->neg != sv.neg) return;
  c->sveglia_rinegoziazione.reset();
  c->offerta_schermo.reset();
  c->schermo_offerto = false;
  diario_coppia(*c, " schermo rinegoziazione=scaduta");
  if (c->conn) media(effetto::AnnullaOfferta{*c->conn});
  pianifica(sv.serial);
}

// Drops this side's screen exchange to make way for another negotiation. If the share is still
// running it goes back in the queue, and passo_schermo offers it again once the pair is free.
void Maglia::annulla_offerta_schermo(CoppiaDellaMaglia& c, bool dopo_il_riannodo) {
  if (!c.conn) return;
  ferma_se_armata(c.sveglia_rinegoziazione);
  if (!c.offerta_schermo && !c.op_schermo_mio) return;
  if (dopo_il_riannodo) diario_coppia(c, " schermo rinegoziazione=dopo-il-riannodo");
  c.offerta_schermo.reset();
  c.op_schermo_mio.reset();
  c.schermo_offerto = false;
  if (condivide()) c.rinegoziazione_in_coda = true;
  media(effetto::AnnullaOfferta{*c.conn});
}

void Maglia::ricevi_schermo(std::uint64_t serial, const std::string& payload) {
  auto* c = coppia_per_serial(serial);
  const auto m = leggi_messaggio_schermo(payload);
  if (!m) return diario_coppia(*c, " schermo passo=scartato");
  if (m->capace) return;
  if (!s_.schermo_possibile_nella_finestra && (m->offerta || m->su))
    return diario_coppia(*c, " schermo passo=senza-capacita");
  if (m->risposta && m->neg) {
    // An answer counts only for the pending offer with the same number, and only once: the id set
    // below makes a repeated answer fall to the old-answer branch.
    if (c->conn && c->offerta_schermo && c->offerta_schermo->neg == *m->neg && !c->risposta_schermo_in_applicazione) {
      ferma_se_armata(c->sveglia_rinegoziazione);
      c->risposta_schermo_in_applicazione = nuovo_id();
      media(effetto::ApplicaRisposta{candidati_entro_il_tetto(*c, *m->risposta), *c->conn});
    } else if (c->conn) {
      diario_coppia(*c, " schermo risposta=vecchia");
    }
    return;
  }
  // Tests that the fields are present, not their value: a message saying the screen is off goes on
  // as well.
  if (!m->su || !m->seq) return;
  const auto seq = *m->seq;
  // Checked before the shared counter is raised, so one message can move it by at most a million:
  // from 5, 1'000'005 is accepted and 1'000'006 is discarded. schermo_pronto numbers this device's
  // shares from that counter.
  if (seq > kMaxSeqSchermo || seq > s_.ultimo_seq + 1'000'000) return diario_coppia(*c, " schermo passo=seq-implausibile");
  s_.ultimo_seq = std::max(s_.ultimo_seq, seq);
  if (m->offerta && m->neg) return offerta_schermo_del_membro(*c, *m);
  schermo_del_membro(*c, *m->su, seq, m->mid, m->protetto.value_or(false));
}

// Keeps the member's screen in step when messages arrive late or twice. A new share needs a higher
// number than the last one seen; an end counts if its number is not lower. After an end with 4, a
// start with 4 is discarded and one with 5 is shown.
void Maglia::schermo_del_membro(CoppiaDellaMaglia& c, bool su, std::uint64_t seq,
                                const std::optional<std::string>& mid, bool protetto) {
  if (c.schermo_suo == SchermoSuo::MaiVisto) {
    c.seq_suo = seq;
    if (su) {
      c.schermo_suo = SchermoSuo::Acceso;
      return mostra_schermo_del_membro(c, seq, mid, protetto);
    }
    c.schermo_suo = SchermoSuo::Spento;
    return diario_coppia(c, " schermo suo=scartato");
  }
  if (su) {
    if (seq > c.seq_suo) {
      c.seq_suo = seq;
      c.schermo_suo = SchermoSuo::Acceso;
      return mostra_schermo_del_membro(c, seq, mid, protetto);
    }
    // The same number is accepted again if the share is on but not yet shown, as when the first
    // message came without a section identifier.
    if (seq == c.seq_suo && c.schermo_suo == SchermoSuo::Acceso && !c.mostrato_suo)
      return mostra_schermo_del_membro(c, seq, mid, protetto);
    return diario_coppia(c, " schermo suo=scartato");
  }
  // The old number is kept for the comparison, because the line below raises it. With 6 on show,
  // an end with 5 is discarded, while one with 9 closes it and also rules out a late start with 8.
  const auto ultimo = c.seq_suo;
  c.seq_suo = std::max(c.seq_suo, seq);
  if (c.schermo_suo != SchermoSuo::Acceso || seq < ultimo) return diario_coppia(c, " schermo suo=scartato");
  c.schermo_suo = SchermoSuo::Spento;
  diario_coppia(c, fmt::format(" schermo suo=finisce seq={}", seq));
  if (c.mostrato_suo && c.conn) media(effetto::NascondiSchermoRemoto{*c.conn});
  c.mostrato_suo = false;
}

void Maglia::mostra_schermo_del_membro(CoppiaDellaMaglia& c, std::uint64_t seq,
                                       const std::optional<std::string>& mid, bool protetto) {
  // A message without an identifier keeps the earlier one, since a member may share again on a
  // section already negotiated.
  if (mid && !mid->empty()) c.mid_schermo_suo = mid;
  c.protetto_suo = protetto;
  diario_coppia(c, fmt::format(" schermo suo=comincia seq={}", seq));
  // Returning before mostrato_suo is set lets a later message with the same number complete the
  // display.
  if (!c.mid_schermo_suo || !c.conn) return;
  c.mostrato_suo = true;
  media(effetto::MostraSchermoRemoto{*c.conn, *c.mid_schermo_suo});
}

void Maglia::offerta_schermo_del_membro(CoppiaDellaMaglia& c, const MessaggioSchermo& m) {
  if (!c.conn) return;
  const auto seq = *m.seq;
  // An equal number is still accepted if that share is not on show yet: the plain announcement may
  // have come before the offer.
  if (c.schermo_suo != SchermoSuo::MaiVisto && (seq < c.seq_suo || (seq == c.seq_suo && c.mostrato_suo)))
    return diario_coppia(c, " schermo offerta=seq-vecchio");
  // Connection restarts take precedence over screen offers, so this one is dropped rather than
  // queued.
  if (c.riannodo_remoto || c.offerta_in_attesa || c.risposta_in_applicazione || offerta_di_riannodo_in_volo(*c.conn))
    return diario_coppia(c, " schermo offerta=dopo-il-riannodo");
  // Both sides have offered at once. The lower number keeps its offer: with 3 here and 5 there
  // this side holds, with 5 here and 3 there it gives way. On equal numbers the side with offre
  // set holds.
  if (c.offerta_schermo || c.op_schermo_mio) {
    const auto mio = s_.schermo_mio.value_or(0);
    if (mio < seq || (mio == seq && c.offre)) return diario_coppia(c, " schermo glare=tiene");
    diario_coppia(c, " schermo glare=cede");
    annulla_offerta_schermo(c, false);
  }
  // Tested after the glare, because giving way clears this side's offer but not an answer being
  // applied or an operation already in the list.
  if (c.risposta_schermo_in_applicazione || operazione_per(*c.conn)) return diario_coppia(c, " schermo offerta=in-piu");
  const auto op = nuovo_id();
  // The operation carries the share's number, identifier and protected mark through the two
  // asynchronous steps, applying the offer and preparing the answer, until risposta_schermo_pronta
  // uses them.
  s_.operazioni.push_back({.id = op,
                           .conn = *c.conn,
                           .tipo = TipoDiOperazione::OffertaSchermoRemota,
                           .neg = *m.neg,
                           .seq = seq,
                           .mid = m.mid,
                           .protetto = m.protetto.value_or(false)});
  diario_coppia(c, " schermo rinegozia verso=suo");
  media(effetto::ApplicaOfferta{candidati_entro_il_tetto(c, *m.offerta), *c.conn, op});
}

void Maglia::offerta_schermo_applicata(const OperazioneInCorso& op, bool ok) {
  auto* c = coppia_per_conn(op.conn);
  if (!c) return;
  if (!ok) {
    diario_coppia(*c, " schermo guasto=offerta-inapplicabile");
    return pianifica(c->serial);
  }
  // The next step gets a copy with a new id, so its result cannot be confused with that of the
  // offer just applied.
  auto risposta = op;
  risposta.id = nuovo_id();
  risposta.tipo = TipoDiOperazione::RispostaSchermo;
  s_.operazioni.push_back(risposta);
  media(effetto::RispondiAllOfferta{op.conn, risposta.id, false});
}

void Maglia::risposta_schermo_pronta(const OperazioneInCorso& op, const std::optional<std::string>& risposta) {
  auto* c = coppia_per_conn(op.conn);
  if (!c) return;
  if (!risposta) {
    diario_coppia(*c, " schermo guasto=risposta-mancata");
    // The remote offer was already applied, so it has to be undone before the pair can negotiate
    // again.
    media(effetto::AnnullaOfferta{op.conn});
    return pianifica(c->serial);
  }
  MessaggioSchermo m;
  m.neg = op.neg;
  m.risposta = risposta;
  manda_schermo(*c, m);
  // Goes through the same number checks as a plain announcement, so a share that ended or was
  // replaced in the meantime is not shown.
  schermo_del_membro(*c, true, op.seq, op.mid, op.protetto);
  pianifica(c->serial);
}

// Closes this side's exchange. On success the identifier is kept, which lets offri_schermo skip
// negotiation for later shares; on failure the offer is undone and the pair counts as not offered.
void Maglia::risposta_schermo_applicata(CoppiaDellaMaglia& c, bool ok) {
  c.risposta_schermo_in_applicazione.reset();
  auto offerta = std::move(c.offerta_schermo);
  c.offerta_schermo.reset();
  if (ok) {
    c.schermo_negoziato = true;
    if (offerta) c.mid_schermo_negoziato = offerta->mid;
    diario_coppia(c, " schermo verso=negoziato");
  } else {
    c.schermo_offerto = false;
    diario_coppia(c, " schermo guasto=risposta-inapplicabile");
    if (c.conn) media(effetto::AnnullaOfferta{*c.conn});
  }
  pianifica(c.serial);
}

void Maglia::passo_schermo(CoppiaDellaMaglia& c) {
  if (!c.rinegoziazione_in_coda || c.op_schermo_mio) return;
  if (negoziazione_in_volo(c) || (c.conn && operazione_per(*c.conn))) return;
  // Cleared first, because offri_schermo may put the pair back in the queue.
  c.rinegoziazione_in_coda = false;
  offri_schermo(c);
}

void Maglia::capacita_del_membro(const std::string& nome, bool vede) {
  const bool elencato = vede_schermi(nome);
  // A repeated announcement changes nothing, so it neither offers the screen twice nor adds the
  // name twice.
  if (elencato == vede) return;
  if (vede) {
    s_.vedono_schermi.push_back(nome);
    if (auto* c = coppia_per_nome(nome)) offri_schermo(*c);
    return;
  }
  // Removed before arma_senza_spettatori runs, which must count the viewers without this member.
  std::erase(s_.vedono_schermi, nome);
  auto* c = coppia_per_nome(nome);
  if (c && condivide()) {
    const bool offerto = c->schermo_offerto;
    c->schermo_offerto = false;
    c->rinegoziazione_in_coda = false;
    const bool traccia = c->schermo_negoziato || c->offerta_schermo;
    if (traccia && c->conn) media(effetto::TogliSchermo{*c->conn});
    if (offerto) {
      MessaggioSchermo giu;
      giu.su = false;
      giu.seq = s_.schermo_mio;
      manda_schermo(*c, giu);
    }
    if (traccia || offerto) diario_coppia(*c, " schermo verso=tolto perche=senza-capacita");
  }
  arma_senza_spettatori();
}

// The share is not stopped at once: the timer gives members time to become able to see it. It
// carries the epoch and the share's number, so it cannot stop a later share.
void Maglia::arma_senza_spettatori() {
  if (!condivide() || qualcuno_vede()) return;
  arma({.tipo = TipoDiSvegliaDellaMaglia::SenzaSpettatori, .epoca = s_.epoca, .seq = *s_.schermo_mio});
}

void Maglia::sveglia_senza_spettatori(const SvegliaDellaMaglia& sv) {
  // Everything is checked again at the wake-up, since a viewer may have appeared or the share may
  // have changed.
  if (sv.epoca != s_.epoca || s_.schermo_mio != sv.seq || qualcuno_vede()) return;
  diario("gruppo schermo ferma da=senza-spettatori");
  ferma_schermo();
}

// Arrival of the track is just logged; the display is driven by the member's messages, through
// mostra_schermo_del_membro.
void Maglia::traccia_schermo(const evento_maglia::TracciaSchermo& e) {
  const auto* c = coppia_per_conn(e.conn);
  if (!c) return;
  diario_coppia(*c, e.mid.size() <= kMidAlPiu ? " schermo traccia=arrivata" : " schermo traccia=storta");
}

}  // namespace qv::chiamata
