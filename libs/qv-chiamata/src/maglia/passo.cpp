/*
 * Runs one step of the call: it takes a state and an event and returns the new state with the
 * effects to carry out. The event is dispatched by type to a transition, which uses the helpers
 * here to find pairs, arm and stop timers, keep the member list and reset the call. The view shown
 * to the user is computed from the state before and after, and is sent as a last effect only when
 * it has changed. Timers live in the state as records: the host only knows an id and a duration,
 * and gives the id back when the time is up.
 */
#include "qv/chiamata/maglia/passo.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "maglia/maglia.hpp"
#include "qv/crypto/ciascuno.hpp"

namespace qv::chiamata {

namespace {

// Picks the timers that also go on the live list, which ferma_sveglie_vive stops in one go. The
// other kinds, such as MisuraPeriodica, are not reached by it and need their own stop.
bool viva(TipoDiSvegliaDellaMaglia t) {
  using T = TipoDiSvegliaDellaMaglia;
  return t == T::ScadenzaChiamata || t == T::Riannodo || t == T::AttesaRisposta || t == T::ControlloRelay ||
         t == T::TettoConnessione || t == T::TettoCoppia;
}

std::uint64_t durata(const SvegliaDellaMaglia& sv, bool offre) {
  using T = TipoDiSvegliaDellaMaglia;
  switch (sv.tipo) {
    case T::ScadenzaChiamata: return kScadenzaMs;
    // The side that offers waits longer at each attempt, up to a ceiling: n = 0 gives 2 seconds, n
    // = 1 gives 4, and from n = 2 on it stays at 6. The other side waits a flat 20 seconds, longer
    // than any of these.
    case T::Riannodo: return offre ? std::min<std::uint64_t>(2 * (sv.n + 1), 6) * 1'000 : 20'000;
    case T::MisuraPeriodica: return kMisuraMs;
    case T::RicontrolloAutorizzazione: return kRicontrolloMs;
    case T::RinegoziazioneSchermo: return kRinegoziazioneMs;
    case T::ControlloRelay: return kControlloRelayMs;
    case T::SenzaSpettatori:
    case T::AttesaRisposta:
    case T::TettoConnessione:
    case T::TettoCoppia: return kTettoMs;
  }
  // Every kind named in the switch has returned already; this covers a value outside the list, so
  // that the function still returns something.
  return kTettoMs;
}

}  // namespace

std::string_view parola_del_motivo(MotivoDellaFine motivo) {
  // Indexed by the numeric value of the reason, so the words must stay in the order of the enum. A
  // new reason needs its word at the same position and a larger array.
  static constexpr std::array<std::string_view, 8> kParole = {
      "uscita", "usciti_tutti", "connessione_persa", "senza_risposta", "non_riuscita", "risposto_altrove",
      "rifiutato_altrove", ""};
  return kParole[static_cast<std::size_t>(motivo)];
}

void Maglia::applica(Evento evento) {
  namespace e = evento_maglia;
  // Read before the event is handled, so it tells the phase in which the event arrived.
  const bool attiva = s_.fase != FaseDellaMaglia::Libera;
  // std::visit needs a handler for each alternative, so a new event type without a line here does
  // not compile.
  std::visit(Ciascuno{
                 [&](const e::Apri& x) { apri(x); },
                 [&](const e::Rispondi& x) { rispondi(x); },
                 [&](const e::Rifiuta&) {
                   // Declining only makes sense while ringing; in another phase the event is
                   // dropped without a trace. Hanging up, below, works in any phase but Libera.
                   if (s_.fase == FaseDellaMaglia::Squilla) termina(UltimaFine::DaQui, MotivoDellaFine::Uscita, "qui");
                 },
                 [&](const e::Riattacca&) {
                   if (attiva) termina(UltimaFine::DaQui, MotivoDellaFine::Uscita, "qui");
                 },
                 [&](const e::ChiusaDallAccount&) { chiusa_dall_account(); },
                 [&](const e::Muto&) { cambia_muto(); },
                 [&](const e::Video&) { cambia_video(); },
                 [&](const e::Gira&) { gira(); },
                 [&](const e::Altoparlante&) { cambia_altoparlante(); },
                 [&](const e::DietroDavanti& x) { dietro_davanti(x.davanti); },
                 [&](const e::RifiutoDelSistema& x) { rifiuto_del_sistema(x); },
                 [&](const e::CondividiSchermo& x) { condividi_schermo(x); },
                 [&](const e::FermaSchermo&) { ferma_schermo_da_qui(); },
                 [&](const e::SoVedereLoSchermo& x) { s_.schermo_possibile_nella_finestra = x.ok; },
                 [&](const e::AvvisoDelGruppo& x) { avviso_del_gruppo(x); },
                 [&](const e::SegnaleDelMembro& x) { segnale_del_membro(x); },
                 [&](const e::ServerIceArrivati& x) { server_ice_arrivati(x); },
                 [&](const e::ViaDiretta& x) { via_diretta(x.conn); },
                 [&](const e::RispostaServerIce& x) { risposta_server_ice(x); },
                 [&](const e::RispostaAutorizzazione& x) { risposta_autorizzazione(x); },
                 [&](const e::Sveglia& x) { sveglia(x.id); },
                 [&](const e::ConnessioneMancata& x) { connessione_mancata(x.conn); },
                 [&](const e::OffertaPronta& x) { offerta_pronta(x); },
                 [&](const e::OffertaApplicata& x) { offerta_applicata(x); },
                 [&](const e::RispostaPronta& x) { risposta_pronta(x); },
                 [&](const e::RispostaApplicata& x) { risposta_applicata(x); },
                 [&](const e::CandidatoLocale& x) { candidato_locale(x); },
                 [&](const e::StatoIce& x) { stato_ice(x); },
                 [&](const e::VideoRemoto& x) { video_remoto(x.conn); },
                 [&](const e::PrimoFotogramma& x) { primo_fotogramma(x.conn); },
                 [&](const e::CatturaFallita& x) {
                   // Logged only if the connection still belongs to a pair, so a late report about
                   // a closed one says nothing.
                   if (coppia_per_conn(x.conn)) diario("gruppo telecamera=guasta");
                 },
                 [&](const e::Misura& x) { misura(x); },
                 [&](const e::SchermoPronto&) { schermo_pronto(); },
                 [&](const e::SchermoNegato&) { schermo_negato(); },
                 [&](const e::SchermoFinito&) { schermo_finito(); },
                 [&](const e::OffertaSchermoPronta& x) { offerta_schermo_pronta(x); },
                 [&](const e::TracciaSchermo& x) { traccia_schermo(x); },
             },
             evento);
}

// Helpers.

void Maglia::diario(std::string testo) {
  // GCC 12 at -O2 reads the moved string's short buffer as the 32 bytes of the record around it
  // and reports the copy out of it as past their end: out of line, so that it is silenced once.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
  emetti(effetto_maglia::Diario{std::move(testo)});
#pragma GCC diagnostic pop
}

// The tail is joined with no separator, so the caller supplies the leading space: number 3 with
// the tail " x=1" gives "gruppo coppia=3 x=1".
void Maglia::diario_coppia(const CoppiaDellaMaglia& c, std::string_view coda) {
  diario(fmt::format("gruppo coppia={}{}", c.numero, coda));
}

std::uint64_t Maglia::arma(SvegliaDellaMaglia sveglia, bool offre) {
  // Overwrites any id the caller had put in the record. With the counter at 41, a Riannodo timer
  // with n = 1 on the offering side becomes timer 42 and the host is told to wait 4000 ms.
  sveglia.id = nuovo_id();
  const auto ms = durata(sveglia, offre);
  // A live timer is on both lists, so whoever removes it must clear both, as ferma_sveglia and
  // sveglia do.
  if (viva(sveglia.tipo)) s_.sveglie_vive.push_back(sveglia.id);
  s_.sveglie.push_back(sveglia);
  emetti(effetto_maglia::ArmaSveglia{sveglia.id, ms});
  return sveglia.id;
}

// A timer already gone (fired, or cancelled with the live list) needs no word to the host.
void Maglia::ferma_sveglia(std::uint64_t id) {
  std::erase(s_.sveglie_vive, id);
  if (std::erase_if(s_.sveglie, [&](const auto& sv) { return sv.id == id; }) == 0) return;
  emetti(effetto_maglia::FermaSveglia{id});
}

void Maglia::ferma_se_armata(std::optional<std::uint64_t>& id) {
  if (!id) return;
  ferma_sveglia(*id);
  id.reset();
}

void Maglia::ferma_sveglie_vive() {
  // Works on a copy, because ferma_sveglia erases from the live list and would invalidate a loop
  // running over it.
  const auto vive = s_.sveglie_vive;
  for (auto id : vive) ferma_sveglia(id);
}

CoppiaDellaMaglia* Maglia::coppia_per_serial(std::uint64_t serial) {
  auto it = std::ranges::find(s_.coppie, serial, &CoppiaDellaMaglia::serial);
  return it == s_.coppie.end() ? nullptr : &*it;
}

CoppiaDellaMaglia* Maglia::coppia_per_conn(std::uint64_t conn) {
  // The connection number is optional: a pair that has none yet matches no number.
  auto it = std::ranges::find_if(s_.coppie, [&](const auto& c) { return c.conn == conn; });
  return it == s_.coppie.end() ? nullptr : &*it;
}

CoppiaDellaMaglia* Maglia::coppia_per_nome(std::string_view nome) {
  auto it = std::ranges::find(s_.coppie, nome, &CoppiaDellaMaglia::nome);
  return it == s_.coppie.end() ? nullptr : &*it;
}

MembroDellaMaglia* Maglia::membro(std::string_view nome) {
  auto it = std::ranges::find(s_.membri, nome, &MembroDellaMaglia::nome);
  return it == s_.membri.end() ? nullptr : &*it;
}

OperazioneInCorso* Maglia::operazione(std::uint64_t id, std::uint64_t conn) {
  auto it = std::ranges::find_if(s_.operazioni, [&](const auto& o) { return o.id == id && o.conn == conn; });
  return it == s_.operazioni.end() ? nullptr : &*it;
}

std::optional<OperazioneInCorso> Maglia::prendi_operazione(std::uint64_t id, std::uint64_t conn) {
  auto* op = operazione(id, conn);
  if (!op) return std::nullopt;
  // Copied before the erase, since op points into the list that is about to change.
  auto preso = *op;
  std::erase_if(s_.operazioni, [&](const auto& o) { return o.id == id && o.conn == conn; });
  return preso;
}

bool Maglia::operazione_per(std::uint64_t conn) const {
  return std::ranges::any_of(s_.operazioni, [&](const auto& o) { return o.conn == conn; });
}

bool Maglia::operazione_per(std::uint64_t conn, TipoDiOperazione tipo) const {
  return std::ranges::any_of(s_.operazioni, [&](const auto& o) { return o.conn == conn && o.tipo == tipo; });
}

bool Maglia::offerta_di_riannodo_in_volo(std::uint64_t conn) const {
  return std::ranges::any_of(s_.operazioni, [&](const auto& o) {
    return o.conn == conn && o.tipo == TipoDiOperazione::OffertaLocale && o.riannodo;
  });
}

void Maglia::manda_al_membro(const CoppiaDellaMaglia& c, SegnaleChiamata tipo, std::string payload) {
  // A missing group, call or device is sent as an empty string rather than holding the signal
  // back.
  emetti(effetto_maglia::SegnaleAlMembro{s_.group_id.value_or(""), c.nome, s_.call_id.value_or(""),
                                         std::move(payload), c.dispositivo.value_or(""), tipo});
}

void Maglia::metti_dettaglio(DettaglioDellaMaglia d, std::optional<std::string> chi) {
  s_.dettaglio = d;
  s_.dettaglio_chi = std::move(chi);
}

void Maglia::segna_ice_del_membro(std::string_view nome, bool connessa) {
  for (auto& m : s_.membri)
    if (m.nome == nome) m.ice_connessa = connessa;
}

// Members and the reset.

void Maglia::aggiungi_membro(const std::string& nome) {
  // Keeps names unique in the list; adding a member twice changes nothing and logs nothing.
  if (membro(nome)) return;
  s_.membri.push_back({nome, false, false});
  // Stays set when the members leave, so an empty list can be told apart from a call nobody ever
  // joined.
  s_.qualcuno_c_era = true;
  // Only the waiting detail is replaced; a more specific one already on show is left alone.
  if (s_.dettaglio == DettaglioDellaMaglia::InAttesa) metti_dettaglio(DettaglioDellaMaglia::MiCollego);
  // The list holds the others only, hence the one added for this side: the first member logs 2.
  diario(fmt::format("gruppo persone={}", s_.membri.size() + 1));
}

// The name is read again after the pair is erased, so it must not be a reference to the string
// inside that pair or member. A pair is dropped even if its name is not on the member list.
void Maglia::togli_membro(const std::string& nome) {
  if (auto* c = coppia_per_nome(nome)) {
    // The pair holds the id of this timer, so it is stopped while the pair still exists.
    ferma_se_armata(c->sveglia_tetto_coppia);
    chiudi_connessione(*c);
    // Taken out before the erase: c points into the collection, whose elements move while it is
    // being erased from.
    const auto serial = c->serial;
    std::erase_if(s_.coppie, [&](const auto& x) { return x.serial == serial; });
  }
  if (!membro(nome)) return;
  std::erase_if(s_.membri, [&](const auto& m) { return m.nome == nome; });
  diario(fmt::format("gruppo persone={}", s_.membri.size() + 1));
  arma_senza_spettatori();
}

void Maglia::aggiungi_recente(const std::string& call_id) {
  // A call already listed keeps its place; seeing it again does not make it more recent.
  if (std::ranges::find(s_.chiamate_recenti, call_id) != s_.chiamate_recenti.end()) return;
  s_.chiamate_recenti.push_back(call_id);
  // At most one id is added per call, so dropping the oldest one is enough to stay within the
  // limit.
  if (s_.chiamate_recenti.size() > kChiamateRecenti) s_.chiamate_recenti.erase(s_.chiamate_recenti.begin());
}

void Maglia::azzera() {
  // The screen share, the timers and the connections are wound up first, while the old state still
  // holds the ids needed to stop them.
  ferma_schermo_in_silenzio();
  ferma_se_armata(s_.sveglia_ricontrollo);
  s_.rosa.reset();
  ferma_sveglie_vive();
  for (auto& c : s_.coppie) chiudi_connessione(c);
  s_.coppie.clear();

  // Starts from the defaults and copies over only what must survive, so a field added to the state
  // is reset unless it is listed here.
  StatoDellaMaglia nuovo;
  nuovo.fine = s_.fine;
  nuovo.motivo = s_.motivo;
  nuovo.davanti = s_.davanti;
  nuovo.occupato = s_.occupato;
  nuovo.schermo_possibile_nella_finestra = s_.schermo_possibile_nella_finestra;
  nuovo.server = s_.server;
  nuovo.chiamate_recenti = std::move(s_.chiamate_recenti);
  // The counter goes on across calls, so an id from the old call cannot match a new one. If it
  // stood at 57, the next id is 58, and a late timer 40 finds no record.
  nuovo.prossimo_id = s_.prossimo_id;
  nuovo.connessioni = s_.connessioni;
  nuovo.neg = s_.neg;
  nuovo.epoca = s_.epoca + 1;
  // Read now because the next line replaces the state, and the window is closed only if it had
  // been presented.
  const bool finestra = s_.finestra_presentata;
  s_ = std::move(nuovo);

  media(effetto::AudioDellaChiamata{false, false});
  emetti(effetto_maglia::Chiusa{});
  if (finestra) media(effetto::ChiudiFinestra{});
}

void Maglia::sveglia(std::uint64_t id) {
  auto it = std::ranges::find(s_.sveglie, id, &SvegliaDellaMaglia::id);
  // The timer may have been stopped after the host had already sent its event; with no record left
  // there is nothing to do.
  if (it == s_.sveglie.end()) return;
  // Copied and removed before the handler runs, so the handler can arm a new timer freely, and
  // stopping this id again sends nothing to the host.
  const auto sv = *it;
  s_.sveglie.erase(it);
  std::erase(s_.sveglie_vive, id);
  using T = TipoDiSvegliaDellaMaglia;
  switch (sv.tipo) {
    case T::ScadenzaChiamata: return sveglia_scadenza(sv);
    case T::Riannodo: return sveglia_riannodo(sv);
    case T::MisuraPeriodica: return sveglia_misura(sv);
    case T::RicontrolloAutorizzazione: return sveglia_ricontrollo(sv);
    case T::RinegoziazioneSchermo: return sveglia_rinegoziazione(sv);
    case T::SenzaSpettatori: return sveglia_senza_spettatori(sv);
    case T::AttesaRisposta: return sveglia_attesa_risposta(sv);
    case T::ControlloRelay: return sveglia_controllo_relay(sv);
    case T::TettoConnessione:
    case T::TettoCoppia: return sveglia_tetto(sv);
  }
}

// The view.

VistaDellaMaglia vista_della_maglia(const StatoDellaMaglia& s) {
  VistaDellaMaglia v;
  v.connessa_da = s.connessa_da;
  v.dettaglio = s.dettaglio;
  // The name is passed on only for the two details that concern one member, even if the state
  // still holds one.
  if (s.dettaglio == DettaglioDellaMaglia::NonSiApre || s.dettaglio == DettaglioDellaMaglia::NonRaggiungibile)
    v.dettaglio_chi = s.dettaglio_chi;
  auto elencato = [](const std::vector<std::string>& lista, const std::string& nome) {
    return std::ranges::find(lista, nome) != lista.end();
  };
  const bool condivide = s.schermo_mio.has_value();
  for (const auto& m : s.membri) {
    auto c = std::ranges::find(s.coppie, m.nome, &CoppiaDellaMaglia::nome);
    // A member can be listed without a pair; the connection is then empty and the flags that
    // depend on the pair are false.
    const bool ha_coppia = c != s.coppie.end();
    v.persone.push_back({ha_coppia ? c->conn : std::nullopt, m.nome, m.ice_connessa, m.video_visto,
                         ha_coppia && c->schermo_suo == SchermoSuo::Acceso, elencato(s.vedono_schermi, m.nome),
                         condivide && ha_coppia && c->schermo_offerto, elencato(s.secondo_segno, m.nome)});
  }
  // This side's own screen carries no name, connection or mid, since no pair stands behind it.
  if (condivide) v.schermi.push_back({std::nullopt, std::nullopt, std::nullopt, *s.schermo_mio, true, s.schermo_protetto});
  for (const auto& c : s.coppie)
    if (c.schermo_suo == SchermoSuo::Acceso)
      v.schermi.push_back({c.nome, c.conn, c.mid_schermo_suo, c.seq_suo, false, c.protetto_suo});
  std::ranges::stable_sort(v.schermi, [](const auto& a, const auto& b) {
    // Ordered by sequence number, then by name. With equal numbers the own screen comes first,
    // because its missing name counts as empty.
    return std::pair(a.seq, a.nome.value_or("")) < std::pair(b.seq, b.nome.value_or(""));
  });
  v.group_id = s.group_id;
  v.call_id = s.call_id;
  // The caller is shown only while the call is ringing.
  if (s.fase == FaseDellaMaglia::Squilla) v.chiamante = s.chiamante;
  v.video = s.fase != FaseDellaMaglia::Libera && s.video;
  v.muto = s.muto;
  v.altoparlante = s.altoparlante;
  v.con_video = s.con_video;
  v.video_spento = s.video_spento;
  v.frontale = !s.girata;
  v.iniziata_da_me = s.iniziata_da_me;
  // One member able to see screens is enough. The list is checked through the members, so a name
  // left on it after its member has gone does not count.
  const bool qualcuno_vede = std::ranges::any_of(s.membri, [&](const auto& m) { return elencato(s.vedono_schermi, m.nome); });
  // When the window cannot share at all, no reason is given and schermo_possibile keeps its
  // default.
  if (!s.schermo_possibile_nella_finestra) {
    v.schermo_perche_no = SchermoPercheNo::Nessuno;
  } else {
    // Nessuno as the reason does not mean that sharing is possible: while a share is running or
    // has been requested, this is false and the reason can still be Nessuno.
    v.schermo_possibile =
        s.fase == FaseDellaMaglia::InChiamata && !s.schermo_chiesto && !condivide && qualcuno_vede;
    switch (s.fase) {
      case FaseDellaMaglia::Libera: v.schermo_perche_no = SchermoPercheNo::Nessuno; break;
      case FaseDellaMaglia::Squilla: v.schermo_perche_no = SchermoPercheNo::NonInChiamata; break;
      case FaseDellaMaglia::InChiamata:
        // The empty list is tested first, since with no members qualcuno_vede is false too and the
        // less precise reason would win.
        v.schermo_perche_no = s.membri.empty() ? SchermoPercheNo::NessunAltro
                              : !qualcuno_vede ? SchermoPercheNo::NessunoPuoVedere
                                               : SchermoPercheNo::Nessuno;
        break;
    }
  }
  v.velo = s.velo;
  v.fase = s.fase;
  switch (s.fase) {
    case FaseDellaMaglia::Libera: v.avanzamento = Avanzamento::Libera; break;
    case FaseDellaMaglia::Squilla: v.avanzamento = Avanzamento::Squilla; break;
    case FaseDellaMaglia::InChiamata:
      // No pairs means still calling; pairs of which none has ice_stata_connessa set means
      // connecting; one with it set is enough for connected. With three pairs and one flagged, the
      // result is Connessa.
      v.avanzamento = s.coppie.empty() ? Avanzamento::StaChiamando
                      : std::ranges::none_of(s.coppie, &CoppiaDellaMaglia::ice_stata_connessa)
                          ? Avanzamento::MiCollego
                          : Avanzamento::Connessa;
      break;
  }
  v.fine = s.fine;
  v.motivo = s.motivo;
  return v;
}

// Takes the state by value and works on its own copy, so the caller must replace its state with
// the one returned. The effects come in the order they were emitted.
EsitoDelPassoDellaMaglia passo_della_maglia(StatoDellaMaglia stato, EventoDellaMaglia evento, std::uint64_t ora_ms) {
  EsitoDelPassoDellaMaglia esito{std::move(stato), {}};
  // Must be taken before the event is applied, since the step changes this same state in place.
  const auto prima = vista_della_maglia(esito.stato);
  Maglia(esito.stato, esito.effetti, ora_ms).applica(std::move(evento));
  auto dopo = vista_della_maglia(esito.stato);
  // A change that does not reach the view, such as a new timer record, sends no Vista. When there
  // is one it comes last, after the effects of the step.
  if (dopo != prima) esito.effetti.emplace_back(effetto_maglia::Vista{std::move(dopo)});
  return esito;
}

// Tells whether an announced call needs no further attention: it is the current one or among the
// recent ones.
bool chiamata_gia_vista(const StatoDellaMaglia& s, std::string_view call_id, bool per_gruppo,
                        const std::optional<std::string>& group_id) {
  // With per_gruppo, a call from a group other than the state's counts as seen whatever its id.
  // That includes a state with no group when one is given; without per_gruppo the group is not
  // looked at.
  if (per_gruppo && group_id != s.group_id) return true;
  return s.call_id == call_id || std::ranges::find(s.chiamate_recenti, call_id) != s.chiamate_recenti.end();
}

}  // namespace qv::chiamata
