/*
 * Picks the text a group leaf is shown under: its declared label once confirmed, otherwise a
 * placeholder computed from the leaf's own data.
 */
#include "gruppi/etichette.hpp"

#include <algorithm>

#include "qv/crypto/hash.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"

namespace qv::client {
namespace {

constexpr std::string_view kFogliaNonConfermata = "morvane/v1/foglia-non-confermata";

bool unconfirmed(const protocol::GroupInfo& group, const Uuid& device) {
  return std::ranges::find(group.non_confermate, device) != group.non_confermate.end();
}

}  // namespace

// Hashes a fixed prefix, the address, the device and, if present, both identity keys, so two
// unconfirmed devices of one person get different input. A leaf without an identity hashes an
// empty last part.
std::string unconfirmed_leaf_placeholder(const protocol::MemberRef& member) {
  const std::string address = protocol::address_to_text(member.address);
  Bytes identity;
  if (member.identity) {
    identity.assign(member.identity->verifying.begin(), member.identity->verifying.end());
    identity.insert(identity.end(), member.identity->dh.begin(), member.identity->dh.end());
  }
  return protocol::placeholder_username(
      crypto::sha256_of_parts({as_bytes(kFogliaNonConfermata), as_bytes(address), member.device.bytes, identity}));
}

// With a confirmed phone and an unconfirmed tablet, the tablet gets the per-device placeholder;
// with both unconfirmed, they share the one made from the address.
std::string leaf_label(const protocol::GroupInfo& group, const protocol::MemberRef& member) {
  if (!unconfirmed(group, member.device)) return member.label;
  // Another confirmed device of the same person shows the person's name; this one must not pass
  // for it.
  const bool person_confirmed = std::ranges::any_of(group.members, [&](const protocol::MemberRef& m) {
    return m.address == member.address && m.device != member.device && !unconfirmed(group, m.device);
  });
  if (person_confirmed) return unconfirmed_leaf_placeholder(member);
  return protocol::placeholder_username_for_address(member.address);
}

}  // namespace qv::client
