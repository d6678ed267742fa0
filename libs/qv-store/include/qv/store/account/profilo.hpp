#pragma once
// The user's own profile in meta ("profilo"), with the local copy of its photo and the
// photo layer's state, and the two records that drive announcing the display name: the
// version still to tell the contacts and the sibling devices told a version.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/crypto/uuid.hpp"
#include "qv/protocol/messaggi/profilo.hpp"
#include "qv/protocol/messaggi/stato_mia_foto.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

// The default profile when none is stored; a stored one that does not read is an error.
[[nodiscard]] Result<protocol::Profilo> load_profilo(Store& store);
// Raises the version; a name with nothing visible stores no name.
[[nodiscard]] Result<protocol::Profilo> set_nome_mostrato(Store& store, std::string_view nome);
// A profile from one of the user's devices; none when the local one stays.
[[nodiscard]] Result<std::optional<protocol::Profilo>> merge_received_profile(Store& store, const protocol::Profilo& received);
// Clears the mark only when it still holds this version.
[[nodiscard]] Result<void> take_name_to_announce(Store& store, std::uint64_t versione);

using NomeDettoAiFratelli = std::pair<std::uint64_t, std::vector<std::string>>;
// An unreadable record reads as none.
[[nodiscard]] Result<std::optional<NomeDettoAiFratelli>> load_nome_detto_ai_fratelli(Store& store);
[[nodiscard]] Result<void> note_name_told_to_siblings(Store& store, std::uint64_t versione, std::span<const Uuid> devices);
[[nodiscard]] Result<void> forget_sibling_told_name(Store& store, const Uuid& device);

// Every member at its default when absent or unreadable.
[[nodiscard]] Result<protocol::StatoMiaFoto> mia_foto_stato_get(Store& store);
// The three entries in this order; callers hold a write transaction so they land together.
[[nodiscard]] Result<void> profilo_save(Store& store, const protocol::Profilo& profile, std::optional<ByteView> jpeg,
                          const protocol::StatoMiaFoto& stato);
// A photo change (`foto`, `foto_versione`, `foto_visibile_a`) from another of the user's
// devices; none when it is not newer.
[[nodiscard]] Result<std::optional<protocol::Profilo>> profilo_update(Store& store, const protocol::Profilo& change);

}  // namespace qv::store
