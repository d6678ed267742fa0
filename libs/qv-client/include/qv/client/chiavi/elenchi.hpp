#pragma once
// Our own account's signed device list: which copy of a served list may be used, storing a
// checked list with the news it brings (a new device, a re-entry of the account), the peers
// whose access key the service refused, and the key that signs our list.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;

// Address texts; emptied when the account re-enters on another device.
using ChiaviDAccessoRifiutate = std::set<std::string>;

// The last checked list of our own account kept in memory by the list fetch, and when.
struct CopiaDelNostroElenco {
  std::optional<protocol::SignedDeviceList> list;
  esecuzione::Istante stored_at{};
  // The account key the list was verified with: while it stands, the copy needs no new check.
  Key32 verified_with{};
};

// The next fetch of our own list goes to the service.
void forget_device_list_cache(Engine& engine);

// A stored list that does not read counts as none.
[[nodiscard]] store::Result<std::optional<protocol::SignedDeviceList>> stored_device_list(store::Store& store,
                                                                            const protocol::IdentityAddress& address);
std::optional<protocol::SignedDeviceList> device_list_from_text(const std::optional<std::string>& text);

// Our own list as the cache keeps it: checked again only when the account key moved since it
// was verified.
[[nodiscard]] std::expected<protocol::SignedDeviceList, ClientError> own_copy_checked(Engine& engine,
                                                                                    const CopiaDelNostroElenco& copy,
                                                                                    const Key32& identity_key);

// The served list after its signature and address checks, or the stored copy when the service
// served an older one.
[[nodiscard]] std::expected<protocol::SignedDeviceList, ClientError> check_device_list(Engine& engine,
                                                                        const protocol::IdentityAddress& expected,
                                                                        const Key32& account_key,
                                                                        const protocol::SignedDeviceList& served);

// The caller has verified the list; an older one than the stored copy is dropped quietly.
[[nodiscard]] std::expected<void, ClientError> store_device_list(Engine& engine, const protocol::IdentityAddress& own_address,
                                                   const Uuid& own_device, const protocol::SignedDeviceList& list);

// None empties the set.
void mark_access_key_refused(Engine& engine, const protocol::IdentityAddress* address);

// Our account key, or our identity's own key when none usable is stored.
Key32 load_account_key(Engine& engine, const Key32& identity_key);

}  // namespace qv::client
