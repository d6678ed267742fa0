#pragma once
// The work that meeting someone face to face left to do at the service: accepting the other
// person's invite, waiting until they used ours. Kept under "avvicina-pendenti" and worked
// through by one background task until nothing is left.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/contatti.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "qv/protocol/registri/pendente.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;

inline constexpr std::string_view kMetaAvvicinaPendenti = "avvicina-pendenti";
inline constexpr esecuzione::Durata kPausaTraIPassaggi = std::chrono::seconds(600);

// Empty when the key is absent or its value unreadable (which then stays as it is).
[[nodiscard]] std::expected<std::vector<protocol::Pendente>, ClientError> load_pendenti(store::Store& store);
// An empty list deletes the row.
[[nodiscard]] std::expected<void, ClientError> save_pendenti(store::Store& store, const std::vector<protocol::Pendente>& pendenti);

// Clears the contact's verified mark, then tells the interface the approach was given up; on a
// store failure nothing is told.
[[nodiscard]] std::expected<void, ClientError> approach_lapsed(Engine& engine, const protocol::IdentityAddress& address,
                                                 const std::optional<std::string>& nome);

// One pass over the stored list at `now_ms`, each finished entry told to the interface; the
// finished entries are removed from a list read afresh, so entries stored meanwhile stay. True
// when entries remain (or could not be re-read).
[[nodiscard]] boost::asio::awaitable<bool> pending_approaches_pass(Engine& engine, std::uint64_t now_ms);

}  // namespace qv::client
