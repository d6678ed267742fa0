/*
 * Advances a call by one event: passo_sul_posto hands it to a Riduttore, which changes the state
 * and appends effects for the caller to carry out. applica picks the handler for the event; two
 * standing rules then look at the state it left, one for a peer's close that was put off, one for
 * the relay alarm. The view is computed before and after, and a VistaCambiata ends the list when
 * the two differ. Alarms are kept in the state under an id and come back as SvegliaScaduta events.
 */
#include "qv/chiamata/riduttore/passo.hpp"

#include <algorithm>
#include <array>
#include <tuple>

#include "qv/crypto/ciascuno.hpp"
#include "riduttore/riduttore.hpp"

namespace qv::chiamata {

std::string_view nome_del_segnale(SegnaleChiamata tipo) {
  static constexpr std::array<std::string_view, 8> kNomi = {"proposta", "risposta",  "candidato", "rifiuto",
                                                            "chiusura", "accettata", "schermo",   "niente"};
  // The index is held at 7, so a value past the table reads as "niente": 9 becomes min(9, 7) = 7.
  return kNomi[std::min<std::size_t>(static_cast<std::size_t>(tipo), 7)];
}

std::string_view nome_dell_esito(EsitoChiamata esito) {
  static constexpr std::array<std::string_view, 5> kNomi = {"persa", "senza-risposta", "durata", "fallita", "nessuna"};
  // The value indexes the table as it is, so the names must keep the enumerators' order and a new
  // outcome needs its name here.
  return kNomi[static_cast<std::size_t>(esito)];
}

// The alarm is stored under a fresh id before the effect goes out; sveglia_scaduta finds it again
// by that id and ignores one it does not find. The delay goes into the effect alone and is not
// stored with the alarm.
std::uint64_t Riduttore::arma(Sveglia sveglia, std::uint64_t ms) {
  sveglia.id = numero();
  auto id = sveglia.id;
  s_.sveglie.push_back(std::move(sveglia));
  emetti(effetto::ArmaSveglia{id, ms});
  return id;
}

// An id already gone does nothing, so removing twice is harmless. With con_effetto false the alarm
// leaves the state without a SvegliaTolta; should it still expire, sveglia_scaduta finds no entry
// and returns.
void Riduttore::togli_sveglia(std::uint64_t id, bool con_effetto) {
  auto it = std::ranges::find(s_.sveglie, id, &Sveglia::id);
  if (it == s_.sveglie.end()) return;
  s_.sveglie.erase(it);
  if (con_effetto) emetti(effetto::SvegliaTolta{id});
}

// With no sending key the field is left empty, so the key is to be checked before emitting, as
// fine_chiamata does.
effetto::Segnale Riduttore::segnale(Destinatario destinatario, std::string dispositivo, SegnaleChiamata tipo,
                                    std::string payload) const {
  return {destinatario, std::move(dispositivo), s_.dati.chiave_invio.value_or(""), s_.dati.call_id,
          std::move(payload), tipo};
}

// Until a device is bound as the peer, or while its name is empty, the signal goes to Tutti;
// afterwards to the bound device alone.
void Riduttore::manda_al_pari(SegnaleChiamata tipo, std::string payload) {
  if (!chiave_presente()) return;
  if (s_.dispositivo_pari && !s_.dispositivo_pari->empty()) {
    emetti(segnale(Destinatario::Solo, *s_.dispositivo_pari, tipo, std::move(payload)));
  } else {
    emetti(segnale(Destinatario::Tutti, "", tipo, std::move(payload)));
  }
}

bool Riduttore::server_ice_freschi() const {
  // Servers need more than 30 seconds left to count as fresh. With ora_ at 100000 ms the sum is
  // 100 + 30 = 130: an expiry of 131 passes, one of 130 does not.
  return s_.server_ice && s_.server_ice->quanti != 0 && ora_ / 1000 + 30 < s_.server_ice->scadenza_s;
}

void Riduttore::applica(EventoDellaChiamata evento) {
  auto fase_non_libera = [this] { return s_.fase != Fase::Libera; };
  std::visit(
      Ciascuno{
          [&](evento::Chiama& e) { chiama(std::move(e)); },
          [&](evento::Rispondi& e) { rispondi(e); },
          [&](evento::RifiutaChiamata&) {
            // A call answered here can still be InArrivo, so a refusal may reach it too:
            // solo_squillo is then false and fine_chiamata sends a Chiusura instead of a Rifiuto.
            if (s_.fase != Fase::InArrivo) return;
            auto [esito, secondi] = esito_di_chiusura();
            fine_chiamata(UltimaFine::DaQui, esito, secondi, "qui", kNessunSegnale, std::nullopt);
          },
          [&](evento::Riattacca&) { riattacca(); },
          [&](evento::Muto&) {
            if (!fase_non_libera()) return;
            s_.muto = !s_.muto;
            sincronizza_audio();
          },
          [&](evento::CambiaVideo&) {
            if (!fase_non_libera() || !s_.con_video) return;
            s_.video_spento = !s_.video_spento;
            sincronizza_camera();
          },
          [&](evento::Gira&) {
            if (!fase_non_libera() || !s_.con_video) return;
            s_.camera_posteriore = !s_.camera_posteriore;
            // The effect takes the negated flag, the same sense as frontale in the view: turning
            // from front to back sets camera_posteriore to true and sends false. With no capture
            // running just the choice is kept.
            if (s_.cattura_attiva && s_.conn) emetti(effetto::GiraTelecamera{*s_.conn, !s_.camera_posteriore});
          },
          [&](evento::Altoparlante&) {
            if (!fase_non_libera()) return;
            s_.altoparlante = !s_.altoparlante;
            // While the call is InArrivo the choice is stored, but this event sends no audio
            // effect.
            if (s_.fase != Fase::InArrivo) emetti(effetto::AudioDellaChiamata{true, s_.altoparlante});
          },
          [&](evento::DietroDavanti& e) {
            if (e.davanti == s_.davanti) return;
            s_.davanti = e.davanti;
            sincronizza_camera();
          },
          [&](evento::ChiusuraDallAccount&) { chiusura_dall_account(); },
          [&](evento::CondividiSchermo& e) { condividi_schermo(e); },
          [&](evento::FermaSchermo&) { ferma_schermo(); },
          [&](evento::SoVedereLoSchermo& e) {
            s_.schermo_possibile_qui = e.ok;
            annuncia_capacita();
          },
          [&](evento::SegnaleDelPari& e) { segnale_del_pari(std::move(e)); },
          [&](evento::CopiaDaAltroDispositivo& e) { copia(std::move(e)); },
          [&](evento::AltriDispositivi& e) { s_.altri_dispositivi = e.valore; },
          [&](evento::OccupatoNelGruppo& e) { s_.occupato_nel_gruppo = e.occupato; },
          [&](evento::ServerIceNuovi& e) { server_nuovi(e); },
          [&](evento::AlVerde& e) { al_verde(e.conn); },
          [&](evento::ServerIcePerRichiesta& e) { server_per_richiesta(e); },
          [&](evento::RicevutaDelSegnale& e) { ricevuta(e); },
          [&](evento::SvegliaScaduta& e) { sveglia_scaduta(e.id); },
          [&](evento::ConnessioneMancata& e) {
            // A connection that was replaced can still report. Its number no longer matches
            // s_.conn; without this test its failure would end the call running on the new one.
            if (s_.conn != e.conn) return;
            traccia("guasto=connessione-mancata");
            fine_per_guasto();
          },
          [&](evento::ChiusaDalPari& e) { chiusa_dal_pari(e.conn); },
          [&](evento::PariNonVerificato& e) {
            if (s_.conn != e.conn) return;
            traccia("pari=non-verificato");
            // The call is not ended here. The mark is read at its end, where fine_chiamata adds
            // kNonVerificato to the hang-up and, if parlata is unset, shows a Guasto as never
            // connected.
            s_.pari_non_verificato = true;
          },
          [&](evento::OffertaPronta& e) { offerta_pronta(std::move(e)); },
          [&](evento::OffertaApplicata& e) {
            // offerta_sua_applicata sees the event first, and its true return keeps it from
            // offerta_applicata, so one event is not handled twice. RispostaPronta is split the
            // same way.
            if (!offerta_sua_applicata(e)) offerta_applicata(e);
          },
          [&](evento::RispostaPronta& e) {
            if (!risposta_sua_pronta(e)) risposta_pronta(std::move(e));
          },
          [&](evento::RispostaApplicata& e) {
            // Both kinds of answer come back as the same event: it is the screen's when a screen
            // answer is being applied and no ordinary one is.
            if (s_.conn == e.conn && s_.applica_risposta_schermo && !s_.risposta_in_applicazione) {
              risposta_schermo_applicata(e.ok);
            } else {
              risposta_applicata(e);
            }
          },
          [&](evento::CandidatoLocale& e) { candidato_locale(std::move(e)); },
          [&](evento::StatoIce& e) { stato_ice(e); },
          [&](evento::VideoRemoto& e) {
            if (s_.conn != e.conn || s_.video_remoto_traccia) return;
            s_.video_remoto_traccia = true;
            traccia("video-remoto=traccia");
          },
          [&](evento::PrimoFotogramma& e) {
            if (s_.conn != e.conn || s_.video_remoto_fotogrammi) return;
            s_.video_remoto_fotogrammi = true;
            traccia("video-remoto=fotogrammi");
          },
          [&](evento::CatturaFallita& e) {
            if (s_.conn == e.conn) traccia("telecamera=guasta");
          },
          [&](evento::Misure& e) { misure(e); },
          [&](evento::SchermoPronto&) { schermo_pronto(); },
          [&](evento::SchermoNegato&) { schermo_negato(); },
          [&](evento::SchermoFinito&) { schermo_finito(); },
          [&](evento::OffertaSchermoPronta& e) { offerta_schermo_pronta(std::move(e)); },
          // The peer's screen is shown from the mid its messages carry.
          [&](evento::TracciaSchermo&) {},
          [&](evento::TelecameraAggiunta& e) { telecamera_aggiunta(e.conn); },
      },
      evento);
}

// Called after each event, so it has to arm just once per wait: relay_sveglia, set here, blocks a
// second alarm. A caller still waiting for an answer gets none, as without risposto_qui the phase
// must be Attiva.
void Riduttore::regola_del_relay() {
  if (!s_.conn || s_.relay_aggiunto || s_.relay_sveglia) return;
  if (!s_.risposto_qui && s_.fase != Fase::Attiva) return;
  s_.relay_sveglia = ora_;
  arma(sveglia_di_numero(TipoDiSveglia::Relay, *s_.conn), kSvegliaRelayMs);
}

VistaDellaChiamata vista(const StatoDellaChiamata& s) {
  VistaDellaChiamata v;
  v.connessa_ms = s.connessa_ms;
  bool libera = s.fase == Fase::Libera;
  if (!libera) {
    v.call_id = s.dati.call_id;
    v.peer = s.dati.peer;
    v.video = s.dati.video;
  }
  v.muto = s.muto;
  v.altoparlante = s.altoparlante;
  v.con_video = s.con_video;
  v.video_spento = s.video_spento;
  v.frontale = !s.camera_posteriore;
  // A track may carry no picture yet, so frames must have come too. During InArrivo this holds
  // just for a call already answered here.
  v.si_vede_l_altro = s.video_remoto_traccia && s.video_remoto_fotogrammi &&
                      (s.fase == Fase::Attiva || (s.fase == Fase::InArrivo && s.risposto_qui));
  v.velo = s.velo;
  v.fase = s.fase;
  v.dettaglio = s.dettaglio;
  v.ultima_fine = s.ultima_fine;
  v.ultima_mai_connessa = s.ultima_mai_connessa;
  v.ultima_non_verificata = s.ultima_non_verificata;

  if (libera) {
    v.avanzamento = Avanzamento::Libera;
  } else if (s.fase == Fase::InArrivo && !s.risposto_qui) {
    v.avanzamento = Avanzamento::Squilla;
  } else if (s.risposta_ms) {
    // ricevi_proposta_di_riannodo clears ice_connessa_una_volta when it rebuilds the connection
    // for a new fingerprint, so an answered call can go from Connessa back to MiCollego.
    v.avanzamento = s.ice_connessa_una_volta ? Avanzamento::Connessa : Avanzamento::MiCollego;
  } else {
    v.avanzamento = Avanzamento::StaChiamando;
  }

  bool capace = s.schermo_possibile_qui;
  // The first obstacle found is the one told. With none left, sharing is possible unless a screen
  // of this end is already asked for or on.
  if (libera || !capace) {
    v.schermo_perche_no = SchermoPercheNo::Nessuno;
  } else if (s.fase != Fase::Attiva || !s.risposta_ms) {
    v.schermo_perche_no = SchermoPercheNo::NonInChiamata;
  } else if (!s.schermo_capace_laggiu) {
    v.schermo_perche_no = SchermoPercheNo::NessunoPuoVedere;
  } else {
    v.schermo_possibile = !s.schermo_chiesto && !s.schermo_mio;
  }

  // The roles follow who called, so a screen has the same role at both ends: the caller's is '0'
  // on either device.
  char mio = s.ho_chiamato ? '0' : '1';
  char suo = s.ho_chiamato ? '1' : '0';
  if (s.schermo_mio)
    v.schermi.push_back({s.conn, s.mid_schermo_mio, true, s.schermo_protetto, *s.schermo_mio, mio});
  if (s.schermo_suo == SchermoSuo::Acceso)
    v.schermi.push_back({s.conn, s.schermo_suo_mid, false, s.schermo_suo_protetto, s.schermo_suo_seq, suo});
  // At equal seq the role decides: two screens at seq 5 put the caller's '0' before the callee's
  // '1' at both ends.
  std::ranges::sort(v.schermi, [](const auto& a, const auto& b) {
    return std::tie(a.seq, a.ruolo) < std::tie(b.seq, b.ruolo);
  });
  return v;
}

void passo_sul_posto(StatoDellaChiamata& stato, EventoDellaChiamata evento, std::uint64_t ora_ms,
                     std::vector<EffettoDellaChiamata>& effetti) {
  auto prima = vista(stato);
  Riduttore riduttore(stato, effetti, ora_ms);
  riduttore.applica(std::move(evento));
  // The event may have finished the negotiation that held back the peer's close. Run before
  // applica, this would leave that close waiting for another event.
  riduttore.regola_della_chiusura();
  riduttore.regola_del_relay();
  auto dopo = vista(stato);
  // Comes last, so the view it carries reflects the handler and both rules; an event that changes
  // nothing visible adds no such effect.
  if (dopo != prima) effetti.emplace_back(effetto::VistaCambiata{std::move(dopo)});
}

// Takes the state by value: a caller that passes a copy keeps its old state, one that moves it in
// spares the copy.
EsitoDelPasso passo(StatoDellaChiamata stato, EventoDellaChiamata evento, std::uint64_t ora_ms) {
  EsitoDelPasso esito{std::move(stato), {}};
  passo_sul_posto(esito.stato, std::move(evento), ora_ms, esito.effetti);
  return esito;
}

}  // namespace qv::chiamata
