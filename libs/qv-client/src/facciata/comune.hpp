#pragma once
// What the facade's entries share: a store step's result handed to the interface with its
// store error mapped, and the time now as the entries read it.

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "annotatore.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/messaggi/testi.hpp"
#include "qv/regole/testo/testo_visibile.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client::facciata {

template <class T>
[[nodiscard]] std::expected<T, ClientError> mappato(store::Result<T> result) {
  // GCC 12 at -O2 reports the value moved out of the store's result as unset, on the error path.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  return client_result(std::move(result));
#pragma GCC diagnostic pop
}

// A peer's username in the one form the engine takes it.
[[nodiscard]] inline std::expected<std::string, ClientError> nome_normalizzato(std::string_view peer) {
  auto username = protocol::normalize_username(peer);
  if (!username) return std::unexpected(client_error_from_protocol(username.error()));
  return std::move(*username);
}

// The same, once every text the entry takes from outside beside it is UTF-8.
[[nodiscard]] inline std::expected<std::string, ClientError> nome_normalizzato(
    std::string_view peer, std::initializer_list<std::string_view> testi) {
  for (const auto testo : testi) {
    if (auto readable = check_utf8(testo); !readable) return std::unexpected(readable.error());
  }
  return nome_normalizzato(peer);
}

// A group id, kept as given, once every outside text beside it is UTF-8.
[[nodiscard]] inline std::expected<std::string, ClientError> gruppo_con_testi(
    std::string_view group_id, std::initializer_list<std::string_view> testi) {
  for (const auto testo : testi) {
    if (auto readable = check_utf8(testo); !readable) return std::unexpected(readable.error());
  }
  return std::string(group_id);
}

// The name an invite of ours shows: cleaned and bounded as the profile's name is; empty when
// nothing visible is left, for the caller to take the profile's. A name that is not UTF-8 is
// refused.
[[nodiscard]] inline std::expected<std::string, ClientError> nome_dell_invito(std::string_view name) {
  if (auto readable = check_utf8(name); !readable) return std::unexpected(readable.error());
  return regole::clean_visible_text(name).value_or("");
}

// Milliseconds since 1970 from the engine's clock; 0 before it.
inline std::uint64_t adesso_ms(const Engine& engine) { return engine.orologio->unix_ms(); }

inline constexpr Annotatore annota{"qv_client::facciata"};

}  // namespace qv::client::facciata
