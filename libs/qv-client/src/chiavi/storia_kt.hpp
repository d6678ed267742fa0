#pragma once
// A label's history from the transparency log, taken only when every entry is proven in the
// served tree, the tree extends the checkpoint and enough auditors attest it; and the
// checkpoint itself, which only moves forward, by compare-and-set.

#include <expected>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "qv/client/chiavi.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

inline constexpr unsigned kTentativiDelCheckpoint = 3;

[[nodiscard]] boost::asio::awaitable<std::expected<VociDelRegistro, ClientError>> verified_entries_with_proofs(
    Engine& engine, StoriaServita fetched, protocol::KtLabel expected);
// Only for a service that never served proofs; nothing is checked but the label.
[[nodiscard]] std::expected<VociDelRegistro, ClientError> accept_history_without_proofs(const protocol::KtHistoryResponse& history,
                                                                          const protocol::KtLabel& expected,
                                                                          bool proofs_seen_before);

// The stored checkpoint the served one was checked against; none before the first.
[[nodiscard]] boost::asio::awaitable<std::expected<std::optional<CheckpointKt>, ClientError>> verify_log_entry(
    Engine& engine, std::optional<CheckpointKt> base, CheckpointKt served);
// The caller holds the store mutex. False when the stored checkpoint is no longer the base.
[[nodiscard]] std::expected<bool, ClientError> advance_checkpoint(store::Store& store, const std::optional<CheckpointKt>& base,
                                                    const CheckpointKt& next);
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> verify_and_advance_checkpoint(
    Engine& engine, std::optional<CheckpointKt> base, CheckpointKt served);

}  // namespace qv::client
