#pragma once
// The client of the service's HTTP API: the rotation over the service names, the held name
// list, and the two HTTPS transports that trust what the list delegates.
//
// Lock order: the rotation mutex, the name-list mutex and the transports' lock are each held
// only for a copy or a small update, never two at once and never across an exchange.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/esecuzione/notifica.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "qv/esecuzione/segno_del_compito.hpp"
#include "qv/protocol/fiducia/identita.hpp"
#include "qv/trasporto/api/costruttore_di_clienti.hpp"
#include "qv/trasporto/api/errore_api.hpp"
#include "qv/trasporto/api/risposte.hpp"
#include "qv/trasporto/fiducia/fiducia.hpp"
#include "qv/trasporto/giro/rotazione.hpp"
#include "qv/trasporto/nativo/cliente.hpp"

namespace qv::trasporto {

// The pair of transports, the trust they use and their generation.
struct HttpsTransports {
  std::array<std::shared_ptr<ClienteHttp>, 2> clienti;
  Fiducia fiducia;
  std::uint64_t generazione = 0;
};

[[nodiscard]] std::expected<std::shared_ptr<const HttpsTransports>, ErroreApi> new_https_transports(
    const CostruttoreDiClienti& costruttore, Fiducia fiducia, std::uint64_t generazione);

// The guard that stops this device from signing while a re-entry or a clearing is unfinished.
using GuardiaDellaFirma = std::function<std::expected<void, ErroreApi>()>;

// What one attempt through the rotation brought back.
using EsitoDiTrasporto = std::expected<NativeResponse, TransportError>;

enum class EsitoDelRinnovo { Fallito, Invariato, Accolto };
struct RinnovoDellElenco {
  EsitoDelRinnovo esito = EsitoDelRinnovo::Fallito;
  protocol::Accolto accolto{};
};

struct RinnoviDovuti {
  bool pagina_statica = false;
  bool servizio = false;
};

struct ImpostazioniDelClient {
  NameRotation rotazione;
  protocol::RegistroDeiNomi registro;
  std::vector<protocol::RadiceDellElenco> list_signing_keys;
  std::optional<std::string> static_list_address;
  // True for the account's client: attempts on service names carry the held list's version.
  bool announce_list_version = true;
  std::shared_ptr<esecuzione::Orologio> orologio;
  // The real HTTPS client when none is given.
  CostruttoreDiClienti costruttore;
};

class NetClient {
 public:
  [[nodiscard]] static std::expected<std::unique_ptr<NetClient>, ErroreApi> create(ImpostazioniDelClient impostazioni);

  esecuzione::Orologio& orologio() const { return *orologio_; }
  std::string base_url() const;
  NameRotation rotation() const;
  const std::optional<std::string>& static_list_address() const { return static_list_address_; }
  bool announces_list_version() const { return announce_list_version_; }

  // Set once, when the engine exists.
  void set_sign_guard(GuardiaDellaFirma guardia);
  // While set, every request fails with `passaggio_in_corso` before anything is sent.
  void set_passaggio(bool in_corso) { passaggio_ = in_corso; }
  bool passaggio() const { return passaggio_; }
  // The guard, when one is set; passes otherwise.
  [[nodiscard]] std::expected<void, ErroreApi> check_may_sign();

  void record_name_outcome(std::string_view name, NameOutcome outcome);
  // Sends the request to the names that cover its address until one answers.
  [[nodiscard]] boost::asio::awaitable<std::expected<EsitoDiTrasporto, ErroreApi>> request_via_rotation(
      NativeRequest request, int transport_choice, bool skip_sign_guard);
  // The same, a transport failure becoming `rete` with its text.
  [[nodiscard]] boost::asio::awaitable<EsitoApi> request_once_via_rotation(NativeRequest request, int transport_choice,
                                                                           bool skip_sign_guard);

  [[nodiscard]] std::expected<protocol::Accolto, protocol::RifiutoDellElenco> apply_name_list(ByteView bytes);
  [[nodiscard]] boost::asio::awaitable<RinnovoDellElenco> refresh_name_list(std::string address);
  protocol::SaluteDellElenco name_list_status() const;
  // The held list's version, and its signed bytes as received (none for the built-in list).
  std::pair<std::uint64_t, std::optional<Bytes>> held_name_list() const;
  // The version of a signed list that reads and carries valid signatures of the list's roots.
  std::optional<std::uint64_t> signed_list_version(ByteView bytes) const;
  RinnoviDovuti refresh_due() const;
  bool first_name_probe_due(bool enabled) const;
  void set_first_probed_ms(std::uint64_t ms);

  // Written by the refresh task after each fetch.
  void set_service_list_fetched_ms(std::uint64_t ms);
  void set_static_list_fetched_ms(std::uint64_t ms);

  std::shared_ptr<const HttpsTransports> transports() const;
  // Fired at each rebuild of the transports; the session ends on it.
  esecuzione::Notifica& transports_changed() { return transports_changed_; }

  std::atomic<std::uint64_t> transports_generation{0};
  std::atomic<bool> answered_name_dirty{false};
  std::atomic<bool> name_list_dirty{false};
  // A refresh task runs; its start time in Unix milliseconds (0 for never).
  std::atomic<bool> refresh_running{false};
  std::atomic<std::uint64_t> last_refresh_ms{0};

  // Tree sizes that each auditor's signed head has vouched for, by the auditor's key.
  std::mutex attested_mutex;
  std::map<Key32, std::uint64_t> attested_by_auditor;

  // Holds for the whole send of one queued row, which the worker tries again: the request core
  // repeats none of its GETs.
  esecuzione::SegnoDelCompito queued_send_marker;

 private:
  NetClient(ImpostazioniDelClient impostazioni, std::shared_ptr<const HttpsTransports> transports);

  std::shared_ptr<esecuzione::Orologio> orologio_;
  std::vector<protocol::RadiceDellElenco> list_signing_keys_;
  std::optional<std::string> static_list_address_;
  bool announce_list_version_;
  CostruttoreDiClienti costruttore_;
  std::atomic<bool> passaggio_{false};

  mutable std::mutex rotation_mutex_;
  NameRotation rotation_;

  mutable std::mutex name_list_mutex_;
  protocol::RegistroDeiNomi registro_;

  mutable std::shared_mutex transports_mutex_;
  std::shared_ptr<const HttpsTransports> transports_;
  esecuzione::Notifica transports_changed_;

  mutable std::mutex fetched_mutex_;
  std::optional<std::uint64_t> service_list_fetched_ms_;
  std::optional<std::uint64_t> static_list_fetched_ms_;

  std::mutex guard_mutex_;
  GuardiaDellaFirma sign_guard_;
};

}  // namespace qv::trasporto
