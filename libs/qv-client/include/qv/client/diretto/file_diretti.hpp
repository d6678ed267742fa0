#pragma once
// Files sent straight between devices. This device carries no direct channel yet, so no
// transfer ever runs here: a peer's signal finds nothing to answer it, and asking the sender's
// device for an attachment asks nothing of anyone.

#include <cstdint>
#include <expected>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/file_diretto.hpp"

namespace qv::client {

struct Engine;

enum class EsitoFileDiretto : std::uint8_t {
  completo = 0,
  // Direct transfers are off on this device: nothing was asked and nothing arrived.
  spento = 1,
};

struct TentativoDiretto {
  // The attachment's size.
  std::uint64_t expected = 0;
  // Bytes that arrived in this attempt.
  std::uint64_t received = 0;
  // Bytes held from a transfer left half done.
  std::uint64_t held_before = 0;
  EsitoFileDiretto outcome = EsitoFileDiretto::spento;

  bool operator==(const TentativoDiretto&) const = default;
};

// Asks the sender of the one-to-one message `riga` for its attachment over a direct channel,
// into the media folder. Never fails: the record tells how far it got.
TentativoDiretto request_direct_file(Engine& engine, std::int64_t riga);
// A transfer left half done that this attempt completed.
bool resumed_transfer_completed(const TentativoDiretto& attempt);

void handle_direct_file_signal(Engine& engine, const protocol::IdentityAddress& sender, const Uuid& sender_device,
                               const protocol::FileDiretto& signal);

// Whether the blob was uploaded on request for a direct transfer that is over: its marker
// existed and no transfer of it runs. The marker goes whenever it is found.
[[nodiscard]] std::expected<bool, ClientError> direct_file_upload_done(Engine& engine, std::string_view blob_id);

}  // namespace qv::client
