#pragma once
// The desktop behind the call cell's host: what the host reaches of the program (the queue of
// outgoing signals, the call window's channel, the keep-awake thread, the view's emission, the
// log, the core's lookups), filled in at core start, and the host that carries the cell's
// requests out over them. Nothing here blocks the stepping thread: lookups run on threads of
// their own and answer through the cell's weak reference.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chiamate/ambiente.hpp"
#include "chiamate/ambiente_della_maglia.hpp"
#include "nucleo/domande.hpp"

namespace qv::desktop::chiamate {

struct CollegamentiDelDesktop {
  // The calls' time (monotonic since they started) and the wall clock's, which the window reads.
  std::function<std::uint64_t()> ora_unix_ms;
  std::function<std::uint64_t()> ora_di_parete_ms;
  // Unbounded queues: sending never blocks; a closed one drops what it is given.
  std::function<void(SegnaleInUscita)> coda_dei_segnali;
  std::function<void(SegnaleDelGruppoInUscita)> coda_del_gruppo;
  std::function<void(std::vector<chiamata::AzioneMedia>)> canale_della_finestra;
  std::function<void(bool)> tieni_sveglio;
  std::function<void(const chiamata::CallView&)> emetti_vista;
  std::function<void(std::string)> log_line;
  // Blocking: called on a thread of its own. None without a core.
  std::function<std::optional<DispositiviAttivi>()> dispositivi;
  // Blocking: called on a thread of its own. None without an open core or when it cannot say.
  std::function<std::optional<chiamata::RispostaDiAutorizzazione>(const std::string& group_id)> autorizzazione;
  std::function<void()> dimentica_proposta;
  // Blocking, on a thread of its own: sends the peer the ended call's record, which files it in
  // both call logs.
  std::function<void(std::string chiave_invio, protocol::FineChiamata fine)> archivia_chiamata;
  std::function<void()> rinfresca_server_ice;
  // Answers once, on any thread, within `attesa_ms`; none when no servers came.
  std::function<void(std::uint64_t attesa_ms, std::function<void(std::optional<chiamata::ServerIceNoti>)>)>
      server_ice_per_chiamata;
};

struct RiferimentoChiamata;

struct AmbienteDesktop {
  CollegamentiDelDesktop collegamenti;
  Occupato occupato;
  // The one-to-one cell, for the mesh's news that a group call began or ended.
  std::shared_ptr<RiferimentoChiamata> riferimento;
};

// What the device query answers the reducer.
chiamata::AltriDispositivi other_devices_answer(const std::optional<DispositiviAttivi>& dispositivi);

std::unique_ptr<AmbienteDellaChiamata> host_of_the_call(std::shared_ptr<AmbienteDesktop> desktop);
std::unique_ptr<AmbienteDellaMaglia> host_of_the_mesh(std::shared_ptr<AmbienteDesktop> desktop);

}  // namespace qv::desktop::chiamate
