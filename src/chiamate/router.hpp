#pragma once
// The two gates through which inputs reach the call cell: the router for inputs in the call's
// own vocabulary (the user's actions, the call window's reports, late answers), and the
// handler of the engine's call events, which checks a peer's payload before it steps the cell.
// Both keep the connection table in step with the call: emptied while there is no call, every
// local description and candidate passed through it, what it held back released.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <vector>

#include "chiamate/cella_della_maglia.hpp"
#include "chiamate/etichette_del_gruppo.hpp"
#include "qv/chiamata/riduttore/eventi.hpp"
#include "qv/client/eventi/eventi.hpp"

namespace qv::desktop {

struct Chiamate;

namespace chiamate {

// What the event handler asks of the core: the conversation facts of a sender, the log.
struct NucleoDelleChiamate {
  struct Conversazione {
    std::optional<std::string> chiave_invio;
    bool gli_ho_scritto = false;
    bool richiesta_aperta = false;
  };
  std::function<std::optional<Conversazione>(std::string_view peer)> conversazione;
  std::function<void(std::string)> log_line;
  // For a group call's announcement: the group's names from its labels (empty when the core
  // cannot say), this account's address, and whether a member's call may ring here (by account).
  std::function<ContestoDelGruppo(std::string_view group_id, const EtichetteDelGruppo& etichette)> contesto_del_gruppo;
  std::function<std::optional<std::string>()> mio_indirizzo;
  std::function<bool(std::string_view group_id, std::string_view account)> squilla_per;
  // The labels each account goes by in the group.
  std::function<EtichetteDelGruppo(std::string_view group_id)> etichette_del_gruppo;
};


// While a group call is under way the input goes to the mesh, or nowhere when the mesh has no
// such input; the window's report that it can show screens goes to both cells.
void instrada_alla_chiamata(Chiamate& chiamate, chiamata::EventoDellaChiamata evento);
// The same for a local candidate of the window, with the "sdp" line its check read from it.
void instrada_candidato_locale(Chiamate& chiamate, chiamata::evento::CandidatoLocale candidato, std::string riga);

// Every event of the batch in order; kinds that are not the calls' are passed over.
void handle_incoming_call_events(Chiamate& chiamate, const NucleoDelleChiamate& nucleo,
                                 std::span<const client::ClientEvent> eventi);

// Empties the connection table when no call is under way: what a call its timers ended left there
// is no later call's.
void clear_table_without_call(Chiamate& chiamate);

// Whether the window may have what the table holds back: the call is active or was answered here.
bool needs_window_gate(Chiamate& chiamate);

// Records the relay-only decision for a connection of the current call, with the gate its caller
// read before deciding; answers the connection's relay-only state after recording, which a
// connection already relay-only leaves only while the gate is open. With no call left, the table
// keeps no way to go direct.
bool record_ice_policy(Chiamate& chiamate, std::uint64_t conn, bool relay_solo, bool cancello);

// Routes again, in the order they were held, the local candidates the table now lets go.
void release_held_candidates(Chiamate& chiamate);

}  // namespace chiamate
}  // namespace qv::desktop
