#pragma once
// The data conversions that schema steps leave as markers because they need keys: run at open.

#include <optional>
#include <string>
#include <utility>

#include "qv/store/base/store.hpp"

namespace qv::store {

// The big-endian 16-bit length of the first part (at most 65,535, cut back to a UTF-8
// character boundary), the first part cut to that length, then the second part: how reactions
// and votes carry who made them.
Bytes join_len16_prefixed(ByteView first, ByteView second);
// The two parts back; CannotOpen when the length runs past the end or the first part is not
// UTF-8.
[[nodiscard]] Result<std::pair<std::string, Bytes>> split_len16_prefixed(ByteView joined);
// A sealed reaction or vote opened and split; none, with a log line, when it does not open or
// split (or, with `value_is_text`, its value is not UTF-8), so that one damaged entry hides no
// other.
std::optional<std::pair<std::string, Bytes>> open_len16_prefixed(const Key32& key, ByteView sealed,
                                                                 bool value_is_text);

// A stored contact whose username is a placeholder, or not a valid username, with the current
// placeholder of its address in its place; none when the row is to stay as it is.
std::optional<std::string> widen_placeholder_contact(ByteView payload);

// Records the own identity's verifying key as the account key; an identity that cannot be
// loaded leaves the marker for a later open.
[[nodiscard]] Result<void> impegna_chiave_account(Store& store);
// Replaces the plain `who` of reactions and votes by its blind index, moving the plain value
// into the sealed payload.
[[nodiscard]] Result<void> reindex_chi(Store& store);
// Rewrites contacts whose username is a placeholder, or not a valid username, with the
// current placeholder of their address.
[[nodiscard]] Result<void> allarga_segnaposto(Store& store);
// Gives every message row that opens the blind index of its uid.
[[nodiscard]] Result<void> indicizza_uid(Store& store);
// Moves every group's rows from the root key to a key of the group's own scope.
[[nodiscard]] Result<void> risigilla_gruppi(Store& store);
// Moves the owed announcements from their meta records into the rows they name, in one commit,
// so that each is announced once as before.
[[nodiscard]] Result<void> sposta_annunci(Store& store);

}  // namespace qv::store
