#pragma once
// Narrow updates of one stored contact: verification, nickname, the name the counterpart
// announces, the notice of a name change, and refusing a message request.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/contact.hpp"
#include "qv/protocol/messaggi/profilo.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

// A counterpart without contact is no failure: nothing is written.
[[nodiscard]] Result<void> set_contact_verified(Store& store, const protocol::IdentityAddress& address, bool verified);
// False when there is no contact. A nickname with nothing visible removes it.
[[nodiscard]] Result<bool> contact_set_soprannome(Store& store, const protocol::IdentityAddress& address,
                            const std::optional<std::string>& soprannome, std::int64_t added_at_ms);

struct [[nodiscard]] PeerNameOutcome {
  enum class Kind : std::uint8_t { Unchanged, FirstName, Changed };
  Kind kind = Kind::Unchanged;
  // Changed: the name before. Both names as the person reads, a cut one ending in "…".
  std::optional<std::string> previous;
  // FirstName, Changed: the name now (none when it was removed).
  std::optional<std::string> name;

  bool operator==(const PeerNameOutcome&) const = default;
};

// Applies the display name of a profile newer than the one last applied; a reserved name
// counts as no name. The name is kept cut to the display form, and whether it was cut with it;
// `arrived_cut` says that the profile's name had been cut already on its way here.
[[nodiscard]] Result<PeerNameOutcome> apply_peer_display_name(Store& store, const protocol::IdentityAddress& address,
                                                const protocol::Profilo& profile, bool arrived_cut,
                                                std::int64_t now_ms);
// The name an invite gives, kept as an announced one is, while the counterpart has announced no
// profile: it takes no profile version, so that her first profile, whatever its name, is applied
// over it. A name with nothing visible, or a reserved one, leaves the contact as it was.
[[nodiscard]] Result<void> take_invite_display_name(Store& store, const protocol::IdentityAddress& address,
                                                    std::string_view name, std::int64_t now_ms);
// Whether the contact's name as kept is the announced one cut short. A contact kept before
// that was noted has a cut name exactly when its name fills the display form.
bool contact_name_cut(const protocol::Contact& contact);
[[nodiscard]] Result<bool> mark_name_change_seen(Store& store, const protocol::IdentityAddress& address, std::int64_t added_at_ms);

// The distinct attachment ids the conversation's messages name, newest message first, each
// message's own attachment included; empty unless the peer is still a message request, and
// when the store fails. Every row is read: a row left out would leave its file behind.
std::vector<std::string> request_attachment_ids(Store& store, const protocol::IdentityAddress& address);
// None when the conversation is no request; else it is emptied (messages, reactions, read
// marks, draft, read position) and the ids `request_attachment_ids` lists are returned. The
// contact stays, refused.
[[nodiscard]] Result<std::optional<std::vector<std::string>>> refuse_request(Store& store, const protocol::IdentityAddress& address);
// The same inside the caller's transaction.
[[nodiscard]] Result<std::optional<std::vector<std::string>>> refuse_request_in_txn(Store& store,
                                                                     const protocol::IdentityAddress& address);
[[nodiscard]] Result<void> clear_refused_mark(Store& store, const protocol::IdentityAddress& address);
// The same for the contact as the caller has just read it.
[[nodiscard]] Result<void> clear_refused_mark(Store& store, protocol::Contact contact);

}  // namespace qv::store
