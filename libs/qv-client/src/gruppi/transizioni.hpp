#pragma once
// The records of group changes this device committed, one per group and starting epoch, kept
// in the store from before the service is asked to accept the change until everyone got it.
// Work that outlasts one transaction on a record (a claim, a delivery) is done by whoever holds
// the record's 60-second hold. Each operation takes the engine's store mutex for its whole run,
// except `load_transizione`, which runs under its caller's.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/gruppi/transizione.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

using protocol::Transizione;

[[nodiscard]] std::expected<std::string, ClientError> serialize_transizione(const Transizione& t);
[[nodiscard]] std::expected<Transizione, ClientError> parse_transizione(std::string_view text);

// None when there is no record, or one whose `dopo` is not the expected one.
[[nodiscard]] std::expected<std::optional<Transizione>, ClientError> load_transizione(store::Store& store,
                                                                                     std::string_view group_id,
                                                                                     std::uint64_t epoch,
                                                                                     std::string_view dopo);
// False when the stored record is gone or is another transition.
[[nodiscard]] std::expected<bool, ClientError> update_transizione(Engine& engine, const Transizione& t);
[[nodiscard]] std::expected<std::vector<Transizione>, ClientError> load_transizioni_of_group(Engine& engine,
                                                                                           std::string_view group_id);
// The record, now held by this engine; none when it is gone, is another transition, or another
// engine's hold still stands.
[[nodiscard]] std::expected<std::optional<Transizione>, ClientError> take_transizione(
    Engine& engine, std::string_view group_id, std::uint64_t epoch, std::optional<std::string_view> dopo);
// Never fails: a hold left in place lapses on its own.
void release_transizione(Engine& engine, const Transizione& t);
[[nodiscard]] std::expected<void, ClientError> remove_transizione(Engine& engine, const Transizione& t);

// This engine's name in the holds it takes.
const std::string& holder_identity(Engine& engine);
protocol::Presa hold_from(Engine& engine, std::uint64_t now_ms);

}  // namespace qv::client::gruppi
