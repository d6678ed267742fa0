#pragma once
// The counterpart's profile photo as its contact record keeps it, and the local copies of an
// imported photo in meta, keyed by the counterpart's blind index.

#include "qv/protocol/address.hpp"
#include "qv/store/store.hpp"

namespace qv::store {

// Both local copies; absent ones are no error.
Result<void> contact_photo_delete(Store& store, const protocol::IdentityAddress& address);

}  // namespace qv::store
