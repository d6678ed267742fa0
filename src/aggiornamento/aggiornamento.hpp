#pragma once
// The updater as the program uses it. At set-up: make the `AggiornamentoPronto` state, then
// `start_updater`; behind `desktop_aggiornamenti_stato` and `desktop_imposta_aggiornamenti`:
// `updates_status` and `set_updates_enabled`; on the exit event: `install_pending_update`.
// A verified update waits in memory until exit and is installed only then.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "aggiornamento/manifesto.hpp"
#include "lib/fatto.hpp"
#include "lib/nomi_della_cartella.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "qv/protocol/json/value.hpp"

namespace qv::trasporto {
class ClienteHttp;
}

namespace qv::desktop {

class Installatore;

// The user's switch in the data folder: present means updates are off.
inline constexpr std::string_view kFileSpento = kAggiornamentiSpenti.nome;

struct AggiornamentoVerificato {
  Aggiornamento aggiornamento;
  Bytes installatore;
};

// The managed state: the switch file and the one slot for a verified update, locked only to
// take, drop or store it.
class AggiornamentoPronto {
 public:
  explicit AggiornamentoPronto(std::filesystem::path file) : file_spento(std::move(file)) {}
  static std::shared_ptr<AggiornamentoPronto> for_data_folder(const std::filesystem::path& cartella) {
    return std::make_shared<AggiornamentoPronto>(cartella / kFileSpento);
  }

  const std::filesystem::path file_spento;

  void store(AggiornamentoVerificato verificato);
  std::optional<AggiornamentoVerificato> take();
  void drop();

 private:
  std::mutex mutex_;
  std::optional<AggiornamentoVerificato> in_attesa_;
};

// What the program hands the updater; copied into its background task.
struct ServiziAggiornamenti {
  // The "updater" entry of the plugin settings; none when the configuration has none.
  std::optional<protocol::json::Value> impostazioni;
  // The maker's web host: manifest and downloads must lie under "https://" host "/".
  std::string host;
  // The shell's asynchronous runtime, where the background task runs.
  boost::asio::any_io_executor executor;
  std::shared_ptr<esecuzione::Orologio> orologio;
  // HTTPS to the maker's site (the web-PKI trust of the system).
  std::shared_ptr<trasporto::ClienteHttp> http;
  std::shared_ptr<Installatore> installatore;
  // The application log.
  std::function<void(std::string_view)> registra;
};

// Checks the settings; on failure logs "aggiornamenti spenti: {}" and starts nothing, else
// starts the background task, which checks two minutes from now and then every six hours
// until it holds a verified update.
void start_updater(const ServiziAggiornamenti& servizi, std::shared_ptr<AggiornamentoPronto> pronto);

struct StatoAggiornamenti {
  // The switch file is absent.
  bool acceso = false;
  // The settings pass the check.
  bool disponibili = false;
  bool operator==(const StatoAggiornamenti&) const = default;
};
StatoAggiornamenti updates_status(const ServiziAggiornamenti& servizi, const AggiornamentoPronto& pronto);

// Off drops a waiting update and writes the switch file; on deletes it. Failure:
// "aggiornamenti: {}" with the system's text.
[[nodiscard]] Fatto set_updates_enabled(AggiornamentoPronto& pronto, bool acceso);

// On the exit event, once: installs the waiting update unless updates were switched off or the
// system shuts down. Failures go to standard error, "morvane: l'aggiornamento non si
// installa: {}". A null `pronto` is a state never made: nothing happens.
void install_pending_update(const ServiziAggiornamenti& servizi, AggiornamentoPronto* pronto);

}  // namespace qv::desktop
