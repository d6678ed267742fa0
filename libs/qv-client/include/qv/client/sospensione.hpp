#pragma once
// The suspended-account guard: while the service says the account is suspended, guarded
// entries refuse at once and a session may start at most once per interval. A device that
// another phone superseded stops reconnecting until the client is opened again.

#include <cstdint>
#include <expected>
#include <optional>

#include "qv/client/errore/client_error.hpp"

namespace qv::client {

struct StatoSospensione {
  static constexpr std::uint64_t kIntervallo = 300'000;

  bool sospeso = false;
  // In memory only.
  bool superato = false;
  // When the last attempt was let through, or the suspension noticed (Unix ms).
  std::optional<std::uint64_t> ultimo_tentativo;
  std::uint64_t intervallo_ms = kIntervallo;
};

// The meta entry that keeps the flag across restarts: one byte, 1 while suspended.
inline constexpr std::string_view kMetaAccountSospeso = "account_sospeso";

struct Engine;

[[nodiscard]] std::expected<void, ClientError> suspension_guard(Engine& engine);
// True when not suspended, or when the interval since the last attempt has passed (which
// then becomes now).
bool connect_allowed(Engine& engine);
bool is_superseded(Engine& engine);
// After a successful authentication.
void clear_suspension(Engine& engine);
// A session's end or the service's error frame; only the two codes of this guard count.
void note_session_error(Engine& engine, const ClientError& e);

}  // namespace qv::client
