#pragma once
// Two small account settings in meta: relaying direct traffic through the service (with the
// generation that orders changes made on the user's devices and the one still to tell them),
// and showing the counterpart when the user is typing. Values of an unexpected length read
// as the setting's default.

#include <cstdint>
#include <optional>

#include "qv/store/base/store.hpp"

namespace qv::store {

struct PassaDalServer {
  std::uint64_t generazione = 0;
  bool acceso = false;

  bool operator==(const PassaDalServer&) const = default;
};

[[nodiscard]] Result<bool> passa_dal_server_is_on(Store& store);
[[nodiscard]] Result<PassaDalServer> get_passa_dal_server(Store& store);
// The flag first, then the generation; callers that need both to land hold a transaction.
[[nodiscard]] Result<void> set_passa_dal_server(Store& store, const PassaDalServer& setting);
[[nodiscard]] Result<std::optional<std::uint64_t>> get_passa_dal_server_da_dire(Store& store);
// None removes it.
[[nodiscard]] Result<void> set_passa_dal_server_da_dire(Store& store, std::optional<std::uint64_t> generazione);
// On unless stored off.
[[nodiscard]] Result<bool> get_mostra_quando_scrivo(Store& store);

}  // namespace qv::store
