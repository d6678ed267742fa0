/*
 * Plays one member's side of a group call in end-to-end tests, joining a driven process that
 * carries the group's messages to the mesh's step function. Lines printed by the process become
 * mesh events, which pass through the step function one at a time. The resulting effects become
 * commands to the process, stored alarms and traces, or further events in the same queue. Media
 * windows are imitated with fixed descriptions and candidates, and time comes from a virtual
 * clock. New lines and due alarms wait until leggi and suona are called.
 */
#include "maglia_di_prova.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "qv/chiamata/controlli/controlli.hpp"
#include "qv/chiamata/maglia/passo.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/test/descrizioni_webrtcbin.hpp"

namespace qv::e2e {

using namespace chiamata;

namespace {

namespace w = test::webrtcbin;
namespace em = evento_maglia;
namespace fm = effetto_maglia;

// Splits on commas and keeps empty pieces: "a,b" gives "a" and "b", while "a," gives "a" and "". A
// lone "-" or an empty string gives an empty list, not a list with one empty name.
std::vector<std::string> parti(const std::string& lista) {
  std::vector<std::string> out;
  if (lista == "-" || lista.empty()) return out;
  std::size_t da = 0;
  while (true) {
    const auto fine = lista.find(',', da);
    // On the last piece fine is npos, so the count is huge and substr cuts it at the end of the
    // string.
    out.push_back(lista.substr(da, fine - da));
    if (fine == std::string::npos) return out;
    da = fine + 1;
  }
}

// Any word other than these three gives nullopt, which makes mesh_input_of drop the whole line.
std::optional<TipoDiAvviso> avviso_detto(std::string_view passo) {
  if (passo == "apre") return TipoDiAvviso::Inizio;
  if (passo == "entro") return TipoDiAvviso::Entrato;
  if (passo == "esco") return TipoDiAvviso::Uscito;
  return std::nullopt;
}

// The checks every member signal passes before it reaches the mesh.
bool payload_passes(SegnaleChiamata tipo, std::string_view payload) {
  // The controlla functions return something true when they object, hence the negation. Kinds not
  // listed here pass whatever their payload.
  switch (tipo) {
    case SegnaleChiamata::Proposta:
    case SegnaleChiamata::Risposta: return !controlla_sdp(payload);
    case SegnaleChiamata::Candidato: return !controlla_candidato(payload);
    case SegnaleChiamata::Schermo: return !controlla_schermo(payload);
    default: return true;
  }
}

// The label the mesh knows the sender account by: the group shows one person under one label.
std::optional<std::string> member_name_of(const ElencoDellaChiamata& elenco, const std::string& account) {
  const auto etichette = elenco.etichette.find(account);
  if (etichette == elenco.etichette.end() || etichette->second.empty()) return std::nullopt;
  return etichette->second.front();
}

}  // namespace

// Asks the process anew at each call and keys both maps by account. An account whose list is "-"
// still gets an entry, with an empty vector.
ElencoDellaChiamata read_call_roster(Guidato& guidato, const std::string& group_id) {
  const auto risposta = guidato.fai("gruppo-elenco " + group_id);
  ElencoDellaChiamata elenco;
  for (const auto& r : righe_della_storia(risposta)) {
    elenco.etichette[campo(r, "conto")] = parti(campo(r, "etichette"));
    elenco.dispositivi[campo(r, "conto")] = parti(campo(r, "dispositivi"));
  }
  elenco.attiva = risposta.ends_with("attiva");
  return elenco;
}

RispostaDiAutorizzazione authorization_of(const std::string& group_id, const ElencoDellaChiamata& elenco) {
  return {group_id, elenco.etichette, elenco.dispositivi, elenco.attiva};
}

// Returns nullopt for a line of another kind, an unknown step or a payload that fails its check,
// so the caller feeds the mesh nothing for it.
std::optional<EventoDellaMaglia> mesh_input_of(const std::string& riga, const ElencoDellaChiamata& elenco,
                                                const std::string& mio_indirizzo) {
  if (riga.starts_with("evento chiamata_di_gruppo ")) {
    const auto tipo = avviso_detto(campo(riga, "passo"));
    if (!tipo) return std::nullopt;
    // Our own labels go with the notice; when the roster has no entry for our address the list is
    // empty and the notice still goes through.
    const auto miei = elenco.etichette.find(mio_indirizzo);
    return em::AvvisoDelGruppo{campo(riga, "gruppo"),
                               campo(riga, "call_id"),
                               campo(riga, "da"),
                               miei == elenco.etichette.end() ? std::vector<std::string>{} : miei->second,
                               campo(riga, "video") == "1",
                               true,
                               false,
                               campo(riga, "schermo") == "1",
                               campo(riga, "browser") == "1",
                               *tipo};
  }
  if (!riga.starts_with("evento segnale_di_gruppo ")) return std::nullopt;
  const auto tipo = passo_detto(campo(riga, "passo"));
  if (!tipo) return std::nullopt;
  // Checked through a view first and moved into the event only afterwards, so the check must stay
  // above the return.
  auto dati = dati_della_riga(riga);
  if (!payload_passes(*tipo, dati)) return std::nullopt;
  return em::SegnaleDelMembro{campo(riga, "device"), campo(riga, "call_id"), std::move(dati),
                              member_name_of(elenco, campo(riga, "peer")), campo(riga, "gruppo"), true, *tipo};
}

MagliaDiProva::MagliaDiProva(Guidato& guidato, OrologioVirtuale& orologio, std::string group_id,
                             std::string mio_indirizzo)
    : guidato_(guidato), orologio_(orologio), group_id_(std::move(group_id)), mio_indirizzo_(std::move(mio_indirizzo)) {
  // Fresh ICE servers, as the host keeps them before any call.
  fai(em::ServerIceArrivati{ServerIceNoti{1, orologio_.ms / 1000 + 3600}});
}

// Runs the queue until it is empty. Effects that need an answer append to da_fare_ instead of
// calling fai again, so all effects of one step are carried out before the next event is taken.
void MagliaDiProva::fai(EventoDellaMaglia evento) {
  da_fare_.push_back(std::move(evento));
  while (!da_fare_.empty()) {
    auto prossimo = std::move(da_fare_.front());
    da_fare_.pop_front();
    auto esito = passo_della_maglia(std::move(stato_), std::move(prossimo), orologio_.ms);
    // The state was moved into the step, so it must be put back before any effect is carried out
    // or the next event is taken.
    stato_ = std::move(esito.stato);
    for (std::size_t i = 0; i < esito.effetti.size(); ++i) {
      // A step may yield a view only as its last effect; a view followed by another effect fails
      // the test.
      EXPECT_TRUE(i + 1 == esito.effetti.size() || !std::holds_alternative<fm::Vista>(esito.effetti[i]));
      carry_out(esito.effetti[i]);
    }
  }
}

void MagliaDiProva::leggi() {
  auto& p = guidato_.processo();
  // The position is kept between calls, so each line is handled once. The line count is read again
  // on every turn because the commands sent while handling a line can make the process print more.
  for (; righe_lette_ < p.righe(); ++righe_lette_) {
    const auto riga = p.riga(righe_lette_);
    if (!riga.starts_with("evento chiamata_di_gruppo ") && !riga.starts_with("evento segnale_di_gruppo ")) continue;
    // The roster as it stands when the event arrives, as the desktop reads it.
    if (auto input = mesh_input_of(riga, read_call_roster(guidato_, group_id_), mio_indirizzo_)) fai(std::move(*input));
  }
}

// Fires due alarms from the earliest on, without moving the clock. With the clock at 5000 and
// alarms at 4000, 3000 and 9000, it fires 3000, then 4000, and leaves 9000.
void MagliaDiProva::suona() {
  while (true) {
    auto dovuta = std::ranges::min_element(sveglie_, {}, [](const auto& s) { return s.second; });
    if (dovuta == sveglie_.end() || dovuta->second > orologio_.ms) return;
    const auto id = dovuta->first;
    // Erased before the event runs, because the mesh may arm the same id again in response and a
    // later erase would remove the new alarm. The search then starts over, since the set may have
    // changed.
    sveglie_.erase(dovuta);
    fai(em::Sveglia{id});
  }
}

bool MagliaDiProva::ha_traccia_che_inizia(std::string_view testo) const {
  return std::ranges::any_of(tracce_, [&](const std::string& t) { return t.starts_with(testo); });
}

std::map<std::string, bool> MagliaDiProva::chi_offre() const {
  std::map<std::string, bool> m;
  for (const auto& c : stato_.coppie) m[c.nome] = c.offre;
  return m;
}

// The value is a point on the virtual clock, not a delay from now.
std::optional<std::uint64_t> MagliaDiProva::prossima_sveglia() const {
  auto prima = std::ranges::min_element(sveglie_, {}, [](const auto& s) { return s.second; });
  if (prima == sveglie_.end()) return std::nullopt;
  return prima->second;
}

void MagliaDiProva::connect_when_described(std::uint64_t conn) {
  // A window counts as connected once it has both its local and its remote description, in
  // whichever order they came.
  const auto& f = finestre_[conn];
  if (f.locale && f.remota) da_fare_.push_back(em::StatoIce{conn, StatoIceDellaFinestra::Connessa});
}

void MagliaDiProva::carry_out(const EffettoDellaMaglia& effetto) {
  if (const auto* v = std::get_if<fm::Vista>(&effetto)) {
    vista_ = v->vista;
  } else if (const auto* a = std::get_if<fm::AvvisoAlGruppo>(&effetto)) {
    guidato_.fai(fmt::format("gruppo-chiamata {} {} {} {}", a->group_id, a->call_id, static_cast<int>(a->tipo),
                             a->video ? 1 : 0));
  } else if (const auto* s = std::get_if<fm::SegnaleAlMembro>(&effetto)) {
    // Empty fields are sent as "-" so that the command keeps its number of words; the payload
    // travels as hex.
    guidato_.fai(fmt::format("gruppo-segnale {} {} {} {} {} {}", s->group_id, s->membro, s->call_id,
                             nome_del_segnale(s->tipo), s->dispositivo.empty() ? "-" : s->dispositivo,
                             s->payload.empty() ? "-" : to_hex(as_bytes(s->payload))));
  } else if (const auto* chiedi = std::get_if<fm::ChiediAutorizzazione>(&effetto)) {
    // The roster is read when the effect is carried out, but the answer waits in the queue, tagged
    // with the request it belongs to.
    da_fare_.push_back(em::RispostaAutorizzazione{
        chiedi->richiesta, authorization_of(chiedi->group_id, read_call_roster(guidato_, chiedi->group_id))});
  } else if (const auto* server = std::get_if<fm::ChiediServerIce>(&effetto)) {
    da_fare_.push_back(em::RispostaServerIce{ServerIceNoti{1, orologio_.ms / 1000 + 3600}, server->richiesta});
  } else if (const auto* t = std::get_if<fm::Diario>(&effetto)) {
    tracce_.push_back(t->testo);
  } else if (const auto* arma = std::get_if<fm::ArmaSveglia>(&effetto)) {
    // Stores the due time, not the delay: 2000 ms armed at 10000 is due at 12000. Arming an id
    // again replaces its earlier time.
    sveglie_[arma->id] = orologio_.ms + arma->ms;
  } else if (const auto* ferma = std::get_if<fm::FermaSveglia>(&effetto)) {
    sveglie_.erase(ferma->id);
  } else if (const auto* media = std::get_if<fm::Media>(&effetto)) {
    play_window(media->effetto);
  }
  // The notices to the user, the end and the refresh of the servers have nothing to answer.
}

// Stands in for the media window: each request is answered at once by queued events that carry the
// same connection number.
void MagliaDiProva::play_window(const EffettoDellaChiamata& e) {
  if (const auto* costruisci = std::get_if<effetto::Costruisci>(&e)) {
    finestre_[costruisci->conn] = {};
  } else if (const auto* o = std::get_if<effetto::Offri>(&e)) {
    finestre_[o->conn].locale = true;
    // The description is queued before its candidates, and the connected state, if due, after
    // both. The offering side has no remote description yet on a first offer, so it connects when
    // the answer is applied.
    da_fare_.push_back(em::OffertaPronta{std::string(w::kOfferta), o->conn, o->op});
    for (auto c : w::kCandidatiDellOfferta) da_fare_.push_back(em::CandidatoLocale{std::string(c), o->conn});
    connect_when_described(o->conn);
  } else if (const auto* a = std::get_if<effetto::ApplicaOfferta>(&e)) {
    finestre_[a->conn].remota = true;
    // No connection check here: on the answering side the local description comes with
    // RispondiAllOfferta, which makes the check.
    da_fare_.push_back(em::OffertaApplicata{a->conn, a->op, true});
  } else if (const auto* r = std::get_if<effetto::RispondiAllOfferta>(&e)) {
    finestre_[r->conn].locale = true;
    da_fare_.push_back(em::RispostaPronta{std::string(w::kRisposta), r->conn, r->op});
    for (auto c : w::kCandidatiDellaRisposta) da_fare_.push_back(em::CandidatoLocale{std::string(c), r->conn});
    connect_when_described(r->conn);
  } else if (const auto* ar = std::get_if<effetto::ApplicaRisposta>(&e)) {
    finestre_[ar->conn].remota = true;
    da_fare_.push_back(em::RispostaApplicata{ar->conn, true});
    connect_when_described(ar->conn);
  } else if (const auto* chiudi = std::get_if<effetto::ChiudiConnessione>(&e)) {
    finestre_.erase(chiudi->conn);
  }
}

}  // namespace qv::e2e
