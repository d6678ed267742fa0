/*
 * Drives the call reducer one event at a time for the tests and puts its effects into short
 * comparable words. The prepared roads and the timers go through fai, which moves the clock, hands
 * state and event to passo, keeps the state that comes back, and records timer lengths, the latest
 * op and the effects. In the roads the window's replies quote the connection and op left by the
 * steps before, so the order of the steps matters.
 */
#include "riduttore/banco.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace qv::chiamata::prova {

namespace {

// Joins lambdas into one visitor. Without the using line the call operators of the separate bases
// would be ambiguous. As std::visit needs an overload for each alternative, a new effect does not
// compile until descrivi has words for it.
template <class... F>
struct Visita : F... {
  using F::operator()...;
};

std::string_view destinatario(Destinatario d) {
  switch (d) {
    case Destinatario::Tutti: return "tutti";
    case Destinatario::Solo: return "solo";
    case Destinatario::TranneUno: return "tranne";
  }
  return "?";
}

// Gives lines such as "accettata solo:D1 -", with a dash for an empty payload. " (altra)" is added
// when the send key or the call id is not the bench's own, so a signal for another call cannot
// match a table.
std::string segnale(const effetto::Segnale& s) {
  auto payload = s.payload.starts_with("v=0") ? std::string("sdp") : s.payload;
  return fmt::format("{} {}{} {}{}", nome_del_segnale(s.tipo), destinatario(s.destinatario),
                     s.dispositivo.empty() ? "" : ":" + s.dispositivo, payload.empty() ? "-" : payload,
                     s.chiave_invio == kChiave && s.call_id == kCallId ? "" : " (altra)");
}

}  // namespace

// The same letter with a new ufrag reads as an ICE restart, another letter as another certificate.
// With the defaults the text is 10 lines and 275 bytes, figures that a trace expected in the
// connection tests repeats, so an edit to a line here changes that expectation too.
std::string offerta_di_prova(bool video, char impronta, std::string_view ufrag) {
  std::string pairs;
  for (int i = 0; i < 32; ++i) pairs += fmt::format("{}{}{}", i ? ":" : "", impronta, impronta);
  std::string sdp = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n";
  sdp += "c=IN IP4 0.0.0.0\r\na=mid:0\r\na=ice-ufrag:" + std::string(ufrag) + "\r\na=ice-pwd:pwdpwdpwdpwdpwdpwdpwdpwd\r\n";
  sdp += "a=fingerprint:sha-256 " + pairs + "\r\n";
  if (video) sdp += "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=mid:1\r\n";
  return sdp;
}

