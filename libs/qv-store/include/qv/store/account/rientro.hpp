#pragma once
// The store's steps of a re-entry into the account: the pending record kept durably while the
// re-entry runs, giving it up (with or without data left to empty), and installing the new
// identity in one transaction when it completes.

#include <cstdint>
#include <optional>
#include <string_view>

#include "qv/crypto/uuid.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

inline constexpr std::string_view kRientroInSospeso = "rientro_in_sospeso_v1";
inline constexpr std::string_view kProfiloDaSvuotare = "profilo_da_svuotare_v1";

// While the mark exists this device signs nothing. A mark whose value does not open still
// counts.
[[nodiscard]] Result<bool> has_profilo_da_svuotare(Store& store);
[[nodiscard]] Result<void> store_pending_rientro(Store& store, ByteView record);
[[nodiscard]] Result<void> drop_pending_rientro(Store& store);
// Gives up a re-entry that left data on this device to be emptied.
[[nodiscard]] Result<void> abandon_pending_rientro(Store& store);

struct PrekeyDaInstallare {
  std::uint32_t id = 0;
  ByteView secret;
};

// Replaces this device's identity (same address and username), device id, account key and
// prekeys, and clears the pending record and the clean-up mark; all or nothing.
[[nodiscard]] Result<void> install_rientro_identity(Store& store, const protocol::IdentityKeyPair& identity, const Uuid& device_id,
                                      const protocol::IdentityKeyPair& account,
                                      const std::optional<protocol::IdentityKeyPair>& previous_account,
                                      const PrekeyDaInstallare& signed_prekey, const PrekeyDaInstallare& kem_prekey);

}  // namespace qv::store
