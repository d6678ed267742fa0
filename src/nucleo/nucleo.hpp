#pragma once
// The open core of the desktop program: the client or why it is not ready, and how this PC
// holds the store key.
//
// Lock order: the renewal lock, then the pump's mutex, then the core state's lock (taken
// briefly, never while waiting), then the custody mutexes one at a time. The passphrase
// lock is taken before the core state's lock. The closed hook's mutex is never held with
// the pump's.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <variant>

#include "nucleo/client.hpp"
#include "lib/fatto.hpp"
#include "nucleo/guaio.hpp"
#include "nucleo/percorsi.hpp"
#include "nucleo/pompa.hpp"
#include "nucleo/registro.hpp"
#include "qv/crypto/random.hpp"
#include "qv/esecuzione/custodito.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "sistema/dpapi.hpp"
#include "sistema/riparo.hpp"
#include "sistema/tpm.hpp"

namespace qv::desktop {

// How this PC holds the store key.
enum class Custodia : std::uint8_t { Tpm = 0, TpmDaDpapi = 1, Dpapi = 2, Ignota = 3 };

struct ConfigurazioneNucleo {
  std::string servizio;
  std::string custodi;  // base addresses, separated by commas
  std::string auditor;  // Ed25519 keys in hex, separated by commas
  std::string elenco;   // the roots of the service's name list, as the auditor keys
  std::uint32_t opzione = 0;
};

// What the core is given by the platform: nothing outside `sistema/` knows which
// implementation runs.
struct Piattaforma {
  std::shared_ptr<Tpm> tpm;
  std::shared_ptr<Dpapi> dpapi;
  std::shared_ptr<esecuzione::Orologio> orologio;
  RandomSource* random = &system_random();
  ApriClient apri_client = open_client;
  // The blocking pause of the waits that poll.
  std::function<void(esecuzione::Durata)> dormi = [](esecuzione::Durata d) { std::this_thread::sleep_for(d); };
};

using StatoNucleo = std::variant<std::shared_ptr<Client>, Guaio>;

enum class Striscia : std::uint8_t { Indecisa, Mostrata, Nascosta };

// Work of subsystems that sit beside the custody, reached through these hooks; an empty
// hook is the state before that subsystem exists (nothing set aside, nothing registered).
struct Ganci {
  std::function<void()> forget_invito_messo_da_parte;
  // Every media item served to the webview from the store, with its tokens and opened files.
  std::function<void()> clear_media_registro;
  std::function<Fatto()> webview_housekeeping;
  std::function<void(const std::filesystem::path& cartella, const std::filesystem::path& elenco)> wipe_aperti_folder;
  // Told the number of each step a store-key renewal reaches.
  std::function<void(int passo)> avanzamento_chiave_nuova;
};

struct Tentativi {
  std::uint32_t conto = 0;
  std::optional<esecuzione::Istante> ultimo;
};

class Nucleo {
 public:
  Nucleo(Percorsi percorsi, ConfigurazioneNucleo configurazione, Piattaforma piattaforma);
  ~Nucleo();
  Nucleo(const Nucleo&) = delete;
  Nucleo& operator=(const Nucleo&) = delete;

  const Percorsi percorsi;
  const ConfigurazioneNucleo configurazione;
  const Piattaforma piattaforma;
  Ganci ganci;

  void log(std::string_view messaggio) { registro_.scrivi(messaggio); }

  // The open client, or the error every client command answers while it is not ready.
  [[nodiscard]] std::expected<std::shared_ptr<Client>, Guaio> nucleo_client() const;
  StatoNucleo scambia_stato(StatoNucleo nuovo);
  void imposta_stato(StatoNucleo nuovo) { scambia_stato(std::move(nuovo)); }

  mutable esecuzione::Custodito<Custodia> custodia{Custodia::Ignota};
  // What keeps the key opened in this run from opening elsewhere.
  mutable esecuzione::Custodito<Riparo> riparo{Riparo::Ignoto};
  // The wrong passphrases in a row and the instant of the last one.
  mutable esecuzione::Custodito<Tentativi> tentativi;
  mutable esecuzione::Custodito<Striscia> striscia{Striscia::Indecisa};

  std::mutex passphrase_lock;
  std::mutex renewal_lock;
  std::mutex pompa_mutex;
  Pompa pompa;  // under pompa_mutex
  // Taken after pompa_mutex when both are held.
  std::mutex sweep_hook_mutex;
  std::shared_ptr<const GancioScaduti> sweep_hook;  // under sweep_hook_mutex
  std::mutex closed_hook_mutex;
  std::function<void()> closed_hook;  // under closed_hook_mutex
  const std::shared_ptr<ArchiviInCorso> archivi_in_corso = std::make_shared<ArchiviInCorso>(0);

 private:
  Registro registro_;
  mutable std::shared_mutex stato_mutex_;
  StatoNucleo stato_;
};

}  // namespace qv::desktop
