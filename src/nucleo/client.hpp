#pragma once
// What the core asks of the client engine, and how it opens one.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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

class Client {
 public:
  virtual ~Client() = default;
  // When the account detached this device, in milliseconds since the epoch.
  [[nodiscard]] virtual std::expected<std::optional<std::uint64_t>, Guaio> read_staccato() = 0;
  [[nodiscard]] virtual std::expected<std::uint64_t, Guaio> discrezione_new_code_epoch() = 0;
  // The engine behind it, for the commands; null for a client that has none.
  virtual qv::client::Client* motore() { return nullptr; }
};

// The error object of a client error: its text, its parameters and its code.
Guaio guaio_of(const qv::client::ClientError& errore);

using ApriClient = std::function<std::expected<std::shared_ptr<Client>, Guaio>(ConfigurazioneClient)>;

// Opens the engine on the configured database with the store key, trusting the system's
// certificate authorities.
[[nodiscard]] std::expected<std::shared_ptr<Client>, Guaio> open_client(ConfigurazioneClient configurazione);
// The same, trusting only the given certificate authority (DER) for the service's names:
// the test service's.
ApriClient engine_opener_trusting(Bytes autorita_di_prova);

}  // namespace qv::desktop
