#pragma once
// Files sent straight between devices: the saver's fetch of the pieces it lacks, offered to the
// sender's devices and answered by one of them; what the peers' devices announce, what this
// device served, and the request that a sender upload what it announced.

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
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

// How far a direct fetch of an attachment's missing pieces got. Its outcome is the reason it
// stopped: 18 when every piece is here or the transfer ran to its end, the codes below when it
// never began, or the transfer's own stop reason.
struct DirectFetchReport {
  std::uint64_t total_pieces = 0;
  // Already in the local copy and opening.
  std::uint64_t present_pieces = 0;
  // Arrived, opened and written.
  std::uint64_t received_pieces = 0;
  // Arrived whole and did not open.
  std::uint64_t refused_pieces = 0;
  std::uint8_t outcome = 18;

  bool operator==(const DirectFetchReport&) const = default;
};

namespace esito_diretto {
inline constexpr std::uint8_t kScaduto = 0;
inline constexpr std::uint8_t kSoloServizio = 1;
inline constexpr std::uint8_t kNonContatto = 2;
inline constexpr std::uint8_t kInPausa = 3;
inline constexpr std::uint8_t kPiccolo = 5;
inline constexpr std::uint8_t kNessunDispositivo = 7;
inline constexpr std::uint8_t kNienteDaFare = 8;
inline constexpr std::uint8_t kSenzaCartella = 9;
inline constexpr std::uint8_t kNessunaStrada = 11;
inline constexpr std::uint8_t kNessunaRisposta = 12;
inline constexpr std::uint8_t kNonAperto = 13;
inline constexpr std::uint8_t kInterrotto = 14;
inline constexpr std::uint8_t kConnessione = 15;
inline constexpr std::uint8_t kSpento = 16;
inline constexpr std::uint8_t kFuoriTempo = 17;
inline constexpr std::uint8_t kFinito = 18;
}  // namespace esito_diretto

// A direct fetch of this run, for the window to show: how many of the attachment's pieces are
// here, and once it ended, its outcome.
struct ScaricamentoDiretto {
  std::string allegato;
  std::uint64_t total_pieces = 0;
  std::uint64_t pieces_here = 0;
  std::optional<std::uint8_t> outcome;
  bool operator==(const ScaricamentoDiretto&) const = default;
};
// The ended fetches kept for the window, newest last.
inline constexpr std::size_t kScaricamentiRicordati = 16;

// Attachments of at most this size always come from the service.
inline constexpr std::uint64_t kMinimoPerIlDiretto = 1'048'576;

// What the facade knows that the fetch asks of it: whether the account lets direct traffic
// run, and whether a peer is a live contact.
struct DallaFacciata {
  bool diretto_ammesso = false;
  std::function<bool(std::string_view peer)> contatto_vivo;
};

// Fetches the pieces of the attachment of the received one-to-one message `riga` that its local
// copy lacks, straight from one of the sender's devices that serve direct files, into the media
// folder. Blocking, for a worker of the client; never fails: the report tells how far it got.
DirectFetchReport fetch_pieces_directly(Engine& engine, std::int64_t riga, const DallaFacciata& facciata);
// The latest fetch of the attachment `allegato` in this run, under way or ended; none before one began.
std::optional<ScaricamentoDiretto> direct_fetch_of(Engine& engine, std::string_view allegato);
// The client closes: the fetches and serves under way end now, not at their peer's silence.
void stop_direct_transfers(Engine& engine);
// The fetch brought pieces and left the local copy whole.
bool direct_fetch_completed(const DirectFetchReport& report);

// An offer waiting for its answer: one of the devices it went to answers once.
struct OffertaInAttesa {
  protocol::IdentityAddress peer;
  std::vector<Uuid> dispositivi;
  std::mutex mutex;
  std::condition_variable arrivata;
  std::optional<protocol::FileDiretto> risposta;
};

// An answer to one of our offers, from a device of the peer it went to, wakes the fetch that
// waits on it; any other is dropped. An answer names no attachment: its session ties it to one.
void deliver_direct_file_answer(Engine& engine, const protocol::IdentityAddress& sender, const Uuid& sender_device,
                                const protocol::FileDiretto& answer);
void on_file_diretto_signal(Engine& engine, const protocol::IdentityAddress& sender, const Uuid& sender_device,
                            const protocol::FileDiretto& signal);

// How the direct fetches of this engine went, counted as they happen.
struct StatisticheFileDiretti {
  std::uint64_t tentativi = 0;
  std::uint64_t offerte_mandate = 0;
  // Offers that reached a device and named a server-reflexive candidate.
  std::uint64_t offerte_con_riflesso = 0;
  std::uint64_t pezzi_ricevuti = 0;
  std::uint64_t pezzi_rifiutati = 0;
  std::uint64_t richieste_di_caricamento = 0;
  bool operator==(const StatisticheFileDiretti&) const = default;
};
StatisticheFileDiretti direct_file_statistics(Engine& engine);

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

}  // namespace qv::client
