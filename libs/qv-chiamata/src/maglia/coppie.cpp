// The pairs: who offers to whom, the connection's set-up, offers, answers and candidates
// between the window and the member, crossing offers, the member's device, and the media
// switches on every connection.

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "maglia/maglia.hpp"
#include "qv/chiamata/controlli/controlli.hpp"

namespace qv::chiamata {

namespace {

// The first "o=" line, or the whole text without one.
std::string_view riga_o(std::string_view sdp) {
  // Cuts at either line-end character, so "\r\n" merely yields an extra empty piece that cannot
  // match. When the last line has no ending, `fine` becomes the size and `inizio` one more than
  // it, which ends the loop.
  std::size_t inizio = 0;
  while (inizio <= sdp.size()) {
    auto fine = sdp.find_first_of("\r\n", inizio);
    if (fine == std::string_view::npos) fine = sdp.size();
    auto riga = sdp.substr(inizio, fine - inizio);
    if (riga.starts_with("o=")) return riga;
    inizio = fine + 1;
  }
  return sdp;
}

// Collects the ICE user fragments of all sections, counting the attribute only at the start of a
// line. The results are views into `sdp`, so that text must outlive them.
std::vector<std::string_view> ufrag(std::string_view sdp) {
  std::vector<std::string_view> valori;
  constexpr std::string_view kChiave = "a=ice-ufrag:";
  for (auto pos = sdp.find(kChiave); pos != std::string_view::npos; pos = sdp.find(kChiave, pos + 1)) {
    if (pos != 0 && sdp[pos - 1] != '\n' && sdp[pos - 1] != '\r') continue;
    auto inizio = pos + kChiave.size();
    auto fine = sdp.find_first_of("\r\n", inizio);
    valori.push_back(sdp.substr(inizio, fine == std::string_view::npos ? std::string_view::npos : fine - inizio));
  }
  return valori;
}

// A new ICE session only when both texts name their credentials and share none.
bool riannodo_ice(const std::optional<std::string>& prima, std::string_view offerta) {
  // Without an earlier description there is nothing to compare, and the offer does not count as an
  // ICE restart.
  if (!prima) return false;
  auto vecchi = ufrag(*prima);
  auto nuovi = ufrag(offerta);
  if (vecchi.empty() || nuovi.empty()) return false;
  // One shared value is enough to mean the same session: old {a, b} against new {b, c} gives
  // false, old {a, b} against new {c, d} gives true.
  return std::ranges::none_of(nuovi, [&](auto u) { return std::ranges::find(vecchi, u) != vecchi.end(); });
}

}  // namespace

// Registers the pair and arms its time limits, then moves towards building the connection:
// straight to authorization if servers are at hand, otherwise by asking for them first. The
// connection itself is made later, in `costruisci_connessione`.
void Maglia::nuova_coppia(const std::string& nome, bool offre, std::optional<std::string> offerta,
                          std::optional<std::string> dispositivo) {
  CoppiaDellaMaglia c;
  c.numero = ++s_.numero_coppie;
  c.serial = nuovo_id();
  c.offre = offre;
  c.nome = nome;
  c.offerta_remota_in_attesa = std::move(offerta);
  // An empty device name is left unset, so that `controlla_dispositivo` can bind the pair to the
  // first device that names itself.
  if (dispositivo && !dispositivo->empty()) c.dispositivo = std::move(dispositivo);
  const auto serial = c.serial;
  diario_coppia(c, offre ? " offre" : " risponde");
  s_.coppie.push_back(std::move(c));
  if (offre) arma({.tipo = TipoDiSvegliaDellaMaglia::AttesaRisposta, .serial = serial});
  const auto tetto = arma({.tipo = TipoDiSvegliaDellaMaglia::TettoCoppia, .serial = serial});
  // The pair is looked up again by serial because `c` was moved into the list and no longer stands
  // for it.
  coppia_per_serial(serial)->sveglia_tetto_coppia = tetto;
  // The clock is in milliseconds and the expiry in seconds; more than 30 seconds must remain. At
  // `ora_` 1'000'000 the sum is 1030, so an expiry of 1031 is fresh and one of 1030 is not.
  const bool freschi = s_.server && s_.server->quanti != 0 && ora_ / 1'000 + 30 < s_.server->scadenza_s;
  // Once a request has been answered, later pairs do not ask again, even if that answer brought no
  // servers.
  if (s_.server_ice_avuti || freschi)
    return chiedi_autorizzazione({.tipo = TipoDiPasso::Coppia, .serial = serial, .server = s_.server}, nome);
  // The request is noted with its epoch and the pair's serial before it goes out, so that
  // `risposta_server_ice` can recognize its answer and tell whether it still matters.
  const auto id = nuovo_id();
  s_.richieste_ice.push_back({id, s_.epoca, serial});
  emetti(effetto_maglia::ChiediServerIce{id, kControlloRelayMs});
}

void Maglia::risposta_server_ice(const evento_maglia::RispostaServerIce& e) {
  auto it = std::ranges::find(s_.richieste_ice, e.richiesta, &RichiestaIceDellaMaglia::id);
  if (it == s_.richieste_ice.end()) return;
  // Copied out because erasing the entry invalidates the iterator.
  const auto r = *it;
  s_.richieste_ice.erase(it);
  const auto* c = coppia_per_serial(r.serial);
  // An answer from an earlier epoch, for a pair that is gone, or for one that already has a
  // connection is dropped; otherwise a second connection could be started for the same pair.
  if (r.epoca != s_.epoca || !c || c->conn) return;
  s_.server_ice_avuti = true;
  const bool ne_ha = e.server && e.server->quanti != 0;
  // An empty answer falls back on the servers already known, and the set-up goes on even if there
  // are none.
  chiedi_autorizzazione({.tipo = TipoDiPasso::Coppia, .serial = r.serial, .server = ne_ha ? e.server : s_.server},
                        c->nome);
}

void Maglia::server_ice_arrivati(const evento_maglia::ServerIceArrivati& e) {
  // The new value is stored even when it is empty, but open connections are told to change servers
  // only if there is something to change to.
  s_.server = e.server;
  if (!e.server || e.server->quanti == 0) return;
  for (const auto& c : s_.coppie)
    if (c.conn) media(effetto::CambiaServer{*c.conn});
}

// Expects the serial of a living pair. `Costruisci` goes out first because the later actions name
// the connection it creates; the switches follow, then the offer or the waiting remote one, and
// last the timers that watch over the attempt.
void Maglia::costruisci_connessione(std::uint64_t serial, const std::optional<ServerIceNoti>& server) {
  if (!server || server->quanti == 0) {
    diario("gruppo server-ice=0");
    // The warning about missing servers is given once and then remembered, while the connection is
    // built all the same.
    if (!s_.server_mancanti_detti) {
      emetti(effetto_maglia::Avviso{CodiceDiAvviso::ServerMancanti});
      s_.server_mancanti_detti = true;
    }
  }
  auto* c = coppia_per_serial(serial);
  // Each connection takes the next number after the base, also when the same pair is rebuilt, so a
  // late report about the closed one does not match its successor.
  const auto conn = kPrimaConnessioneDellaMaglia + s_.connessioni++;
  c->conn = conn;
  c->ice_connessa_ora = false;
  c->relay_aggiunto = false;
  media(effetto::Costruisci{conn, s_.con_video});
  media(effetto::MotoreAudio{conn, in_chiamata()});
  media(effetto::Microfono{conn, in_chiamata() && !s_.muto});
  if (s_.con_video) {
    media(effetto::TracciaVideo{conn, s_.davanti && in_chiamata() && !s_.video_spento});
    // A connection born while the camera is already running must be told to capture here, since
    // `applica_video` sends capture actions only when the state changes.
    if (s_.cattura_accesa) media(effetto::AvviaCattura{conn, !s_.girata});
  }
  if (c->offre) {
    offri(serial, false);
  } else if (c->offerta_remota_in_attesa) {
    // The offer is taken out and the optional reset before use: a moved-from string would still
    // count as a waiting offer.
    auto offerta = std::move(*c->offerta_remota_in_attesa);
    c->offerta_remota_in_attesa.reset();
    applica_offerta(*c, std::move(offerta), false);
  }
  c = coppia_per_serial(serial);
  c->controllo_ice_da = ora_;
  arma({.tipo = TipoDiSvegliaDellaMaglia::ControlloRelay, .serial = serial, .conn = conn});
  ferma_se_armata(c->sveglia_tetto_connessione);
  c->sveglia_tetto_connessione = arma({.tipo = TipoDiSvegliaDellaMaglia::TettoConnessione, .serial = serial, .conn = conn});
}

// Starts an offer, the first one or a reconnect. The text comes back later through
// `offerta_pronta`, paired by the operation number noted here.
void Maglia::offri(std::uint64_t serial, bool riannodo) {
  auto* c = coppia_per_serial(serial);
  if (!c || !c->conn || !s_.call_id) return;
  if (riannodo) {
    // A reconnect does not overlap a screen negotiation in flight: it is only marked as postponed,
    // and no operation is opened.
    if (schermo_in_volo(*c)) {
      c->riannodo_rimandato_per_schermo = true;
      return diario_coppia(*c, " riannodo ice=rimandato-dopo-lo-schermo");
    }
    c->riannodo_rimandato_per_schermo = false;
    aggiungi_relay(*c, false);
    annulla_offerta_schermo(*c, true);
  }
  // From here until the description is sent, `candidato_locale` holds new candidates back, so none
  // leaves ahead of the offer it belongs to.
  c->descrizione_locale_inviata = false;
  const auto op = nuovo_id();
  s_.operazioni.push_back({.id = op, .conn = *c->conn, .tipo = TipoDiOperazione::OffertaLocale, .riannodo = riannodo});
  media(effetto::Offri{*c->conn, op, riannodo});
}

void Maglia::offerta_pronta(const evento_maglia::OffertaPronta& e) {
  auto op = prendi_operazione(e.op, e.conn);
  if (!op || op->tipo != TipoDiOperazione::OffertaLocale) return;
  auto* c = coppia_per_conn(e.conn);
  if (!c) return;
  if (!e.sdp) {
    diario_coppia(*c, " guasto=offerta-mancata");
    // A failed first offer costs the member its place, while a failed reconnect leaves the pair as
    // it is. The name is copied because the original lives in the pair about to be removed.
    if (!op->riannodo) togli_e_forse_termina(std::string(c->nome));
    return;
  }
  c->offerta_in_attesa = true;
  c->ultima_offerta_locale = *e.sdp;
  // The offer goes first, then the flag, then the candidates gathered meanwhile. Sent the other
  // way round, candidates would reach the member before the description they refer to.
  manda_al_membro(*c, SegnaleChiamata::Proposta, *e.sdp);
  c->descrizione_locale_inviata = true;
  manda_candidati_locali(*c);
}

void Maglia::segnale_del_membro(const evento_maglia::SegnaleDelMembro& e) {
  if (!e.di_gruppo || !in_chiamata() || !e.membro || s_.call_id != e.call_id) return;
  // In a group call the signal must name the same group; in a call without a group it must name
  // none.
  if (s_.group_id ? e.group_id != s_.group_id : e.group_id.has_value()) return;
  const auto& nome = *e.membro;
  if (dispositivo_fuori(s_.rosa, nome, e.dispositivo)) return diario("gruppo segnale=dispositivo-fuori");
  // Proposals are handled before the pair is looked up because they may come from a member who has
  // no pair yet. The other kinds need an existing pair and its device.
  if (e.tipo == SegnaleChiamata::Proposta) return ricevi_proposta(nome, e.payload, e.dispositivo);
  auto* c = coppia_per_nome(nome);
  if (!c || e.tipo == SegnaleChiamata::Accettata || !controlla_dispositivo(*c, e.dispositivo)) return;
  switch (e.tipo) {
    case SegnaleChiamata::Risposta:
      // An answer is taken only while an offer awaits one, so a repeated answer is logged and
      // ignored.
      if (!c->offerta_in_attesa) return diario_coppia(*c, " risposta-in-piu");
      c->offerta_in_attesa = false;
      // The report on an applied answer carries no operation number; this flag lets
      // `risposta_applicata` tell it from a screen answer.
      c->risposta_in_applicazione = true;
      c->ultima_descrizione_remota = e.payload;
      if (c->conn) media(effetto::ApplicaRisposta{candidati_entro_il_tetto(*c, e.payload), *c->conn});
      return;
    case SegnaleChiamata::Candidato: return ricevi_candidato(*c, e.payload);
    case SegnaleChiamata::Schermo: return ricevi_schermo(c->serial, e.payload);
    case SegnaleChiamata::Rifiuto:
    case SegnaleChiamata::Chiusura:
      togli_membro(nome);
      return resta_solo(MotivoDellaFine::UscitiTutti);
    case SegnaleChiamata::Proposta:
    case SegnaleChiamata::Accettata: return;
  }
}

void Maglia::ricevi_proposta(const std::string& nome, std::string offerta, const std::string& dispositivo) {
  if (auto* c = coppia_per_nome(nome)) {
    if (!controlla_dispositivo(*c, dispositivo)) return;
    // If this side was offering and ICE has never connected, the two first offers crossed. Any
    // other proposal for a known pair is treated as a reconnect.
    if (c->offre && !c->ice_stata_connessa) return incrocio(c->serial, std::move(offerta));
    return offerta_di_riannodo(c->serial, std::move(offerta));
  }
  if (s_.membri.size() >= kMembriAlPiu) return diario("gruppo proposta=piena");
  aggiungi_membro(nome);
  nuova_coppia(nome, false, std::move(offerta), dispositivo);
}

void Maglia::candidati_oltre_il_tetto(CoppiaDellaMaglia& c) {
  // The flag is set on the first pass, so going over the limit is logged once per pair, however
  // many candidates follow.
  if (std::exchange(c.avviso_tetto_candidati, true)) return;
  diario_coppia(c, " candidati-remoti=oltre-il-tetto");
}

// The count is kept by member and device outside the pair, so rebuilding the connection does not
// renew the allowance.
std::uint32_t& Maglia::candidati_ricevuti(const CoppiaDellaMaglia& c) {
  return s_.candidati_remoti_ricevuti[{c.nome, c.dispositivo.value_or("")}];
}

std::string Maglia::candidati_entro_il_tetto(CoppiaDellaMaglia& c, std::string_view sdp) {
  auto& ricevuti = candidati_ricevuti(c);
  // The subtraction cannot wrap, because both places that raise the count stop at the limit. With
  // 2 places left and 5 candidate lines in the description, 2 are kept, 3 are removed and the
  // excess is logged.
  auto tenuti = tieni_candidati_sdp(sdp, kCandidatiRemotiAlPiu - ricevuti);
  ricevuti += static_cast<std::uint32_t>(tenuti.tenuti);
  if (tenuti.tolti > 0) candidati_oltre_il_tetto(c);
  return std::move(tenuti.sdp);
}

void Maglia::ricevi_candidato(CoppiaDellaMaglia& c, std::string candidato) {
  auto& ricevuti = candidati_ricevuti(c);
  if (ricevuti >= kCandidatiRemotiAlPiu) return candidati_oltre_il_tetto(c);
  // Counted on arrival, also when the candidate is only held, so the waiting list is bounded by
  // the same limit. Held ones are not counted again when `passa_candidati_remoti` hands them over.
  ++ricevuti;
  if (c.conn && c.descrizione_remota) {
    media(effetto::AggiungiCandidato{std::move(candidato), *c.conn});
  } else {
    c.candidati_remoti.push_back(std::move(candidato));
  }
}

// A signal without a device name passes unchecked. The first name given binds the pair, and
// signals from another device are then refused.
bool Maglia::controlla_dispositivo(CoppiaDellaMaglia& c, const std::string& dispositivo) {
  if (dispositivo.empty()) return true;
  if (!c.dispositivo) {
    c.dispositivo = dispositivo;
    return true;
  }
  if (*c.dispositivo == dispositivo) return true;
  diario_coppia(c, " passo-altro-dispositivo");
  return false;
}

// Settles two first offers that crossed. Each end compares the same two texts with the roles
// swapped, so when they differ one keeps its offer and the other gives way, with no further
// message needed.
void Maglia::incrocio(std::uint64_t serial, std::string offerta) {
  auto* c = coppia_per_serial(serial);
  bool tengo = false;
  if (c->ultima_offerta_locale) {
    const std::string_view mia = *c->ultima_offerta_locale;
    const auto mia_o = riga_o(mia);
    const auto sua_o = riga_o(offerta);
    // The "o=" lines decide, and the whole texts only if those are equal. The order is that of
    // text, not of numbers: "o=- 9" wins over "o=- 10" because '9' comes after '1'. Without a
    // local offer yet, this side gives way.
    tengo = mia_o != sua_o ? mia_o > sua_o : mia >= std::string_view(offerta);
  }
  if (tengo) return diario_coppia(*c, " incrocio=tiene");
  diario_coppia(*c, " incrocio=cede");
  const bool aveva_connessione = c->conn.has_value();
  chiudi_connessione(*c);
  // The pair turns into the answering side and keeps the offer, which `costruisci_connessione`
  // applies once the new connection exists.
  c->offre = false;
  c->offerta_remota_in_attesa = std::move(offerta);
  // Authorization is asked again only if a connection was closed. A pair still on its way to its
  // first one will find the changed role and the stored offer when it gets there.
  if (aveva_connessione)
    chiedi_autorizzazione({.tipo = TipoDiPasso::Coppia, .serial = serial, .server = s_.server}, c->nome);
}

void Maglia::offerta_di_riannodo(std::uint64_t serial, std::string offerta) {
  auto* c = coppia_per_serial(serial);
  if (!c->conn) {
    // With no connection yet, the newest offer simply replaces the waiting one and is applied when
    // the connection is built.
    c->offerta_remota_in_attesa = std::move(offerta);
    return;
  }
  // One remote reconnect runs at a time. Later offers wait in a single place where the newest
  // overwrites the previous, and `risposta_pronta` takes it up when the current one is done.
  if (c->riannodo_remoto) {
    c->offerta_di_riannodo_rimandata = std::move(offerta);
    return;
  }
  if (schermo_in_volo(*c)) {
    c->offerta_di_riannodo_rimandata = std::move(offerta);
    return diario_coppia(*c, " riannodo in-attesa-dello-schermo");
  }
  diario_coppia(*c, " riannodo ricevuto");
  aggiungi_relay(*c, true);
  annulla_offerta_schermo(*c, true);
  applica_offerta(*c, std::move(offerta), true);
}

void Maglia::applica_offerta(CoppiaDellaMaglia& c, std::string offerta, bool riannodo) {
  if (!c.conn || !s_.call_id) return;
  bool ice = false;
  if (riannodo) {
    c.riannodo_remoto = true;
    // Must come before the stored description is overwritten below, or the offer would be compared
    // with itself and never look like an ICE restart.
    ice = riannodo_ice(c.ultima_descrizione_remota, offerta);
  }
  c.ultima_descrizione_remota = offerta;
  const auto op = nuovo_id();
  // The operation keeps the full offer, not the text trimmed to the candidate limit, so that
  // `offerta_applicata` can try it again on a new connection.
  s_.operazioni.push_back({.id = op,
                           .conn = *c.conn,
                           .tipo = TipoDiOperazione::OffertaRemota,
                           .riannodo = riannodo,
                           .riannodo_ice = ice,
                           .offerta = offerta});
  media(effetto::ApplicaOfferta{candidati_entro_il_tetto(c, offerta), *c.conn, op});
}

void Maglia::offerta_applicata(const evento_maglia::OffertaApplicata& e) {
  auto op = prendi_operazione(e.op, e.conn);
  if (!op) return;
  if (op->tipo == TipoDiOperazione::OffertaSchermoRemota) return offerta_schermo_applicata(*op, e.ok);
  auto* c = coppia_per_conn(e.conn);
  if (op->tipo != TipoDiOperazione::OffertaRemota || !c) return;
  if (e.ok) {
    // The flag comes first so that later candidates go straight to the connection; those held
    // until now are passed on before the answer is requested.
    c->descrizione_remota = true;
    passa_candidati_remoti(*c);
    c->descrizione_locale_inviata = false;
    const auto id = nuovo_id();
    s_.operazioni.push_back({.id = id,
                             .conn = e.conn,
                             .tipo = TipoDiOperazione::Risposta,
                             .riannodo = op->riannodo,
                             .riannodo_ice = op->riannodo_ice});
    media(effetto::RispondiAllOfferta{e.conn, id, op->riannodo_ice});
    return;
  }
  // An inapplicable first offer removes the member. For a reconnect, the code below closes the
  // connection and builds a new one for the same pair.
  if (!op->riannodo) {
    diario_coppia(*c, " guasto=offerta-inapplicabile");
    return togli_e_forse_termina(std::string(c->nome));
  }
  diario_coppia(*c, " riannodo-inapplicabile");
  const bool era_connessa = c->ice_stata_connessa;
  chiudi_connessione(*c);
  if (era_connessa && !c->riannodo_avviato) segna_ice_del_membro(c->nome, false);
  if (era_connessa && !c->sveglia_tetto_coppia)
    c->sveglia_tetto_coppia = arma({.tipo = TipoDiSvegliaDellaMaglia::TettoCoppia, .serial = c->serial});
  // A newer offer that was waiting takes precedence over the one that just failed. It is set after
  // `chiudi_connessione`, which leaves this field alone, and is applied as a first offer on the
  // new connection.
  c->offerta_remota_in_attesa = c->offerta_di_riannodo_rimandata ? std::move(*c->offerta_di_riannodo_rimandata)
                                                                  : std::move(op->offerta);
  c->offerta_di_riannodo_rimandata.reset();
  c->riannodo_remoto = false;
  chiedi_autorizzazione({.tipo = TipoDiPasso::Coppia, .serial = c->serial, .server = s_.server}, c->nome);
}

void Maglia::risposta_pronta(const evento_maglia::RispostaPronta& e) {
  auto op = prendi_operazione(e.op, e.conn);
  if (!op) return;
  if (op->tipo == TipoDiOperazione::RispostaSchermo) return risposta_schermo_pronta(*op, e.sdp);
  auto* c = coppia_per_conn(e.conn);
  if (op->tipo != TipoDiOperazione::Risposta || !c) return;
  const auto serial = c->serial;
  // Ends the current remote reconnect and starts the one that was waiting, if any. The running
  // flag must be cleared first, or `offerta_di_riannodo` would just put the offer back to wait.
  auto rimandata = [&] {
    auto* p = coppia_per_serial(serial);
    p->riannodo_remoto = false;
    if (!p->offerta_di_riannodo_rimandata) return;
    auto offerta = std::move(*p->offerta_di_riannodo_rimandata);
    p->offerta_di_riannodo_rimandata.reset();
    offerta_di_riannodo(serial, std::move(offerta));
  };
  if (!e.sdp) {
    diario_coppia(*c, " guasto=risposta-mancata");
    if (!op->riannodo) return togli_e_forse_termina(std::string(c->nome));
    return rimandata();
  }
  manda_al_membro(*c, SegnaleChiamata::Risposta, *e.sdp);
  c->descrizione_locale_inviata = true;
  manda_candidati_locali(*c);
  if (op->riannodo) rimandata();
  pianifica(serial);
}

void Maglia::risposta_applicata(const evento_maglia::RispostaApplicata& e) {
  auto* c = coppia_per_conn(e.conn);
  if (!c) return;
  // If both a normal and a screen answer are being applied, the report is credited to the normal
  // one first.
  if (!c->risposta_in_applicazione && c->risposta_schermo_in_applicazione) return risposta_schermo_applicata(*c, e.ok);
  c->risposta_in_applicazione = false;
  // The remote description stays unset after a failure, so candidates from the member remain held.
  if (!e.ok) return diario_coppia(*c, " guasto=risposta-inapplicabile");
  c->descrizione_remota = true;
  passa_candidati_remoti(*c);
  pianifica(c->serial);
}

void Maglia::candidato_locale(const evento_maglia::CandidatoLocale& e) {
  auto* c = coppia_per_conn(e.conn);
  if (!c) return;
  if (c->descrizione_locale_inviata) return manda_al_membro(*c, SegnaleChiamata::Candidato, e.candidato);
  c->candidati_locali.push_back(e.candidato);
}

void Maglia::manda_candidati_locali(CoppiaDellaMaglia& c) {
  // Without a call id nothing is sent and the held candidates stay in place.
  if (!s_.call_id) return;
  auto tenuti = std::move(c.candidati_locali);
  c.candidati_locali.clear();
  for (auto& candidato : tenuti) manda_al_membro(c, SegnaleChiamata::Candidato, std::move(candidato));
}

// Needs an open connection, since `c.conn` is read without a check; its callers found the pair
// through that very connection.
void Maglia::passa_candidati_remoti(CoppiaDellaMaglia& c) {
  auto tenuti = std::move(c.candidati_remoti);
  c.candidati_remoti.clear();
  for (auto& candidato : tenuti) media(effetto::AggiungiCandidato{std::move(candidato), *c.conn});
}

// Clears what belonged to the connection but leaves the pair in the list, ready to be rebuilt.
// Offers waiting to be applied are not touched, as callers set or use them afterwards.
void Maglia::chiudi_connessione(CoppiaDellaMaglia& c) {
  ferma_se_armata(c.sveglia_tetto_connessione);
  ferma_se_armata(c.sveglia_misura);
  const auto conn = c.conn;
  c.conn.reset();
  c.descrizione_remota = c.descrizione_locale_inviata = c.offerta_in_attesa = c.risposta_in_applicazione = false;
  c.riannodo_diretto_rimandato = false;
  c.ultima_offerta_locale.reset();
  c.ultima_descrizione_remota.reset();
  c.candidati_remoti.clear();
  c.candidati_locali.clear();
  ferma_se_armata(c.sveglia_rinegoziazione);
  c.offerta_schermo.reset();
  c.mid_schermo_negoziato.reset();
  c.mid_schermo_suo.reset();
  c.op_schermo_mio.reset();
  c.risposta_schermo_in_applicazione.reset();
  c.schermo_negoziato = c.schermo_offerto = false;
  c.mostrato_suo = false;
  // While this side shares its screen, a renegotiation is queued, because the next connection
  // starts without the screen.
  c.rinegoziazione_in_coda = condivide();
  if (!conn) return;
  // Pending operations go with the connection, so a late report finds nothing to complete.
  std::erase_if(s_.operazioni, [&](const auto& o) { return o.conn == *conn; });
  media(effetto::ChiudiConnessione{*conn});
}

// The media switches.

void Maglia::cambia_muto() {
  if (s_.fase == FaseDellaMaglia::Libera) return;
  s_.muto = !s_.muto;
  applica_microfono();
}

void Maglia::cambia_video() {
  if (s_.fase == FaseDellaMaglia::Libera || !s_.con_video) return;
  s_.video_spento = !s_.video_spento;
  applica_video();
}

void Maglia::gira() {
  if (s_.fase == FaseDellaMaglia::Libera || !s_.con_video) return;
  s_.girata = !s_.girata;
  // The choice of camera is remembered even while capture is off; the next `AvviaCattura` takes it
  // from `girata`.
  if (!s_.cattura_accesa) return;
  for (const auto& c : s_.coppie)
    if (c.conn) media(effetto::GiraTelecamera{*c.conn, !s_.girata});
}

void Maglia::cambia_altoparlante() {
  if (s_.fase == FaseDellaMaglia::Libera) return;
  s_.altoparlante = !s_.altoparlante;
  // Outside the call the choice is only stored, and no audio action is sent.
  if (in_chiamata()) media(effetto::AudioDellaChiamata{true, s_.altoparlante});
}

void Maglia::dietro_davanti(bool davanti) {
  if (davanti == s_.davanti) return;
  s_.davanti = davanti;
  applica_video();
}

void Maglia::applica_microfono() {
  if (!s_.media_pronti) return;
  for (const auto& c : s_.coppie) {
    if (!c.conn) continue;
    media(effetto::MotoreAudio{*c.conn, in_chiamata()});
    // Muting closes the microphone but leaves the audio engine running, which depends only on
    // being in the call.
    media(effetto::Microfono{*c.conn, in_chiamata() && !s_.muto});
  }
}

void Maglia::applica_video() {
  if (!s_.media_pronti || !s_.con_video) return;
  // Three conditions must hold together: the window in front, the call under way and the video not
  // switched off. Going to the background thus stops the camera without changing the user's own
  // choice.
  const bool acceso = s_.davanti && in_chiamata() && !s_.video_spento;
  for (const auto& c : s_.coppie)
    if (c.conn) media(effetto::TracciaVideo{*c.conn, acceso});
  // Tracks are set on each run, but capture is started or stopped only when the state really
  // changes.
  if (acceso == s_.cattura_accesa) return;
  for (const auto& c : s_.coppie) {
    if (!c.conn) continue;
    if (acceso) {
      media(effetto::AvviaCattura{*c.conn, !s_.girata});
    } else {
      media(effetto::FermaCattura{*c.conn});
    }
  }
  // Recorded even if no pair has a connection yet, so that `costruisci_connessione` starts capture
  // on those that come later.
  s_.cattura_accesa = acceso;
}

}  // namespace qv::chiamata
