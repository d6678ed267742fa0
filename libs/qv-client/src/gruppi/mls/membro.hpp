#pragma once
// A member as the client knows it: the member record that its leaf credential carries, a
// placeholder for a leaf that cannot be read, and which of its labels can be trusted.

#include <expected>
#include <optional>
#include <string>

#include "gruppi/mls/errore.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/mls/leaf.hpp"
#include "qv/protocol/gruppi/member_ref.hpp"

namespace qv::client::gruppi::mls {

// What a credential carries as the member's record: a basic credential's identity, nothing otherwise.
ByteView credential_content(const qv::mls::Credential& credential);
// A leaf's member, or the placeholder for it.
protocol::MemberRef member_of_leaf(const qv::mls::LeafNode& leaf);

// Every failure of the record's reader is the same unreadable credential.
[[nodiscard]] std::expected<protocol::MemberRef, GroupLayerError> member_from_credential(ByteView content);
// An unreadable leaf gets a record derived from its credential and key alone, so that every
// member computes the same one.
protocol::MemberRef member_from_credential_or_placeholder(ByteView content, ByteView signature_key);
// A label in the placeholder form that is not the member's own address's is shown as that
// placeholder and never trusted.
std::string member_label_or_placeholder(const protocol::MemberRef& member);
std::optional<std::string> member_real_label(const protocol::MemberRef& member);

}  // namespace qv::client::gruppi::mls
