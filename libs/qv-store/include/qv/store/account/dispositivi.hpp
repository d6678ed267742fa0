#pragma once
// What the devices of this account and of its contacts say about themselves, in six meta
// values. A value that is missing or does not read counts as empty and never fails an
// operation; writes happen only when the content changes (the announcement excepted).
// Device ids are kept as their 36-character lower-case texts, contacts by their address text.

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/fiducia/dispositivo.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

using DispositiviFratelli = std::map<std::string, protocol::InfoDispositivo>;
// The description that was announced and the ids of the devices that received it, ascending.
using DispositivoAnnunciato = std::pair<protocol::InfoDispositivo, std::vector<std::string>>;

[[nodiscard]] Result<std::optional<protocol::InfoDispositivo>> questo_dispositivo_get(Store& store);
// False, writing nothing, when the same description is already stored.
[[nodiscard]] Result<bool> questo_dispositivo_put(Store& store, const protocol::InfoDispositivo& info);

[[nodiscard]] Result<DispositiviFratelli> dispositivi_fratelli_get(Store& store);
// False, writing nothing, when the device already had the same description.
[[nodiscard]] Result<bool> dispositivo_fratello_put(Store& store, const Uuid& device, const protocol::InfoDispositivo& info);
// Keeps only the devices still listed; an entry whose key is not exactly an id's text goes.
[[nodiscard]] Result<void> dispositivi_fratelli_update(Store& store, std::span<const Uuid> listed);

[[nodiscard]] Result<std::set<std::string>> dispositivi_entrati_get(Store& store);
// The stored ids that are still present, plus the ones to add.
[[nodiscard]] Result<void> dispositivi_entrati_update(Store& store, std::span<const Uuid> to_add, std::span<const Uuid> present);

[[nodiscard]] Result<std::optional<DispositivoAnnunciato>> dispositivo_annunciato_get(Store& store);
[[nodiscard]] Result<void> dispositivo_annunciato_put(Store& store, const protocol::InfoDispositivo& info,
                                        std::span<const Uuid> reached);

[[nodiscard]] Result<std::optional<std::vector<std::string>>> tipi_dei_contatti_get(Store& store,
                                                                      const protocol::IdentityAddress& contact);
// An empty list removes the contact's entry; true when the contact's list changed.
[[nodiscard]] Result<bool> tipi_dei_contatti_set(Store& store, const protocol::IdentityAddress& contact,
                                   const std::vector<std::string>& tipi);

// One byte, not JSON: 1 is true, any other byte false; missing or empty is none.
[[nodiscard]] Result<std::optional<bool>> mostra_tipi_ai_contatti_get(Store& store);

}  // namespace qv::store
