/*
 * Plays a device's call in a test: events wait in a queue, each goes through the reducer passo
 * with the virtual clock's time, and the effects it returns are carried out at once. Signals and
 * call ends become commands to the driven client, while window operations are answered with canned
 * WebRTC descriptions, queued as further events. Nothing arrives by itself: the test calls leggi
 * to take in the client's new lines and suona to fire the alarms the clock has passed.
 */
#include "cella_di_prova.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "qv/crypto/hex.hpp"
#include "qv/test/descrizioni_webrtcbin.hpp"

namespace qv::e2e {

using namespace chiamata;

namespace {

namespace w = test::webrtcbin;

// Joins lambdas into one overload set for std::visit. A lambda naming the effect's type wins over
// the generic one, which takes only what no other names.
template <class... F>
struct Visita : F... {
  using F::operator()...;
};

// How the call-end message names the outcome the reducer gave.
std::string_view come_di(EsitoChiamata esito) {
  switch (esito) {
    case EsitoChiamata::Durata: return "parlata";
    case EsitoChiamata::Fallita: return "non_riuscita";
    // Every outcome other than a talked or failed call is told as unanswered.
    default: return "senza_risposta";
  }
}

// The driver's command that sends it.
std::string comando_del_segnale(const effetto::Segnale& s) {
  // A device is named only when the signal isn't for all and carries one; otherwise the fields
  // read "- 0". With device d7 and TranneUno they read "d7 1", everyone but d7. The payload goes
  // as hex because the command is split at spaces.
  const bool uno = s.destinatario != Destinatario::Tutti && !s.dispositivo.empty();
  return fmt::format("segnale {} {} {} {} {} {}", s.chiave_invio, s.call_id, nome_del_segnale(s.tipo),
                     uno ? s.dispositivo : "-", uno && s.destinatario == Destinatario::TranneUno ? 1 : 0,
                     s.payload.empty() ? "-" : to_hex(as_bytes(s.payload)));
}

}  // namespace

// Inverts nome_del_segnale by trying each type; a name matching none gives nullopt, on which leggi
// fails the test.
std::optional<SegnaleChiamata> passo_detto(std::string_view nome) {
  for (auto tipo : {SegnaleChiamata::Proposta, SegnaleChiamata::Risposta, SegnaleChiamata::Candidato,
                    SegnaleChiamata::Rifiuto, SegnaleChiamata::Chiusura, SegnaleChiamata::Accettata,
                    SegnaleChiamata::Schermo})
    if (nome_del_segnale(tipo) == nome) return tipo;
  return std::nullopt;
}

// Undoes the hex of a signal line, where "-" stands for no payload. Malformed hex fails the test
// but still returns an empty string, so the caller goes on.
std::string dati_della_riga(const std::string& riga) {
  const auto hex = campo(riga, "dati");
  if (hex == "-") return {};
  const auto bytes = from_hex(hex);
  EXPECT_TRUE(bytes) << riga;
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

CellaDiProva::CellaDiProva(Guidato& guidato, OrologioVirtuale& orologio, std::map<std::string, std::string> chiavi,
                           AltriDispositivi altri)
    : guidato_(guidato), orologio_(orologio), chiavi_(std::move(chiavi)), altri_(altri) {
  // Fresh ICE servers, as the host keeps them before any call.
  fai(evento::ServerIceNuovi{ServerIceNoti{1, orologio_.ms / 1000 + 3600}});
}

void CellaDiProva::fai(EventoDellaChiamata evento) {
  da_fare_.push_back(std::move(evento));
  // Effects answer by queueing, not by calling back in, so an answer is handled only after all
  // effects of the current event.
  while (!da_fare_.empty()) {
    auto prossimo = std::move(da_fare_.front());
    da_fare_.pop_front();
    // Copied before stato_ is moved away: the call-end effects need the call id and who called as
    // they were before this step.
    const auto prima = stato_;
    auto esito = passo(std::move(stato_), std::move(prossimo), orologio_.ms);
    stato_ = std::move(esito.stato);
    for (std::size_t i = 0; i < esito.effetti.size(); ++i) {
      // A view change may only be the last effect of a step.
      EXPECT_TRUE(i + 1 == esito.effetti.size() || !std::holds_alternative<effetto::VistaCambiata>(esito.effetti[i]));
      carry_out(esito.effetti[i], prima);
    }
  }
}

void CellaDiProva::leggi() {
  auto& p = guidato_.processo();
  // The bound is read again on each turn, so lines that arrive while fai runs commands are taken
  // too. A failed assertion returns before the increment, leaving that line unread.
  for (; righe_lette_ < p.righe(); ++righe_lette_) {
    const auto riga = p.riga(righe_lette_);
    const bool dal_pari = riga.starts_with("evento segnale_chiamata ");
    if (!dal_pari && !riga.starts_with("evento chiamata_altrove ")) continue;
    const auto tipo = passo_detto(campo(riga, "passo"));
    ASSERT_TRUE(tipo) << riga;
    const auto peer = campo(riga, "peer");
    if (dal_pari) {
      const auto chiave = chiavi_.find(peer);
      // A peer without an entry in chiavi_ is passed on with no key.
      fai(evento::SegnaleDelPari{peer, campo(riga, "call_id"), *tipo, dati_della_riga(riga), campo(riga, "device"),
                                 chiave == chiavi_.end() ? std::nullopt : std::optional(chiave->second), true, false});
    } else {
      fai(evento::CopiaDaAltroDispositivo{peer, campo(riga, "call_id"), *tipo, dati_della_riga(riga)});
    }
  }
}

// Fires due alarms earliest first: at 1000 ms, one set for 400 goes before one for 900, and one
// for 1001 stays. The search restarts each time because a step may arm or remove alarms.
void CellaDiProva::suona() {
  while (true) {
    auto dovuta = std::ranges::min_element(sveglie_, {}, [](const auto& s) { return s.second; });
    if (dovuta == sveglie_.end() || dovuta->second > orologio_.ms) return;
    const auto id = dovuta->first;
    // Erased before the event runs, so that the step can arm the same id again without losing it.
    sveglie_.erase(dovuta);
    fai(evento::SvegliaScaduta{id});
  }
}

bool CellaDiProva::ha_traccia(std::string_view testo) const {
  return std::find(tracce_.begin(), tracce_.end(), testo) != tracce_.end();
}

// Gives a time on the virtual clock in milliseconds, not the wait left.
std::optional<std::uint64_t> CellaDiProva::prossima_sveglia() const {
  auto prima = std::ranges::min_element(sveglie_, {}, [](const auto& s) { return s.second; });
  if (prima == sveglie_.end()) return std::nullopt;
  return prima->second;
}

// The window's ICE connects once both descriptions stand.
void CellaDiProva::connect_when_described(std::uint64_t conn) {
  // The offering side gets here with its answer applied, the answering side with its own answer
  // made.
  const auto& f = finestre_[conn];
  if (f.locale && f.remota) da_fare_.push_back(evento::StatoIce{conn, StatoIceDellaFinestra::Connessa});
}

void CellaDiProva::carry_out(const EffettoDellaChiamata& effetto, const StatoDellaChiamata& prima) {
  std::visit(
      Visita{
          [&](const effetto::Segnale& s) { guidato_.fai(comando_del_segnale(s)); },
          [&](const effetto::SegnaleConRicevuta& s) {
            // The command's outcome is the receipt: anything but an "ok " reply reports the signal
            // as not sent.
            const auto risposta = guidato_.chiedi(comando_del_segnale(s.segnale));
            da_fare_.push_back(evento::RicevutaDelSegnale{s.ricevuta, risposta.starts_with("ok ")});
          },
          [&](const effetto::Altrove& a) { altrove_.push_back(a.come); },
          [&](const effetto::EsitoDellaChiamata& e) {
            // Seconds go only with a talked call: 42 seconds for the caller ends the command with
            // "parlata 42 1".
            const auto durata = e.esito == EsitoChiamata::Durata ? std::to_string(e.secondi) : std::string("-");
            guidato_.fai(fmt::format("fine-chiamata {} {} {} {} {}", e.chiave_invio, prima.dati.call_id,
                                     come_di(e.esito), durata, prima.ho_chiamato ? 1 : 0));
          },
          [&](const effetto::EsitoFallito& e) {
            guidato_.fai(fmt::format("fine-chiamata {} {} non_riuscita - {}", e.chiave_invio, prima.dati.call_id,
                                     prima.ho_chiamato ? 1 : 0));
          },
          [&](const effetto::Traccia& t) { tracce_.push_back(t.testo); },
          [&](const effetto::ChiediAltriDispositivi&) { da_fare_.push_back(evento::AltriDispositivi{altri_}); },
          [&](const effetto::ChiediServerIce& c) {
            // The request's id goes back with the servers, so the answer can be matched to it.
            da_fare_.push_back(evento::ServerIcePerRichiesta{ServerIceNoti{1, orologio_.ms / 1000 + 3600}, c.richiesta});
          },
          [&](const effetto::ArmaSveglia& a) { sveglie_[a.id] = orologio_.ms + a.ms; },
          [&](const effetto::SvegliaTolta& t) { sveglie_.erase(t.id); },
          [&](const effetto::Costruisci& c) { finestre_[c.conn] = {}; },
          [&](const effetto::Offri& o) {
            finestre_[o.conn].locale = true;
            // The description is queued before its candidates, and the connection after both, so
            // the reducer sees them in that order.
            da_fare_.push_back(evento::OffertaPronta{std::string(w::kOfferta), o.conn, o.op});
            for (auto c : w::kCandidatiDellOfferta) da_fare_.push_back(evento::CandidatoLocale{std::string(c), o.conn});
            connect_when_described(o.conn);
          },
          [&](const effetto::ApplicaOfferta& a) {
            finestre_[a.conn].remota = true;
            da_fare_.push_back(evento::OffertaApplicata{a.conn, a.op, true});
          },
          [&](const effetto::RispondiAllOfferta& r) {
            finestre_[r.conn].locale = true;
            da_fare_.push_back(evento::RispostaPronta{std::string(w::kRisposta), r.conn, r.op});
            for (auto c : w::kCandidatiDellaRisposta)
              da_fare_.push_back(evento::CandidatoLocale{std::string(c), r.conn});
            connect_when_described(r.conn);
          },
          [&](const effetto::ApplicaRisposta& a) {
            finestre_[a.conn].remota = true;
            da_fare_.push_back(evento::RispostaApplicata{a.conn, true});
            connect_when_described(a.conn);
          },
          [&](const effetto::ChiudiConnessione& c) { finestre_.erase(c.conn); },
          [&](const effetto::VistaCambiata& v) { vista_ = v.vista; },
          // Audio, capture, screen and the rest have nothing to answer here.
          [](const auto&) {},
      },
      effetto);
}

}  // namespace qv::e2e