std::string descrivi(const EffettoDellaChiamata& effetto) {
  return std::visit(
      Visita{
          [](const effetto::Segnale& e) { return segnale(e); },
          [](const effetto::SegnaleConRicevuta& e) { return segnale(e.segnale) + " +ricevuta"; },
          [](const effetto::Altrove& e) {
            return std::string(e.come == UltimaFine::RispostoAltrove ? "risposto-altrove" : "rifiutato-altrove");
          },
          [](const effetto::EsitoDellaChiamata& e) {
            return fmt::format("registro {} {}", nome_dell_esito(e.esito), e.secondi);
          },
          [](const effetto::EsitoFallito&) { return std::string("registro fallita"); },
          [](const effetto::DimenticaProposta&) { return std::string("dimentica"); },
          [](const effetto::Presenta&) { return std::string("presenta"); },
          [](const effetto::ChiudiFinestra&) { return std::string("chiudi-finestra"); },
          [](const effetto::Traccia& e) { return "«" + e.testo + "»"; },
          [](const effetto::ChiediAltriDispositivi&) { return std::string("altri-dispositivi?"); },
          [](const effetto::RinfrescaServerIce&) { return std::string("rinfresca-ice"); },
          [](const effetto::ChiediServerIce& e) { return fmt::format("chiedi-ice {}", e.attesa_ms); },
          [](const effetto::AudioDellaChiamata& e) {
            return fmt::format("audio {}{}", e.acceso ? "on" : "off", e.altoparlante ? " altoparlante" : "");
          },
          [](const effetto::ArmaSveglia& e) { return fmt::format("sveglia {}", e.ms); },
          [](const effetto::SvegliaTolta&) { return std::string("sveglia-tolta"); },
          [](const effetto::Costruisci& e) { return fmt::format("costruisci{}", e.video ? " video" : ""); },
          [](const effetto::Offri& e) { return fmt::format("offri{}", e.riannodo ? " riannodo" : ""); },
          [](const effetto::ApplicaOfferta&) { return std::string("applica-offerta"); },
          [](const effetto::RispondiAllOfferta& e) { return fmt::format("rispondi{}", e.riannodo ? " riannodo" : ""); },
          [](const effetto::ApplicaRisposta&) { return std::string("applica-risposta"); },
          [](const effetto::AggiungiCandidato& e) { return "candidato " + e.candidato; },
          [](const effetto::Microfono& e) { return fmt::format("microfono {}", e.acceso ? "on" : "off"); },
          [](const effetto::MotoreAudio& e) { return fmt::format("motore-audio {}", e.acceso ? "on" : "off"); },
          [](const effetto::CambiaServer&) { return std::string("cambia-server"); },
          [](const effetto::AggiungiRelay&) { return std::string("aggiungi-relay"); },
          [](const effetto::TracciaVideo& e) { return fmt::format("traccia-video {}", e.acceso ? "on" : "off"); },
          [](const effetto::AvviaCattura& e) { return fmt::format("avvia-cattura{}", e.frontale ? " frontale" : ""); },
          [](const effetto::FermaCattura&) { return std::string("ferma-cattura"); },
          [](const effetto::GiraTelecamera&) { return std::string("gira-telecamera"); },
          [](const effetto::ChiediMisura&) { return std::string("misura"); },
          [](const effetto::ChiudiConnessione&) { return std::string("chiudi-connessione"); },
          [](const effetto::Velo& e) { return fmt::format("velo {}", e.acceso ? "on" : "off"); },
          [](const effetto::ChiediSchermo& e) { return fmt::format("chiedi-schermo{}", e.audio ? " audio" : ""); },
          [](const effetto::AggiungiSchermo&) { return std::string("aggiungi-schermo"); },
          [](const effetto::AnnullaOfferta&) { return std::string("annulla-offerta"); },
          [](const effetto::MandaSchermo&) { return std::string("manda-schermo"); },
          [](const effetto::TogliSchermo&) { return std::string("togli-schermo"); },
          [](const effetto::MostraSchermoRemoto& e) { return "mostra-schermo-remoto " + e.mid; },
          [](const effetto::NascondiSchermoRemoto&) { return std::string("nascondi-schermo-remoto"); },
          [](const effetto::FermaCatturaSchermo&) { return std::string("ferma-cattura-schermo"); },
          [](const effetto::RinegoziaLaTelecamera&) { return std::string("rinegozia"); },
          [](const effetto::VistaCambiata& e) {
            // These are the enumerators' numbers, so moving an enumerator changes the expected
            // lines. The d part is missing when there is no detail, which keeps "vista 3 4" apart
            // from "vista 3 4 d0".
            return fmt::format("vista {} {}{}", static_cast<int>(e.vista.fase), static_cast<int>(e.vista.avanzamento),
                               e.vista.dettaglio == Dettaglio::Nessuno
                                   ? ""
                                   : fmt::format(" d{}", static_cast<int>(e.vista.dettaglio)));
          },
      },
      effetto);
}

std::vector<std::string> descrivi(const std::vector<EffettoDellaChiamata>& effetti) {
  std::vector<std::string> out;
  for (const auto& e : effetti) out.push_back(descrivi(e));
  return out;
}

Banco::Banco() = default;

// The event is taken at the new time, so 65'000 with a neutral event lets 65 s pass. The check on
// the view is bounded by i + 1 < size() because size() - 1 would wrap round on a step without
// effects.
std::vector<std::string> Banco::fai(EventoDellaChiamata evento, std::uint64_t dopo_ms) {
  ora_ += dopo_ms;
  auto esito = passo(std::move(stato_), std::move(evento), ora_);
  stato_ = std::move(esito.stato);
  for (const auto& e : esito.effetti) {
    // Kept for durata_di, which matches by timer id. Entries stay after a timer has fired, so the
    // list relies on ids not coming back.
    if (const auto* arma = std::get_if<effetto::ArmaSveglia>(&e)) durate_.emplace_back(arma->id, arma->ms);
    // The window's replies quote this op. If one step asks twice, the later effect wins; a further
    // kind of effect with an op needs its own line here.
    if (const auto* o = std::get_if<effetto::Offri>(&e)) ultimo_op_ = o->op;
    if (const auto* o = std::get_if<effetto::ApplicaOfferta>(&e)) ultimo_op_ = o->op;
    if (const auto* o = std::get_if<effetto::RispondiAllOfferta>(&e)) ultimo_op_ = o->op;
    if (const auto* o = std::get_if<effetto::AggiungiSchermo>(&e)) ultimo_op_ = o->op;
    if (const auto* o = std::get_if<effetto::RinegoziaLaTelecamera>(&e)) ultimo_op_ = o->op;
  }
  // The view, when there is one, comes last.
  for (std::size_t i = 0; i + 1 < esito.effetti.size(); ++i)
    EXPECT_FALSE(std::holds_alternative<effetto::VistaCambiata>(esito.effetti[i]));
  effetti_ = esito.effetti;
  tutti_.insert(tutti_.end(), esito.effetti.begin(), esito.effetti.end());
  return descrivi(esito.effetti);
}

