#include "chiamate/router.hpp"

#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "chiamate/chiamate.hpp"
#include "qv/chiamata/controlli/controlli.hpp"
#include "qv/chiamata/riduttore/passo.hpp"

namespace qv::desktop::chiamate {

namespace {

namespace ev = chiamata::evento;
using chiamata::SegnaleChiamata;

bool call_exists(Chiamate& chiamate) { return chiamate.maglia->attiva() || call_in_progress(*chiamate.chiamata); }

// After an input: the table emptied when no call is left, else what it held back for the window
// let go once the gate is open. `dopo` is the one-to-one call as the input's step left it; without
// it the cells are read.
void table_upkeep(Chiamate& chiamate, std::optional<FaseDellaChiamata> dopo = std::nullopt) {
  // A group call begun meanwhile is read from its cell.
  if (chiamate.maglia->attiva()) dopo.reset();
  if (!(dopo ? dopo->in_corso : call_exists(chiamate))) {
    clear_table_without_call(chiamate);
    return;
  }
  bool trattenuti = false;
  {
    std::lock_guard guardia(chiamate.tabella->lock);
    trattenuti = chiamate.tabella->connessioni.ha_candidati_locali_trattenuti();
  }
  // The gate reads the cell: never under the table's lock.
  if (trattenuti && (dopo ? dopo->cancello : needs_window_gate(chiamate))) release_held_candidates(chiamate);
}

std::optional<chiamata::DifettoDelSegnale> check_payload(SegnaleChiamata tipo, std::string_view payload) {
  switch (tipo) {
    case SegnaleChiamata::Proposta:
    case SegnaleChiamata::Risposta:
      return chiamata::controlla_sdp(payload);
    case SegnaleChiamata::Candidato:
      return chiamata::controlla_candidato(payload);
    case SegnaleChiamata::Schermo:
      return chiamata::controlla_schermo(payload);
    default:
      return std::nullopt;
  }
}

void log_dropped(const NucleoDelleChiamate& nucleo, SegnaleChiamata tipo, std::string_view perche) {
  nucleo.log_line(fmt::format("chiamata segnale-entrata=scartato passo={} perche={}", chiamata::nome_del_segnale(tipo), perche));
}

bool payload_passes(const NucleoDelleChiamate& nucleo, SegnaleChiamata tipo, std::string_view payload) {
  auto difetto = check_payload(tipo, payload);
  if (difetto) log_dropped(nucleo, tipo, chiamata::nome_del_difetto(*difetto));
  return !difetto;
}

void handle_group_signal(Chiamate& chiamate, const NucleoDelleChiamate& nucleo, const client::eventi::GroupCallSignal& s) {
  if (!payload_passes(nucleo, s.passo, s.dati)) return;
  if (!mesh_accepts_signal(*chiamate.maglia, s.call_id, s.group_id, true)) return;
  step_group_mesh(*chiamate.maglia,
                  chiamata::evento_maglia::SegnaleDelMembro{s.device, s.call_id, s.dati,
                                                           label_of_account(nucleo.etichette_del_gruppo(s.group_id), s.from),
                                                           s.group_id, true, s.passo});
}

std::optional<chiamata::TipoDiAvviso> kind_of_announcement(std::string_view passo) {
  if (passo == "apre") return chiamata::TipoDiAvviso::Inizio;
  if (passo == "entro") return chiamata::TipoDiAvviso::Entrato;
  if (passo == "esco") return chiamata::TipoDiAvviso::Uscito;
  return std::nullopt;
}

void handle_group_call(Chiamate& chiamate, const NucleoDelleChiamate& nucleo, const client::eventi::GroupCall& g) {
  const auto tipo = kind_of_announcement(g.passo);
  if (!tipo) return;
  // Read once: the context's names and the sender's account come from the same labels.
  auto etichette = nucleo.etichette_del_gruppo(g.group_id);
  auto contesto = nucleo.contesto_del_gruppo(g.group_id, etichette);
  contesto.group_id = g.group_id;
  mesh_set_group_context(*chiamate.maglia, std::move(contesto));
  const auto account = account_of_label(etichette, g.from);
  std::vector<std::string> miei;
  if (const auto io = nucleo.mio_indirizzo()) {
    if (auto mie = etichette.find(*io); mie != etichette.end()) miei = std::move(mie->second);
  }
  step_group_mesh(*chiamate.maglia,
                  chiamata::evento_maglia::AvvisoDelGruppo{g.group_id, g.call_id, g.from, std::move(miei),
                                                           g.video, account && nucleo.squilla_per(g.group_id, *account),
                                                           call_in_progress(*chiamate.chiamata), g.vede_lo_schermo,
                                                           g.dal_browser, *tipo});
}

// The table masks the candidate for the window; held back or refused, it stops here and the
// window hears nothing. A line its check already read is not read again.
bool local_candidate_passes(TabellaDelleConnessioni& tabella, bool cancello, ev::CandidatoLocale& candidato,
                            std::string* riga) {
  std::optional<std::string> testo;
  {
    std::lock_guard guardia(tabella.lock);
    auto& connessioni = tabella.connessioni;
    testo = riga ? connessioni.prepara_candidato_locale(candidato.conn, std::move(candidato.candidato), std::move(*riga),
                                                        cancello)
                 : connessioni.prepara_candidato_locale(candidato.conn, candidato.candidato, cancello);
  }
  if (!testo) return false;
  candidato.candidato = std::move(*testo);
  return true;
}

// What the router does to an input before its step, with the calls as they stand: the table
// emptied while there is no call, then a local candidate or description masked for the window.
// False when the input stops here.
bool prepare_input(Chiamate& chiamate, bool c_e_chiamata, bool cancello, chiamata::EventoDellaChiamata& evento,
                   std::string* riga) {
  auto& tabella = *chiamate.tabella;
  if (!c_e_chiamata) {
    std::lock_guard guardia(tabella.lock);
    tabella.connessioni.svuota_connessioni();
  }
  if (auto* candidato = std::get_if<ev::CandidatoLocale>(&evento)) {
    return local_candidate_passes(tabella, cancello, *candidato, riga);
  }
  if (std::holds_alternative<ev::OffertaPronta>(evento) || std::holds_alternative<ev::RispostaPronta>(evento) ||
      std::holds_alternative<ev::OffertaSchermoPronta>(evento)) {
    std::lock_guard guardia(tabella.lock);
    tabella.connessioni.maschera_rapporto_della_finestra(evento, cancello);
  }
  return true;
}

// The one-to-one call's step, the input prepared and the call read back in one hold of its cell;
// none when the input stops before it.
std::optional<FaseDellaChiamata> step_prepared(Chiamate& chiamate, chiamata::EventoDellaChiamata evento,
                                               std::string* riga) {
  const auto prima = [&](FaseDellaChiamata fase, chiamata::EventoDellaChiamata& e) {
    return prepare_input(chiamate, fase.in_corso || chiamate.maglia->attiva(), fase.cancello, e, riga);
  };
  return step_routed_call(*chiamate.chiamata, std::move(evento), prima);
}

// One input to the cell it belongs to. With no group call it is prepared, stepped and its call
// read back in one hold of the one-to-one cell. While a group call is under way it goes to the
// mesh, or nowhere when the mesh has no such input; the window's report that it can show screens
// goes to both cells.
void route(Chiamate& chiamate, chiamata::EventoDellaChiamata evento, std::string* riga) {
  const bool a_entrambe = std::holds_alternative<ev::SoVedereLoSchermo>(evento);
  if (!a_entrambe && !chiamate.maglia->attiva()) {
    if (auto dopo = step_prepared(chiamate, std::move(evento), riga)) table_upkeep(chiamate, *dopo);
    return;
  }
  if (!prepare_input(chiamate, call_exists(chiamate), needs_window_gate(chiamate), evento, riga)) return;
  if (a_entrambe) {
    const auto copia = std::get<ev::SoVedereLoSchermo>(evento);
    step_one_to_one_call(*chiamate.chiamata, std::move(evento));
    step_group_mesh(*chiamate.maglia, copia);
  } else if (auto della_maglia = chiamata::evento_per_la_maglia(std::move(evento))) {
    step_group_mesh(*chiamate.maglia, std::move(*della_maglia));
  }
  table_upkeep(chiamate);
}

// The peer's signal for the one-to-one call, checked: none when it stops here.
std::optional<ev::SegnaleDelPari> peer_signal(const NucleoDelleChiamate& nucleo, const client::eventi::CallSignal& s) {
  if (!payload_passes(nucleo, s.passo, s.dati)) return std::nullopt;
  ev::SegnaleDelPari segnale{s.peer, s.call_id, s.passo, s.dati, s.device, std::nullopt, false, false};
  if (s.passo == SegnaleChiamata::Proposta) {
    // A proposal from someone with no conversation would ring and could never be answered.
    auto conversazione = nucleo.conversazione(s.peer);
    if (!conversazione) {
      log_dropped(nucleo, s.passo, "senza-conversazione");
      return std::nullopt;
    }
    segnale.chiave_invio = std::move(conversazione->chiave_invio);
    segnale.gli_ho_scritto = conversazione->gli_ho_scritto;
    segnale.richiesta_aperta = conversazione->richiesta_aperta;
  }
  return segnale;
}

// The table emptied while there is no call, the signal stepped, then the table's upkeep. With no
// group call the one-to-one cell is held once for all three.
void handle_call_signal(Chiamate& chiamate, const NucleoDelleChiamate& nucleo, const client::eventi::CallSignal& s) {
  const bool della_maglia = mesh_accepts_signal(*chiamate.maglia, s.call_id, std::nullopt, false);
  if (!della_maglia && !chiamate.maglia->attiva()) {
    auto segnale = peer_signal(nucleo, s);
    table_upkeep(chiamate, segnale ? step_prepared(chiamate, std::move(*segnale), nullptr) : std::nullopt);
    return;
  }
  clear_table_without_call(chiamate);
  if (!della_maglia) {
    if (auto segnale = peer_signal(nucleo, s)) step_one_to_one_call(*chiamate.chiamata, std::move(*segnale));
  } else if (payload_passes(nucleo, s.passo, s.dati)) {
    auto conversazione = nucleo.conversazione(s.peer);
    auto chiave_invio = conversazione ? conversazione->chiave_invio : std::nullopt;
    step_group_mesh(*chiamate.maglia, chiamata::evento_maglia::SegnaleDelMembro{s.device, s.call_id, s.dati,
                                                                                std::move(chiave_invio), std::nullopt,
                                                                                false, s.passo});
  }
  table_upkeep(chiamate);
}

}  // namespace

void clear_table_without_call(Chiamate& chiamate) {
  if (call_exists(chiamate)) return;
  std::lock_guard guardia(chiamate.tabella->lock);
  chiamate.tabella->connessioni.svuota_connessioni();
}

bool needs_window_gate(Chiamate& chiamate) {
  if (chiamate.maglia->attiva()) return mesh_release_gate(*chiamate.maglia);
  return call_release_gate(*chiamate.chiamata);
}

void instrada_alla_chiamata(Chiamate& chiamate, chiamata::EventoDellaChiamata evento) {
  route(chiamate, std::move(evento), nullptr);
}

void instrada_candidato_locale(Chiamate& chiamate, chiamata::evento::CandidatoLocale candidato, std::string riga) {
  route(chiamate, std::move(candidato), &riga);
}

bool record_ice_policy(Chiamate& chiamate, std::uint64_t conn, bool relay_solo, bool cancello) {
  // What a call that its timers ended left in the table is not this connection's.
  clear_table_without_call(chiamate);
  chiamata::EsitoDellaPolitica esito;
  {
    std::lock_guard guardia(chiamate.tabella->lock);
    esito = chiamate.tabella->connessioni.imposta_politica(conn, relay_solo, cancello);
  }
  if (esito.avvisa_via_diretta) instrada_alla_chiamata(chiamate, ev::AlVerde{conn});
  if (!esito.solo_relay && !call_exists(chiamate)) {
    // The call ended while its window asked: its peer's direct way is not the next call's.
    clear_table_without_call(chiamate);
  } else if (cancello && needs_window_gate(chiamate)) {
    if (call_exists(chiamate)) {
      table_upkeep(chiamate);
      if (chiamate.maglia->attiva()) {
        mesh_flush_actions(*chiamate.maglia);
      } else {
        call_flush_actions(*chiamate.chiamata);
      }
    } else {
      clear_table_without_call(chiamate);
    }
  }
  return esito.solo_relay;
}

void release_held_candidates(Chiamate& chiamate) {
  std::vector<std::pair<std::uint64_t, std::string>> liberati;
  {
    std::lock_guard guardia(chiamate.tabella->lock);
    liberati = chiamate.tabella->connessioni.rilascia_candidati_locali();
  }
  for (auto& [conn, candidato] : liberati) {
    instrada_alla_chiamata(chiamate, ev::CandidatoLocale{std::move(candidato), conn});
  }
}

void handle_incoming_call_events(Chiamate& chiamate, const NucleoDelleChiamate& nucleo,
                                 std::span<const client::ClientEvent> eventi) {
  for (const auto& evento : eventi) {
    // Whether the table's upkeep is owed after the input: a peer's signal sees to its own.
    const bool cura_dovuta = std::visit(
        [&](const auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, client::eventi::CallSignal>) {
            handle_call_signal(chiamate, nucleo, e);
            return false;
          } else if constexpr (std::is_same_v<E, client::eventi::GroupCallSignal>) {
            clear_table_without_call(chiamate);
            handle_group_signal(chiamate, nucleo, e);
            return true;
          } else if constexpr (std::is_same_v<E, client::eventi::GroupCall>) {
            clear_table_without_call(chiamate);
            handle_group_call(chiamate, nucleo, e);
            return true;
          } else if constexpr (std::is_same_v<E, client::eventi::ChiamataAltrove>) {
            clear_table_without_call(chiamate);
            step_one_to_one_call(*chiamate.chiamata, ev::CopiaDaAltroDispositivo{e.peer, e.call_id, e.passo, e.dati});
            return true;
          }
          return false;
        },
        evento);
    if (cura_dovuta) table_upkeep(chiamate);
  }
}

}  // namespace qv::desktop::chiamate
