#pragma once
// The store's version as one connection sees it: what another connection committed and what
// this one changed. Two reads that give the same version saw the same data, so a value read
// at one still holds at the other.

#include "qv/store/base/store.hpp"

namespace qv::store {

// What other connections committed, as `PRAGMA data_version` counts it; read once in a write
// transaction, which no other connection commits across.
[[nodiscard]] Result<std::int64_t> data_version(Store& store);
[[nodiscard]] Result<VersioneDelMagazzino> store_version(Store& store);

}  // namespace qv::store
