#pragma once
// The handle the desktop keeps for the whole run: the client's own runtime and the shared
// engine. Every facade entry takes it, from the interface's worker threads, never from the
// runtime's own.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "qv/client/client_config.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "qv/trasporto/api/costruttore_di_clienti.hpp"

namespace qv::esecuzione {
class Runtime;
}
namespace qv::store {
struct Identity;
}
namespace qv::trasporto {
struct OpzioniAnteprime;
}

namespace qv::client {

struct Engine;
struct EngineAccess;
class StartupPass;
class SessionLoop;
class SeveredExpiry;
class ScrittoreDiEsportazione;
class ImportoDellArchivio;
std::shared_ptr<StartupPass> start_up_pass();
std::shared_ptr<SeveredExpiry> severed_expiry();

class Client {
 public:
  Client(std::shared_ptr<Engine> engine, std::unique_ptr<esecuzione::Runtime> runtime);
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  esecuzione::Runtime& runtime() const { return *runtime_; }

 private:
  // The library's own units reach the engine through it, tests through their own header.
  friend struct EngineAccess;
  // Declared first so that it outlives the runtime's threads, which may hold it.
  std::shared_ptr<Engine> engine_;
  std::unique_ptr<esecuzione::Runtime> runtime_;
};

// What opening builds on; each has the real one as its default.
struct ClientServices {
  std::shared_ptr<esecuzione::Orologio> orologio = esecuzione::orologio_di_sistema();
  std::shared_ptr<StartupPass> startup_pass = start_up_pass();
  // The session with the service over the system's sockets when none is given.
  std::shared_ptr<SessionLoop> session_loop;
  std::shared_ptr<SeveredExpiry> severed_expiry = ::qv::client::severed_expiry();
  // The HTTPS transports' builder; empty for the real one.
  trasporto::CostruttoreDiClienti https;
  // The link previews' resolver, connector and roots; empty for the system's.
  std::shared_ptr<const trasporto::OpzioniAnteprime> anteprime;
  // The export library's writer; without it the identity backup artefact is refused.
  std::shared_ptr<ScrittoreDiEsportazione> esportazione;
  // The export library's import; without it a history from another device stays unimported.
  std::shared_ptr<ImportoDellArchivio> importo;
};

// Blocking; while another process runs its start-up pass on the same database it waits.
[[nodiscard]] std::expected<Client, ClientError> open_client(ClientConfig config, SecretKey32 store_key,
                                               ClientServices services = {});

// What opening builds on when only the given certificate authorities (DER) may vouch for the
// service's names, over the system's sockets: the test service's. The connections keep the
// system's clock, whatever clock the engine is later given.
[[nodiscard]] ClientServices services_trusting_only(std::vector<Bytes> autorita);

// qv_client_connect.
[[nodiscard]] std::expected<void, ClientError> start_session(Client& client);
// Asks the running session for an answer from the service now: one that does not come within
// 6 s ends the session, so a frozen service is noticed with nothing being sent. No session, or
// a probe already waiting, asks nothing.
void probe_session(Client& client);

[[nodiscard]] std::expected<store::Identity, ClientError> load_own_identity(Client& client);
[[nodiscard]] std::expected<Uuid, ClientError> this_device_id(Client& client);
bool has_own_identity(Client& client);
[[nodiscard]] std::expected<std::optional<std::uint64_t>, ClientError> read_staccato(Client& client);
// An absent row is no failure.
[[nodiscard]] std::expected<void, ClientError> delete_meta_key(Client& client, std::string_view key);
// The time now as the engine reads it, in milliseconds since the epoch.
std::uint64_t now_ms(Client& client);

}  // namespace qv::client
