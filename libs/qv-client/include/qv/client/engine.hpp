#pragma once
// The engine's shared state: one per client, shared by the facade, the session and every
// background task.
//
// Lock order. Each member below has its own lock, and no code holds two of them at once: the
// store mutex is taken only for store steps (never across an await or a request), and the
// suspension state, the event ring, the uploads, the runtime handle and the clients lock's
// count are each held only for a read or a small update. A store step may take the clients
// lock's guard before the store mutex, never the reverse.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "qv/client/allegati/caricamenti.hpp"
#include "qv/client/allegati/foto_condivisa.hpp"
#include "qv/client/allegati/media.hpp"
#include "qv/client/allegati/orfani.hpp"
#include "qv/client/blocco_clienti.hpp"
#include "qv/client/chiavi/accesso.hpp"
#include "qv/client/chiavi/catena.hpp"
#include "qv/client/chiavi/elenchi.hpp"
#include "qv/client/chiavi/cambi_chiave.hpp"
#include "qv/client/client_config.hpp"
#include "qv/client/contatti/codice_ricordato.hpp"
#include "qv/client/contatti/dettati.hpp"
#include "qv/client/contatti/miei_dispositivi.hpp"
#include "qv/client/contatti/prontezza.hpp"
#include "qv/client/contatti/rubrica_dopo_il_rientro.hpp"
#include "qv/client/custodito.hpp"
#include "qv/client/diretto/impostazioni.hpp"
#include "qv/client/dispositivi/stato.hpp"
#include "qv/client/eventi/eventi.hpp"
#include "qv/client/facciata/dintorni_del_blocco.hpp"
#include "qv/client/gruppi/membri.hpp"
#include "qv/client/invio/porta.hpp"
#include "qv/client/invio/stato.hpp"
#include "qv/client/ricezione/stato.hpp"
#include "qv/client/sessione.hpp"
#include "qv/client/sessione/guardie.hpp"
#include "qv/client/sessione/stato.hpp"
#include "qv/client/sospensione.hpp"
#include "qv/client/storie/storie.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "qv/store/base/store.hpp"
#include "qv/trasporto/api/net_client.hpp"

namespace qv::client {

struct Engine {
  // Out of line: built inline, it would instantiate every member's construction and destruction
  // in each unit that includes this header.
  Engine(ClientConfig configurazione, std::unique_ptr<BloccoDiFile> lock_file, store::Store aperto,
         std::shared_ptr<esecuzione::Orologio> orologio_condiviso);

  const ClientConfig config;
  ClientsLock clients_lock;
  Custodito<store::Store> store;
  const std::shared_ptr<esecuzione::Orologio> orologio;

  std::unique_ptr<trasporto::NetClient> net;
  std::vector<std::unique_ptr<trasporto::NetClient>> custodians;
  MediaStore media;
  Custodito<std::optional<boost::asio::any_io_executor>> runtime;

  Custodito<StatoSospensione> sospensione;
  EventRing events;
  Custodito<Caricamenti> caricamenti;
  std::atomic<std::uint64_t> recisi_distrutti{0};
  StatoDispositivi dispositivi;

  Custodito<ChiaviDAccessoRifiutate> refused_access_keys;
  Custodito<CopiaDelNostroElenco> own_list_cache;
  Custodito<CancelloDellaCatena> chain_gate;
  // Set by the frame handler at the end of the backlog; the clock samples only while it is set.
  std::atomic<bool> clock_sampling{false};
  // Changed only by exchange: at most one prekey renewal runs.
  std::atomic<bool> prekey_renewal_running{false};
  TurnoDellaCura turno_della_cura;

  // Its own mutex, taken with no other held.
  OfferteDettate offerte_dettate;
  CodiceDettatoRicordato last_dictated_code;
  std::shared_ptr<OwnDevicesSender> own_devices = own_devices_path();
  std::shared_ptr<ConfermaChiaveAccount> conferma_chiavi = key_directory_confirmation();
  std::shared_ptr<ElencoDeiMieiDispositivi> account_devices = verified_account_devices();
  std::shared_ptr<PortaDiInvio> porta_di_invio = sending_path();
  std::shared_ptr<DintorniDelBlocco> dintorni_del_blocco = nothing_around_blocking_yet();
  std::shared_ptr<MembriDeiGruppi> membri_dei_gruppi = no_group_members_yet();
  std::shared_ptr<ServizioStorie> storie = no_stories_yet();
  // Its own mutex, taken with no other held.
  LimitatoreOrfani limitatore_orfani{*orologio};

  std::atomic<bool> session_running{false};
  std::atomic<std::uint64_t> session_generation{0};
  std::shared_ptr<SessionLoop> session_loop;
  StatoDellaSessione sessione;
  GuardieInVolo guardie;
  StatoDellaRicezione ricezione;
  // For the background tasks that must not keep the engine alive.
  std::weak_ptr<Engine> self;
  StatoDellInvio invio;
  StatoFotoCondivisa foto_condivisa;
  // The conversations (address texts) whose shared wallpaper is downloading: one download each.
  Custodito<std::set<std::string>> sfondi_in_download;
  // Its own mutex, taken with no other held.
  Custodito<ImpostazioniDirette> impostazioni_dirette;
};

}  // namespace qv::client
