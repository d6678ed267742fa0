#pragma once
// Who can read a conversation: this account's devices that decrypt it, with what each tells of
// itself and what the service's access log says, and how many devices the peer has and which
// kinds it shows. Building the card refreshes our list, takes switched-off devices out of it
// and records this device's access at the service.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/servizio/posizione_stimata.hpp"

namespace qv::client {

struct Engine;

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

}  // namespace qv::client
