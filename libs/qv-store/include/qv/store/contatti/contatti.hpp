#pragma once
// One Contact per counterpart in `contacts`, sealed under the counterpart's conversation key
// and filed under its blind index; and the acceptance mark a conversation can carry before
// its contact exists.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/contact.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

// An existing row keeps its `added_at_ms`: callers rewriting a contact pass 0.
[[nodiscard]] Result<void> put_contact(Store& store, const protocol::Contact& contact, std::int64_t added_at_ms);
// None when there is no row or the conversation key is gone.
[[nodiscard]] Result<std::optional<protocol::Contact>> get_contact(Store& store, std::string_view address_text);
[[nodiscard]] Result<std::optional<protocol::Contact>> get_contact(Store& store, const protocol::IdentityAddress& address);
// Oldest first, ties by blind index; rows whose key is gone are left out.
[[nodiscard]] Result<std::vector<protocol::Contact>> list_contacts(Store& store);
// Those of list_contacts whose username is `username` byte for byte, in the same order,
// opening only the rows filed under that name.
[[nodiscard]] Result<std::vector<protocol::Contact>> contacts_named(Store& store, std::string_view username);

// Merges a record learned from outside into the stored one, keeping the local state. A
// different identity key goes through `update_contact_identity` (stamped `added_at_ms`), and
// a plain save never marks a key verified that was not stored verified.
[[nodiscard]] Result<void> save_contact(Store& store, const protocol::Contact& contact, std::int64_t added_at_ms);
// True when the stored identity key changed; what belonged to the old key is reset.
[[nodiscard]] Result<bool> update_contact_identity(Store& store, const protocol::Contact& contact, std::int64_t now_ms);
// The identity that the counterpart's account chain shows; none stored: false, nothing written.
[[nodiscard]] Result<bool> contact_identity_set(Store& store, const protocol::IdentityAddress& address,
                                  const protocol::IdentityPublic& identity, std::int64_t now_ms);

// Appends a name or photo change time, keeping the 16 newest.
void profile_change_note(protocol::Contact& contact, std::uint64_t at_ms);

[[nodiscard]] Result<void> accettata_mark_put(Store& store, const protocol::IdentityAddress& address);
[[nodiscard]] Result<bool> accettata_mark_exists(Store& store, const protocol::IdentityAddress& address);
[[nodiscard]] Result<void> accettata_mark_delete(Store& store, const protocol::IdentityAddress& address);

}  // namespace qv::store
