#pragma once
// This account's access key on the service: its digest (and the key itself when anyone may
// send sealed) published under a growing epoch, and the upkeep that follows each backlog.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "qv/client/chiavi/ambito.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/esecuzione/notifica.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"

namespace qv::client {

struct Engine;

// Upkeep passes run one at a time: a later one waits for the earlier one to end.
class TurnoDellaCura {
 public:
  TurnoDellaCura() { turno_.notifica(); }
  [[nodiscard]] boost::asio::awaitable<void> prendi() { return turno_.attendi(); }
  void rilascia() { turno_.notifica(); }

 private:
  esecuzione::Notifica turno_;
};

// Releases the upkeep turn on every way out of the pass.
struct TurnoPreso {
  TurnoDellaCura& turno;
  ~TurnoPreso() { turno.rilascia(); }
};

// The access key's upkeep: the due publication, or the one-time one when no other device of the
// account is about.
[[nodiscard]] boost::asio::awaitable<void> access_key_upkeep(Engine& engine);

protocol::AccessPublication sign_access_publication(const protocol::IdentityAddress& address, std::string digest,
                                                    std::optional<std::string> key, std::uint64_t epoch,
                                                    const SecretKey32& signing_key);

// The counter in force that a conflict answer names after "contatore in vigore:".
std::optional<std::uint64_t> parse_current_counter(std::string_view text);

// One publication, retried once with the service's counter after a 409; the outcome is kept
// in "access_da_pubblicare".
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> publish_access_key(
    Engine& engine, Ambito ambito = Ambito::Altro);

}  // namespace qv::client
