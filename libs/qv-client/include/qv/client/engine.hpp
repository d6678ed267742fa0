#pragma once
// The engine: what every area shares, one per client, shared by the facade, the session and
// every background task. Each area's own state is built where the client opens and named here
// only by reference, so that this header includes no area.
//
// Lock order. Each lock below has its own mutex, and no code holds two of them at once: the
// store mutex is taken only for store steps (never across an await or a request), and the
// suspension state, the event ring, the uploads, the runtime handle and the clients lock's
// count are each held only for a read or a small update. A store step may take the clients
// lock's guard before the store mutex, never the reverse. The areas' own mutexes are each
// taken with no other held, but for two taken under the store mutex: the keys area's copy of
// our own device list, which a seal's side data reads, and the sending area's rows in flight
// and kept copies (each rule stands beside it, in the area's state), and one taken under the
// registry of the exchanges being served: the direct-delivery lock (diretto/in_servizio.hpp).
// The store's damage hook, once in a run, takes the event ring's and the session sender's under
// the store mutex: both are only ever held for a push.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "qv/client/blocco_clienti.hpp"
#include "qv/client/client_config.hpp"
#include "qv/esecuzione/custodito.hpp"
#include "qv/client/eventi/eventi.hpp"
#include "qv/client/media.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "qv/store/base/store.hpp"
#include "qv/store/messaggi/arrivi_da_annunciare.hpp"
#include "qv/trasporto/api/net_client.hpp"

namespace qv::client {

// The areas' states and ports, each declared by its area.
struct ImpostazioniDirette;
struct LineaDellaSessione;
struct RegistroInServizio;
struct StatoDiretto;
struct StatisticheFileDiretti;
struct UltimeOfferte;
struct VisteDirette;
struct SlotDelleAnteprime;
struct StatoDeiGruppi;
struct StatoSospensione;
class Allegati;
class Chiavi;
class CaricamentoSuRichiesta;
class ConfermaChiaveAccount;
class Contatti;
class Dispositivi;
class DintorniDelBlocco;
class ElencoDeiMieiDispositivi;
class ElenchiVerificati;
class Invio;
class MembriDeiGruppi;
class OwnDevicesSender;
class PortaDiInvio;
class ProfiloAiContatti;
class RicezioneDiretta;
class AttesaDelServizio;
class Ricezione;
class ServizioStorie;
class Sessione;
class Storie;

struct Engine {
  // Out of line, where the client opens: it builds every area's state.
  Engine(ClientConfig configurazione, std::unique_ptr<BloccoDiFile> lock_file, store::Store aperto,
         std::shared_ptr<esecuzione::Orologio> orologio_condiviso);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const ClientConfig config;
  ClientsLock clients_lock;
  esecuzione::Custodito<store::Store> store;
  const std::shared_ptr<esecuzione::Orologio> orologio;

  std::unique_ptr<trasporto::NetClient> net;
  std::vector<std::unique_ptr<trasporto::NetClient>> custodians;
  MediaStore media;
  esecuzione::Custodito<std::optional<boost::asio::any_io_executor>> runtime;
  EventRing events;
  // The marks of messages whose events were queued, dropped by the next commit that stores a
  // received message or at the close rather than by a commit of their own: every commit moves
  // the store's version, to which the session a delivery keeps in memory is bound.
  esecuzione::Custodito<std::vector<store::ArrivoDaAnnunciare>> annunciati;

  std::atomic<bool> session_running{false};
  std::atomic<std::uint64_t> session_generation{0};
  // For the background tasks that must not keep the engine alive.
  std::weak_ptr<Engine> self;

 private:
  struct Aree;
  // Declared before the references below, which point into it; gone before the core above.
  std::unique_ptr<Aree, void (*)(Aree*)> aree_;

 public:
  esecuzione::Custodito<StatoSospensione>& sospensione;
  Allegati& allegati;
  Contatti& contatti;
  Dispositivi& dispositivi;

  Chiavi& chiavi;
  // Set by the frame handler at the end of the backlog; the clock samples only while it is set.
  std::atomic<bool> clock_sampling{false};

  // The ports that areas below reach through; each has the real one once the client opens.
  std::shared_ptr<OwnDevicesSender> own_devices;
  std::shared_ptr<ConfermaChiaveAccount> conferma_chiavi;
  std::shared_ptr<ElencoDeiMieiDispositivi> account_devices;
  std::shared_ptr<ElenchiVerificati> elenchi_verificati;
  std::shared_ptr<PortaDiInvio> porta_di_invio;
  std::shared_ptr<DintorniDelBlocco> dintorni_del_blocco;
  std::shared_ptr<MembriDeiGruppi> membri_dei_gruppi;
  std::shared_ptr<ServizioStorie> servizio_storie;
  std::shared_ptr<ProfiloAiContatti> profilo_ai_contatti;
  std::shared_ptr<CaricamentoSuRichiesta> caricamento_su_richiesta;
  std::shared_ptr<RicezioneDiretta> ricezione_diretta;
  std::shared_ptr<AttesaDelServizio> attesa_del_servizio;
  Storie& storie;

  // What the running session shares with the areas below it.
  LineaDellaSessione& linea;
  Sessione& sessione;
  Ricezione& ricezione;
  Invio& invio;
  esecuzione::Custodito<ImpostazioniDirette>& impostazioni_dirette;
  esecuzione::Custodito<StatoDiretto>& diretto;
  // When each peer's direct-file offer last passed, and the exchanges this device serves now,
  // shared with their serving threads.
  const std::shared_ptr<UltimeOfferte> ultime_offerte;
  const std::shared_ptr<RegistroInServizio> in_servizio;
  esecuzione::Custodito<StatisticheFileDiretti>& statistiche_dirette;
  VisteDirette& viste_dirette;
  StatoDeiGruppi& gruppi;
  SlotDelleAnteprime& anteprime;
};

// Every area tells the interface through the ring; the desktop's pump empties it.
inline void push_event(Engine& engine, ClientEvent event) { engine.events.push(std::move(event)); }
inline std::vector<ClientEvent> drain_events(Engine& engine) { return engine.events.drain(); }
inline void wait_for_events(Engine& engine, std::chrono::nanoseconds quanto, const std::atomic<bool>& fermo) {
  engine.events.wait_for_event(quanto, fermo);
}
inline void wake_event_waiters(Engine& engine) { engine.events.wake(); }

}  // namespace qv::client
