#pragma once
// A label's history from the transparency log, taken only when every entry is proven in the
// served tree, the tree extends the checkpoint and enough auditors attest it; and the
// checkpoint itself, which only moves forward, by compare-and-set.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/fiducia/kt_risposte.hpp"
#include "qv/store/base/store.hpp"
#include "qv/trasporto/trasparenza/bundle.hpp"

namespace qv::client {

struct Engine;

using trasporto::CheckpointKt;
using VociDelRegistro = std::vector<std::pair<std::uint64_t, protocol::LogEntry>>;

struct StoriaVerificata {
  VociDelRegistro entries;
  std::vector<protocol::AttoCatena> atti;
};

using StoriaServita = std::expected<protocol::KtHistoryResponse, ClientError>;

inline constexpr unsigned kTentativiDelCheckpoint = 3;

// 0 without auditors; else the setting clamped to 1..V, or more than half of them.
std::uint64_t auditor_quorum(const Engine& engine);

[[nodiscard]] std::expected<Digest32, ClientError> parse_kt_root_hex(std::string_view text);

[[nodiscard]] boost::asio::awaitable<std::expected<StoriaVerificata, ClientError>> verify_history_with_proofs(
    Engine& engine, StoriaServita fetched, protocol::KtLabel expected);
[[nodiscard]] boost::asio::awaitable<std::expected<VociDelRegistro, ClientError>> verified_entries_with_proofs(
    Engine& engine, StoriaServita fetched, protocol::KtLabel expected);
// Only for a service that never served proofs; nothing is checked but the label.
[[nodiscard]] std::expected<VociDelRegistro, ClientError> accept_history_without_proofs(const protocol::KtHistoryResponse& history,
                                                                          const protocol::KtLabel& expected,
                                                                          bool proofs_seen_before);
[[nodiscard]] boost::asio::awaitable<std::expected<VociDelRegistro, ClientError>> verify_peer_kt_history(
    Engine& engine, StoriaServita fetched, protocol::KtLabel expected);

// The stored checkpoint the served one was checked against; none before the first.
[[nodiscard]] boost::asio::awaitable<std::expected<std::optional<CheckpointKt>, ClientError>> verify_log_entry(
    Engine& engine, std::optional<CheckpointKt> base, CheckpointKt served);
// The caller holds the store mutex. False when the stored checkpoint is no longer the base.
[[nodiscard]] std::expected<bool, ClientError> advance_checkpoint(store::Store& store, const std::optional<CheckpointKt>& base,
                                                    const CheckpointKt& next);
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> verify_and_advance_checkpoint(
    Engine& engine, std::optional<CheckpointKt> base, CheckpointKt served);

[[nodiscard]] std::expected<std::optional<CheckpointKt>, ClientError> stored_checkpoint(store::Store& store);

// A peer's key bundles by username, checked against the stored checkpoint, which the served
// tree then advances. Without auditors `kt_no_auditor` is queued, and `kt_first_sighting`
// when no checkpoint anchored the tree; neither stops the fetch.
[[nodiscard]] boost::asio::awaitable<std::expected<trasporto::VerifiedKeyBundles, ClientError>>
fetch_checked_key_bundles(Engine& engine, std::string username, std::optional<protocol::SignedDeviceList> last_seen);

}  // namespace qv::client
