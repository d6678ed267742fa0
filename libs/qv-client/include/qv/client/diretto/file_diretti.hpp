#pragma once
// Files sent straight between devices. No transfer runs here yet: a peer's signal finds
// nothing to answer it, and the direct fetch asks nothing of anyone. What the peers' devices
// announce, what this device served, and the request that a sender upload what it announced
// stand.

#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/file_diretto.hpp"
#include "qv/store/base/store.hpp"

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

// Which of a peer's devices told us they take our files directly: device id text to the value
// it announced, never 0.
using RecordFileDiretti = std::map<std::string, std::uint8_t>;
inline constexpr std::size_t kMassimoDispositiviDiretti = 32;

// The caller holds the store lock for these three.
[[nodiscard]] std::expected<RecordFileDiretti, ClientError> read_direct_file_record(store::Store& store,
                                                                                    const protocol::IdentityAddress& peer);
// Writes only a change; a 33rd device is not taken.
[[nodiscard]] std::expected<void, ClientError> mark_direct_file_device(store::Store& store,
                                                                       const protocol::IdentityAddress& peer,
                                                                       const Uuid& device, std::uint8_t value);
// In the order of their texts; names that are no device id are passed over.
[[nodiscard]] std::expected<std::vector<Uuid>, ClientError> direct_file_ids_of_peer(store::Store& store,
                                                                                    const protocol::IdentityAddress& peer);

// What this device served, oldest first, so that no peer drains it: an attachment three times
// in three days, thirty serves a day.
struct Servito {
  std::string peer;
  std::string allegato;
  std::uint64_t at_ms = 0;
};
using RegistroServiti = std::deque<Servito>;
inline constexpr std::size_t kMassimoServiti = 4096;

// Records the serve when it is admitted; `now_ms` on a monotonic clock.
bool serve_quota_admit(RegistroServiti& registro, std::string_view peer, std::string_view allegato, std::uint64_t now_ms);

// 32 lower-case hex digits from the system's random source: one exchange's name.
std::string random_hex_id();

inline constexpr std::uint64_t kIntervalloRichiesteDiCaricamento = 30'000;
inline constexpr std::size_t kMassimoRichiesteDiCaricamento = 256;

// An attachment announced before its sender's upload was found missing on the service: its
// sender's devices that serve direct files are asked to upload it now, at most once in 30 s
// per attachment. Nothing waits for the sends; their failures are dropped.
void ask_sender_to_upload(Engine& engine, std::string_view username, std::string_view allegato);

// Whether the blob was uploaded on request for a direct transfer that is over: its marker
// existed and no transfer of it runs. The marker goes whenever it is found.
[[nodiscard]] std::expected<bool, ClientError> direct_file_upload_done(Engine& engine, std::string_view blob_id);

}  // namespace qv::client
