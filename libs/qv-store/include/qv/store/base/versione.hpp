#pragma once
// The store's version as one connection sees it: what another connection committed and what
// this one changed. Two reads that give the same version saw the same data, so a value read
// at one still holds at the other.

#include "qv/store/base/store.hpp"

namespace qv::store {

[[nodiscard]] Result<VersioneDelMagazzino> store_version(Store& store);

}  // namespace qv::store