// Finds the first armed timer of the kind in the state, then its length by id in durate_. A miss
// in either place gives 0.
std::uint64_t Banco::durata_di(TipoDiSveglia tipo) const {
  auto it = std::ranges::find(stato_.sveglie, tipo, &Sveglia::tipo);
  if (it == stato_.sveglie.end()) return 0;
  auto d = std::ranges::find(durate_, it->id, &std::pair<std::uint64_t, std::uint64_t>::first);
  return d == durate_.end() ? 0 : d->second;
}

std::vector<std::string> Banco::scade(TipoDiSveglia tipo) {
  auto it = std::ranges::find(stato_.sveglie, tipo, &Sveglia::tipo);
  if (it == stato_.sveglie.end()) {
    // An empty result alone would look like a timer that fired and did nothing, so the missing
    // timer is reported as a failure.
    ADD_FAILURE() << "nessuna sveglia di tipo " << static_cast<int>(tipo);
    return {};
  }
  // The clock jumps the timer's full length from now, not from when it was armed: 1000 ms armed
  // and fired at 7 s lands on 8 s.
  return fai(evento::SvegliaScaduta{it->id}, durata_di(tipo));
}

void Banco::con_server_freschi() { fai(evento::ServerIceNuovi{ServerIceNoti{2, ora_ / 1000 + 3600}}); }

void Banco::chiama(bool video) {
  // Servers come first because a call started without them asks for servers and waits instead of
  // building its connection.
  con_server_freschi();
  fai(evento::Chiama{kCallId, kPari, kChiave, true, false, video});
  fai(evento::AltriDispositivi{AltriDispositivi::Nessuno});
}

// No step here passes a time, so the call connects at the instant it starts and later durations
// come out exact.
void Banco::chiamata_connessa() {
  chiama();
  fai(evento::OffertaPronta{offerta_di_prova(), conn(), ultimo_op()});
  fai(dal_pari(SegnaleChiamata::Risposta, offerta_di_prova(false, 'B')));
  fai(evento::RispostaApplicata{conn(), true});
  fai(dal_pari(SegnaleChiamata::Accettata, ""));
  fai(evento::StatoIce{conn(), StatoIceDellaFinestra::Connessa});
}

void Banco::squilla(bool video) {
  con_server_freschi();
  fai(dal_pari(SegnaleChiamata::Proposta, offerta_di_prova(video)));
  fai(evento::AltriDispositivi{AltriDispositivi::Nessuno});
}

void Banco::risposta_connessa() {
  squilla();
  fai(evento::Rispondi{false});
  fai(evento::OffertaApplicata{conn(), ultimo_op(), true});
  fai(evento::RispostaPronta{offerta_di_prova(false, 'B'), conn(), ultimo_op()});
  // The receipt number is in the effect of the step just made, so that step must have sent its
  // answer with a receipt. The copy is taken before the next fai replaces effetti_.
  auto ricevuta = std::get<effetto::SegnaleConRicevuta>(*std::ranges::find_if(
      effetti_, [](const auto& e) { return std::holds_alternative<effetto::SegnaleConRicevuta>(e); }));
  fai(evento::RicevutaDelSegnale{ricevuta.ricevuta, true});
  fai(evento::StatoIce{conn(), StatoIceDellaFinestra::Connessa});
}

evento::SegnaleDelPari Banco::dal_pari(SegnaleChiamata tipo, std::string payload, std::string dispositivo) const {
  return {kPari, kCallId, tipo, std::move(payload), std::move(dispositivo), kChiave, true, false};
}

}  // namespace qv::chiamata::prova
