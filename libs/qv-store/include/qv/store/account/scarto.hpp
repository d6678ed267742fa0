#pragma once
// What the engine remembers of the service's clock against this device's, and when it last
// sent a handshake to a counterpart under a tag; both in meta.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/json/record.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

struct FinestraDelloScarto {
  // Start of the current window, on this device's clock.
  std::uint64_t inizio_ms = 0;
  std::int64_t corrente_ms = 0;
  std::optional<std::int64_t> precedente_ms;
  // Seen but not yet taken into the window.
  std::optional<std::int64_t> candidato_ms;

  bool operator==(const FinestraDelloScarto&) const = default;
};

// A value that does not read is absent, so that the clock starts a new window.
[[nodiscard]] Result<std::optional<FinestraDelloScarto>> load_scarto_dell_orologio(Store& store);
[[nodiscard]] Result<void> save_scarto_dell_orologio(Store& store, const FinestraDelloScarto& finestra);

std::string handshake_mandato_key(const Store& store, const protocol::IdentityAddress& peer, std::string_view tag);
// A mark that is not exactly 8 bytes is absent.
[[nodiscard]] Result<std::optional<std::uint64_t>> handshake_mandato_at(Store& store, const protocol::IdentityAddress& peer,
                                                          std::string_view tag);
[[nodiscard]] Result<void> handshake_mandato_put(Store& store, const protocol::IdentityAddress& peer, std::string_view tag,
                                   std::uint64_t at_ms);

}  // namespace qv::store

namespace qv::protocol::json {

template <>
struct Record<store::FinestraDelloScarto> {
  using F = store::FinestraDelloScarto;
  static constexpr std::string_view expecting = "struct FinestraDelloScarto";
  static constexpr auto fields = Fields{
      field("inizio_ms", &F::inizio_ms),
      field("corrente_ms", &F::corrente_ms),
      field("precedente_ms", &F::precedente_ms),
      // The only member an array may leave off.
      field("candidato_ms", &F::candidato_ms, defaulted),
  };
};

}  // namespace qv::protocol::json
