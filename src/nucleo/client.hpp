#pragma once
// What the core asks of the client engine, and how it opens one.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nucleo/guaio.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"

namespace qv::client {
class Client;
class ClientError;
}  // namespace qv::client

namespace qv::desktop {

struct ConfigurazioneClient {
  SecretKey32 chiave_del_magazzino;
  std::string servizio;
  std::vector<std::string> custodi;
  std::vector<Key32> chiavi_auditor;
  std::filesystem::path database;
  std::filesystem::path media;
  std::filesystem::path tmp;
  std::optional<std::uint32_t> opzione;
  std::uint32_t limite_piccolo = 100;
  std::uint32_t limite_grande = 0x40000;
};

// A group as the request check reads it: whether its record names who invited the user.
struct GruppoInElenco {
  std::string group_id;
  bool richiesta = false;
};

// A group message as the lookup by uid reads it.
struct MessaggioDiGruppo {
  std::int64_t id = 0;  // the row
  std::string uid;
  std::uint64_t at_ms = 0;
  bool operator==(const MessaggioDiGruppo&) const = default;
};

// Strictly older than this, in the order time descending then row descending.
struct CursoreDiGruppo {
  std::uint64_t at_ms = 0;
  std::int64_t id = 0;
};

class Client {
 public:
  virtual ~Client() = default;
  // When the account detached this device, in milliseconds since the epoch.
  [[nodiscard]] virtual std::expected<std::optional<std::uint64_t>, Guaio> read_staccato() = 0;
  [[nodiscard]] virtual std::expected<std::uint64_t, Guaio> discrezione_new_code_epoch() = 0;
  // Whether the chat with the peer (an address text) is hidden or locked.
  [[nodiscard]] virtual std::expected<bool, Guaio> chat_hidden_or_locked(std::string_view peer) = 0;
  // The engine's whole group list, in its order.
  [[nodiscard]] virtual std::expected<std::vector<GruppoInElenco>, Guaio> groups_in_richiesta() = 0;
  // At most `limite` messages older than the cursor (the newest without one), oldest first.
  [[nodiscard]] virtual std::expected<std::vector<MessaggioDiGruppo>, Guaio> group_messages_page(
      std::string_view group_id, std::optional<CursoreDiGruppo> cursore, std::uint32_t limite) = 0;
  // The engine behind it, for the commands; null for a client that has none.
  virtual qv::client::Client* motore() { return nullptr; }
};

using ApriClient = std::function<std::expected<std::shared_ptr<Client>, Guaio>(ConfigurazioneClient)>;

// Opens the engine on the configured database with the store key, trusting the system's
// certificate authorities.
[[nodiscard]] std::expected<std::shared_ptr<Client>, Guaio> open_client(ConfigurazioneClient configurazione);
// The same, trusting only the given certificate authority (DER) for the service's names:
// the test service's.
ApriClient engine_opener_trusting(Bytes autorita_di_prova);

}  // namespace qv::desktop
