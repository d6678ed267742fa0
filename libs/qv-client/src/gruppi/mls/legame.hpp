#pragma once
// KeyPackages from outside, checked before the MLS library uses them, and the leaf binding:
// the device identity's signature that ties a leaf key to the member record it carries.

#include <expected>

#include "gruppi/mls/errore.hpp"
#include "gruppi/mls/partecipante.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/mls/leaf.hpp"
#include "qv/protocol/gruppi/member_ref.hpp"

namespace qv::client::gruppi::mls {

struct KeyPackageWithMember {
  qv::mls::KeyPackage key_package;
  protocol::MemberRef member;
  Bytes signature_key;
};

// Version and suite are read from the first bytes and refused in our words before the library
// decodes and validates the rest.
[[nodiscard]] std::expected<qv::mls::KeyPackage, GroupLayerError> parse_key_package(ByteView bytes,
                                                                                   const Participant& participant);
[[nodiscard]] std::expected<KeyPackageWithMember, GroupLayerError> key_package_with_member(
    ByteView bytes, const Participant& participant);

Bytes legame_foglia_transcript(const protocol::MemberRef& member, ByteView signature_key);
// False for any binding that is missing, malformed or does not verify.
bool verify_legame_foglia(const protocol::MemberRef& member, ByteView signature_key);

}  // namespace qv::client::gruppi::mls
