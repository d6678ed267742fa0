#pragma once
// The ICE servers the service issues for calls, kept with the time their credentials stop
// working: one cache for the whole program, filled by fetches on threads of their own and
// renewed shortly before it expires while a call is under way. The call reducers hear only how
// many URLs there are and until when; the URLs and credentials go only to the call window.
//
// The cache's lock guards the set alone: it is never held across a fetch, a thread start or a
// cell step, so a cell lock is never taken under it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qv/chiamata/riduttore/stato.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"

namespace qv::desktop {
struct Chiamate;
}

namespace qv::desktop::chiamate {

// The set as the service issues it, its credentials valid until `expires_at_s` (Unix seconds).
using protocol::ConfigurazioneIce;

// What the cache reaches of the program, set at core start before any call.
struct LegamiDelDeposito {
  // Blocking, on a fetch thread; none when nothing arrived (no core, core not ready, the
  // request failed).
  std::function<std::optional<ConfigurazioneIce>()> prendi;
  std::function<std::uint64_t()> ora_s;
  // How the renewal and the cap threads wait out their delays.
  std::function<void(esecuzione::Durata)> dormi;
  std::function<void(std::string)> log_line;
  // Tells both call cells that a set arrived; does nothing while the calls are not built.
  std::function<void(chiamata::ServerIceNoti)> annuncia;
  // A one-to-one or a group call is under way; false while the calls are not built.
  std::function<bool()> chiamata_in_corso;
};

struct DepositoServerIce {
  LegamiDelDeposito legami;
  std::mutex lock;
  std::optional<ConfigurazioneIce> server;  // under lock; once set, only ever replaced
  // Incremented by every stored set: a renewal renews only the set it was armed for.
  std::atomic<std::uint64_t> generazione{0};
  // A fetch of a refresh or a renewal is running; a reducer's request neither tests nor sets it.
  std::atomic<bool> in_corso{false};
};

// Fetches now, on this thread: stores and announces what arrives and arms its renewal.
std::optional<ConfigurazioneIce> prendi_server_ice(const std::shared_ptr<DepositoServerIce>& deposito, bool libera_in_corso);

// The same on the thread "morvane-server-ice"; `fatto`, when given, gets the result there.
void avvia_presa_server_ice(const std::shared_ptr<DepositoServerIce>& deposito, bool libera_in_corso,
                            std::function<void(std::optional<ConfigurazioneIce>)> fatto);

// Fetches when no usable set outlives the next five minutes and no refresh is already running.
void rinfresca_server_ice(const std::shared_ptr<DepositoServerIce>& deposito);

// Answers once, never on the caller's thread: at once with a set that outlives the next 30 s,
// else with the fetch it starts or, when that is slower than `tetto_ms`, with none.
void server_ice_per_chiamata(const std::shared_ptr<DepositoServerIce>& deposito, std::uint64_t tetto_ms,
                             std::function<void(std::optional<chiamata::ServerIceNoti>)> risposta);

// A stored set with at least one URL whose credentials outlive `oltre_s`.
std::optional<ConfigurazioneIce> usable_set_after(DepositoServerIce& deposito, std::uint64_t oltre_s);

// The set for one connection of the current call while it is valid at `ora_s`, its URLs those
// the connection's policy allows (TURN only while relays are allowed there).
std::optional<ConfigurazioneIce> server_ice_per_connessione(Chiamate& chiamate, std::uint64_t conn, std::uint64_t ora_s);

// Seconds until a set's renewal: five minutes before it expires, never sooner than a minute.
std::uint64_t renewal_delay_s(std::uint64_t scadenza_s, std::uint64_t ora_s);

}  // namespace qv::desktop::chiamate
