/*
 * Decides for each connection which ICE candidates, SDP addresses and server URLs may pass under
 * its relay-only policy. imposta_politica writes the policy into the connection's entry in voci_,
 * and the filters read it from there. Actions for the media layer go through filtra_azioni_media,
 * while local candidates and descriptions go through prepara_candidato_locale and the masking
 * methods. What may not pass yet waits in two lists per entry, one local and one remote. A policy
 * change releases nothing by itself: rilascia_candidati_locali or a further filtra_azioni_media
 * must follow.
 */
#include "qv/chiamata/riservatezza/riservatezza.hpp"

#include <algorithm>
#include <ranges>

#include "qv/chiamata/controlli/controlli.hpp"
#include "qv/protocol/json.hpp"
#include "qv/regole/ice/ice.hpp"
#include "qv/regole/testo/caratteri.hpp"

namespace qv::chiamata {

namespace {

namespace json = protocol::json;

constexpr std::size_t kTettoTrattenuti = 64;

// Real addresses may show only when the call is active and a final policy without relay-only is
// known. A connection with no entry counts as not allowed.
bool puo_rivelare(const RiservatezzaDellaConnessione* v, bool attiva) {
  return v && attiva && v->politica_nota && !v->solo_relay;
}

// Remote candidates pass while the connection still runs relay-only, and again once addresses may
// be revealed. They are held in between, for example when relay-only is off but the policy is not
// final yet.
bool remoti_passano(const RiservatezzaDellaConnessione* v, bool attiva) {
  return !v || v->ancora_solo_relay || puo_rivelare(v, attiva);
}

// The member "sdp" of a candidate object; empty for anything else.
std::string riga_del_candidato(std::string_view testo) {
  auto valore = json::parse_value(testo, json::ValueForm::Parsed);
  if (!valore) return {};
  const auto* oggetto = valore->get_if<json::Value::Object>();
  if (!oggetto) return {};
  for (const auto& membro : *oggetto)
    if (const auto* sdp = membro.value.get_if<std::string>(); sdp && membro.key == "sdp") return *sdp;
  return {};
}

// An empty line carries no address, and in WebRTC it marks the end of the candidates, so it is not
// held.
bool vuota(std::string_view riga) { return regole::trim_white_space(riga).empty(); }

// Keeps the first 64 entries of a list; a 65th is dropped without notice.
void trattieni(std::vector<std::string>& lista, std::string testo) {
  if (lista.size() < kTettoTrattenuti) lista.push_back(std::move(testo));
}

}  // namespace

const RiservatezzaDellaConnessione* RiservatezzaDelleConnessioni::voce(std::uint64_t conn) const {
  auto it = voci_.find(conn);
  return it == voci_.end() ? nullptr : &it->second;
}

RiservatezzaDellaConnessione& RiservatezzaDelleConnessioni::voce_o_nuova(std::uint64_t conn) {
  auto [it, nuova] = voci_.try_emplace(conn);
  if (nuova) it->second.conn = conn;
  return it->second;
}

// Works in two passes: the first rewrites or holds the new actions, the second tests again what
// was held before. Released candidates therefore follow the batch's own actions, and a call with
// an empty batch serves to release them.
std::vector<AzioneMedia> RiservatezzaDelleConnessioni::filtra_azioni_media(std::vector<AzioneMedia> azioni,
                                                                           bool attiva) {
  std::vector<AzioneMedia> uscita;
  uscita.reserve(azioni.size());
  for (auto& a : azioni) {
    if (!a.conn) {
      uscita.push_back(std::move(a));
      continue;
    }
    auto conn = *a.conn;
    const auto* v = voce(conn);
    bool passano = remoti_passano(v, attiva);
    bool rivela = puo_rivelare(v, attiva);
    if ((a.cosa == "offri" || a.cosa == "rispondi") && a.riannodo == true) {
      if (auto it = voci_.find(conn); it != voci_.end()) {
        // Notes which restart is running, so that a policy set meanwhile is tied to it. A decision
        // left from an earlier restart no longer applies.
        it->second.riannodo_in_corso = a.op.value_or(0);
        it->second.decisione_nel_riannodo.reset();
      }
    } else if (a.cosa == "aggiungi-relay") {
      // The entry remembers the relay, so filtra_server_ice asks for relay servers on later calls
      // too.
      voce_o_nuova(conn).con_relay = true;
      a.cosa = "cambia-server";
    } else if ((a.cosa == "applica-offerta" || a.cosa == "applica-risposta") && a.sdp) {
      auto spogliata = regole::strip_sdp_candidates(*a.sdp, passano, rivela);
      if (spogliata != *a.sdp) {
        auto& lista = voce_o_nuova(conn).candidati_remoti_trattenuti;
        // Candidates are read from the original description, since the stripped one has lost them,
        // and are kept as separate candidate texts for later release.
        for (const auto& c : regole::extract_sdp_candidates(*a.sdp)) trattieni(lista, testo_del_candidato(c.indice, c.mid, c.sdp));
        a.sdp = std::move(spogliata);
      }
    } else if (a.cosa == "aggiungi-candidato" && a.candidato) {
      if (!passano && !rivela && !vuota(riga_del_candidato(*a.candidato))) {
        trattieni(voce_o_nuova(conn).candidati_remoti_trattenuti, std::move(*a.candidato));
        continue;
      }
    }
    uscita.push_back(std::move(a));
  }

  std::vector<std::uint64_t> con_trattenuti;
  for (const auto& [conn, v] : voci_)
    if (!v.candidati_remoti_trattenuti.empty()) con_trattenuti.push_back(conn);
  // Sorting makes the order of release depend on the connection numbers and not on how voci_ is
  // walked.
  std::ranges::sort(con_trattenuti);
  for (auto conn : con_trattenuti) {
    auto& v = voci_.at(conn);
    bool passano = remoti_passano(&v, attiva);
    // The list is emptied first and then refilled with what must still wait, in the same order.
    auto lista = std::move(v.candidati_remoti_trattenuti);
    v.candidati_remoti_trattenuti.clear();
    for (auto& testo : lista) {
      if (passano || vuota(riga_del_candidato(testo))) {
        auto rilasciato = azione_media_semplice("aggiungi-candidato");
        rilasciato.conn = conn;
        rilasciato.candidato = std::move(testo);
        uscita.push_back(std::move(rilasciato));
      } else {
        v.candidati_remoti_trattenuti.push_back(std::move(testo));
      }
    }
  }
  return uscita;
}

std::optional<std::string> RiservatezzaDelleConnessioni::prepara_candidato_locale(std::uint64_t conn,
                                                                                  std::string_view candidato,
                                                                                  bool attiva) {
  // Read in text order, the last "sdp" standing as the sorted form keeps it.
  auto valore = json::parse_value(candidato, json::ValueForm::Buffered);
  if (!valore) return std::nullopt;
  auto* oggetto = std::get_if<json::Value::Object>(&valore->data);
  if (!oggetto) return std::nullopt;
  // Searched from the end, so a repeated key yields its last value: with "sdp" given as a and then
  // b, b is used.
  auto sdp = std::ranges::find_if(std::ranges::reverse_view(*oggetto), [](const auto& m) { return m.key == "sdp"; });
  if (sdp == std::ranges::reverse_view(*oggetto).end()) return std::nullopt;
  auto* riga = std::get_if<std::string>(&sdp->value.data);
  if (!riga) return std::nullopt;
  return prepara_candidato_locale(conn, std::string(candidato), std::move(*riga), attiva);
}

std::optional<std::string> RiservatezzaDelleConnessioni::prepara_candidato_locale(std::uint64_t conn,
                                                                                  std::string candidato,
                                                                                  std::string riga, bool attiva) {
  auto& v = voce_o_nuova(conn);
  auto mascherata = regole::mask_ice_candidate_line(riga, puo_rivelare(&v, attiva));
  if (!mascherata.inviabile) {
    // Under relay-only the candidate is dropped for good; otherwise it waits for the policy in its
    // original, unmasked text.
    if (!v.solo_relay) trattieni(v.candidati_locali_trattenuti, std::move(candidato));
    return std::nullopt;
  }
  if (!mascherata.riscritto) return candidato;
  // The sorted form is built only for a line the mask changed, which is written out again.
  auto ordinato = json::parse_value(candidato, json::ValueForm::Parsed);
  auto& membri = std::get<json::Value::Object>(ordinato->data);
  std::ranges::find_if(membri, [](const auto& m) { return m.key == "sdp"; })->value =
      json::Value{std::move(*mascherata.riscritto)};
  return json::to_json(*ordinato);
}

// Hands over the held candidates as they first came, without masking, and empties the lists, so
// each is returned once. Connections whose policy is not final keep theirs.
std::vector<std::pair<std::uint64_t, std::string>> RiservatezzaDelleConnessioni::rilascia_candidati_locali() {
  std::vector<std::pair<std::uint64_t, std::string>> uscita;
  std::vector<std::uint64_t> conns;
  for (const auto& [conn, v] : voci_)
    if (v.politica_nota && !v.solo_relay && !v.candidati_locali_trattenuti.empty()) conns.push_back(conn);
  std::ranges::sort(conns);
  for (auto conn : conns) {
    auto& v = voci_.at(conn);
    for (auto& testo : v.candidati_locali_trattenuti) uscita.emplace_back(conn, std::move(testo));
    v.candidati_locali_trattenuti.clear();
  }
  return uscita;
}

// Does not ask whether the policy is final, so it can be true while rilascia_candidati_locali
// would still return nothing.
bool RiservatezzaDelleConnessioni::ha_candidati_locali_trattenuti() const {
  return std::ranges::any_of(voci_, [](const auto& voce) {
    return !voce.second.solo_relay && !voce.second.candidati_locali_trattenuti.empty();
  });
}

std::string RiservatezzaDelleConnessioni::maschera_sdp_locale(std::uint64_t conn, std::string_view sdp,
                                                              bool attiva) const {
  return regole::mask_sdp_addresses(sdp, puo_rivelare(voce(conn), attiva));
}

void RiservatezzaDelleConnessioni::maschera_rapporto_della_finestra(EventoDellaChiamata& rapporto, bool attiva) const {
  auto maschera = [&](std::optional<std::string>& sdp, std::uint64_t conn) {
    if (sdp) sdp = maschera_sdp_locale(conn, *sdp, attiva);
  };
  if (auto* e = std::get_if<evento::OffertaPronta>(&rapporto)) maschera(e->sdp, e->conn);
  if (auto* e = std::get_if<evento::RispostaPronta>(&rapporto)) maschera(e->sdp, e->conn);
  if (auto* e = std::get_if<evento::OffertaSchermoPronta>(&rapporto)) maschera(e->sdp, e->conn);
}

std::vector<std::string> RiservatezzaDelleConnessioni::filtra_server_ice(std::uint64_t conn,
                                                                         const std::vector<std::string>& urls) const {
  const auto* v = voce(conn);
  // A connection with no entry is treated as relay-only.
  bool relay = !v || v->solo_relay || v->con_relay;
  return regole::filter_ice_server_urls(urls, relay);
}

// Closes the restart with this op. A decision taken during it counts only if the restart
// succeeded: a connection that was open until then becomes relay-only here, and after a failure
// ancora_solo_relay stays as it was.
void RiservatezzaDelleConnessioni::esito_riannodo(std::uint64_t conn, std::uint64_t op, bool riuscito) {
  auto it = voci_.find(conn);
  if (it == voci_.end()) return;
  auto& v = it->second;
  if (v.riannodo_in_corso == op) v.riannodo_in_corso.reset();
  if (!v.decisione_nel_riannodo || v.decisione_nel_riannodo->first != op) return;
  auto solo_relay_deciso = v.decisione_nel_riannodo->second;
  v.decisione_nel_riannodo.reset();
  if (riuscito) v.ancora_solo_relay = solo_relay_deciso ? v.solo_relay : false;
}

EsitoDellaPolitica RiservatezzaDelleConnessioni::imposta_politica(std::uint64_t conn, bool solo_relay,
                                                                  bool definitiva) {
  bool cera = voci_.contains(conn);
  auto [it, nuova] = voci_.try_emplace(conn);
  auto& v = it->second;
  if (nuova) {
    v.conn = conn;
    v.solo_relay = solo_relay;
    v.ancora_solo_relay = solo_relay;
  }
  bool ancora_prima = v.ancora_solo_relay;
  auto riannodo = std::move(v.riannodo_in_corso);
  // Moving from an optional leaves it engaged, so it has to be cleared explicitly.
  v.riannodo_in_corso.reset();
  // Turning relay-only on takes effect at once, but only a final decision turns it off. A
  // provisional false on a relay-only connection leaves it true.
  bool nuovo = solo_relay ? true : (definitiva ? false : v.solo_relay);
  v.solo_relay = nuovo;
  // This can only lower the flag; raising it on an existing entry is left to a successful restart
  // in esito_riannodo.
  if (v.ancora_solo_relay) v.ancora_solo_relay = nuovo;
  if (definitiva) v.politica_nota = true;
  if (riannodo) v.decisione_nel_riannodo = std::pair{*riannodo, nuovo};
  if (nuovo) {
    // Local candidates held so far must not go out later, so they are discarded; the remote ones
    // stay held.
    v.candidati_locali_trattenuti.clear();
    v.con_relay = true;
  }
  // True only when a final decision lifts relay-only from a connection that already had an entry
  // and was still running that way, with no restart under way to carry the change.
  bool avvisa = cera && !v.decisione_nel_riannodo && definitiva && ancora_prima && !nuovo;
  return {nuovo, avvisa};
}

}  // namespace qv::chiamata
