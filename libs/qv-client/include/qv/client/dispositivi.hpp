#pragma once
// Devices as the rest of the engine meets them: this PC joining an account and leaving it, the
// guard on signing while a re-entry is pending, the resumption of a pending re-entry, the check
// that this device is still listed, the siblings and what each tells of itself, who can read a
// conversation, and our display name told after it changed. The other headers of the area sit
// beside its sources.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/chiavi.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/client/scrittore_di_esportazione.hpp"
#include "qv/protocol/servizio/posizione_stimata.hpp"
#include "qv/store/base/sqlite.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;

// What the area keeps of one engine in memory: the link preparations of a new device, the
// count of re-entries running, the account's verified lists and the export writer. Only the
// area's own sources reach it, through `stato_di`, which their private header defines.
class Dispositivi {
 public:
  Dispositivi();
  ~Dispositivi();
  Dispositivi(const Dispositivi&) = delete;
  Dispositivi& operator=(const Dispositivi&) = delete;

  // The export library's writer, which the identity backup artefact goes through.
  void use_export_writer(std::shared_ptr<ScrittoreDiEsportazione> writer);
  // Also the account archives' writer.
  std::shared_ptr<ScrittoreDiEsportazione> export_writer() const;

 private:
  struct Stato;
  friend Stato& stato_di(Dispositivi& dispositivi);
  std::unique_ptr<Stato> stato_;
};

// This PC joining an existing account as one more of its devices (the new device's side), and
// removing the account from this PC.

// The link code text to show; refused when this store already has an identity.
[[nodiscard]] std::expected<std::string, ClientError> prepara_collegamento(Engine& engine, std::uint64_t now_ms);
// The account address as text once linked; none while no envelope has arrived.
[[nodiscard]] boost::asio::awaitable<std::expected<std::optional<std::string>, ClientError>> ritira_collegamento(
    Engine& engine, std::uint64_t now_ms);
// Wipes the store and the media folder; refused while this device holds the account key and
// nothing verified shows that another device still holds it.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> dimentica_questo_dispositivo(Engine& engine);

// The guard that keeps this device from signing in the account's name while a re-entry is
// pending or running, or while the data of a failed one wait to be wiped. The re-entry's own
// work is told apart by the scope it passes down, never by where it runs.

inline constexpr std::string_view kDaSvuotareNonFirma =
    "svuotamento non ancora riuscito: questo dispositivo ha ancora i dati di un rientro non riuscito, e non firma "
    "niente finche' non si svuota";

// Takes the store mutex for its reads.
[[nodiscard]] std::expected<void, ClientError> check_may_sign(Engine& engine, Ambito ambito = Ambito::Altro);

// Re-entry into the account under a fresh identity.

// The connect step's first phase: finishes or cleans up a pending re-entry.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> resume_pending_rientro(Engine& engine);
// At open, with the store mutex held: the service's waiting answer goes when it no longer
// reads or its time has come; a failure to read or delete it is left for the next open.
void drop_stale_rientro_in_attesa(store::Store& store, std::uint64_t now_ms);

// Run by the session loop on `dispositivo_revocato` and on the refusal "revocato". True when
// this device detached itself; never fails to its caller.
[[nodiscard]] boost::asio::awaitable<bool> check_still_listed(Engine& engine);

// The upkeep of our own devices that every session starts: the switched-off links taken out of
// our list by the device that holds the account key, this device's description told to the
// siblings, the display name announced and the relay setting told. Each step runs whatever
// happened to the one before; failures are only logged.
[[nodiscard]] boost::asio::awaitable<void> own_devices_upkeep(Engine& engine);

// This device among the account's others, its siblings.

// Fetches and verifies our signed list, drops the siblings no longer active and tells the
// siblings this device's description when it or the set of siblings changed since last told.
// Never called with the store mutex held.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> sync_own_devices(Engine& engine);
// The kinds a profile for a contact carries; none when there is nothing to show. The caller
// holds the store mutex.
[[nodiscard]] store::Result<std::optional<std::vector<std::string>>> device_kinds_for_contacts(store::Store& store);

// Who can read a conversation: this account's devices that decrypt it, with what each tells of
// itself and what the service's access log says, and how many devices the peer has and which
// kinds it shows. Building the card refreshes our list, takes switched-off devices out of it
// and records this device's access at the service.

struct ReaderEntry {
  std::string id;
  std::string nome;
  std::optional<std::string> tipo;
  std::optional<std::string> modello;
  bool questo = false;
  bool titolare = false;
  std::uint64_t aggiunto_ms = 0;
  std::optional<std::uint64_t> ultimo_accesso_ms;
  bool in_linea = false;
  std::optional<protocol::PosizioneStimata> posizione;

  bool operator==(const ReaderEntry&) const = default;
};

struct PeerSide {
  std::uint32_t attivi = 0;
  std::vector<std::string> tipi;

  bool operator==(const PeerSide&) const = default;
};

struct ReadersCard {
  // This device first, then the holders of the account key, then by time of entry.
  std::vector<ReaderEntry> miei;
  // None without a peer, for our own account, or for someone who is not a contact.
  std::optional<PeerSide> suoi;
  bool posso_disattivare = false;
  bool mostro_i_tipi = false;
  // Some of the card comes from the store only: a request to the service failed.
  bool senza_rete = false;
};

[[nodiscard]] boost::asio::awaitable<std::expected<ReadersCard, ClientError>> build_readers_card(
    Engine& engine, std::optional<std::string> peer);

// Telling our display name after it changed: the contacts we have written to while the store
// marks a version as still due, and the siblings that were not yet told the current version.

inline constexpr std::string_view kNomeDaAnnunciare = "nome_da_annunciare_v1";

// Starts it on the client's runtime and returns at once; nothing when the runtime is gone.
void name_announcement_task(Engine& engine);

}  // namespace qv::client
