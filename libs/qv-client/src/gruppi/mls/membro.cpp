/*
 * Turns leaf credentials into member records and decides which name a member is shown by. A leaf
 * passes through credential_content and the JSON reader and, if that fails, gets a record derived
 * by hashing, so member_of_leaf has an answer for unreadable leaves too. Code that must refuse an
 * unreadable credential calls member_from_credential instead.
 */
#include "gruppi/mls/membro.hpp"

#include <algorithm>

#include "qv/crypto/hash.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"

namespace qv::client::gruppi::mls {
namespace {

constexpr std::string_view kUnreadableLeaf = "morvane/v1/foglia-illeggibile";

Uuid uuid_of(std::span<const std::uint8_t, 16> bytes) {
  Uuid out;
  std::ranges::copy(bytes, out.bytes.begin());
  return out;
}

}  // namespace

std::expected<protocol::MemberRef, GroupLayerError> member_from_credential(ByteView content) {
  auto member = protocol::json::from_json<protocol::MemberRef>(as_text(content));
  if (!member) return std::unexpected(GroupLayerError::of(GroupLayerError::Kind::CredenzialeIlleggibile));
  return std::move(*member);
}

protocol::MemberRef member_from_credential_or_placeholder(ByteView content, ByteView signature_key) {
  if (auto member = member_from_credential(content)) return std::move(*member);
  // The 32 bytes of the SHA-256 fill both ids exactly: bytes 0 to 15 go to the address, 16 to 31
  // to the device. Changing the parts or their order would give the same leaf another identity.
  const auto d = crypto::sha256_of_parts({as_bytes(kUnreadableLeaf), content, signature_key});
  const ByteView digest(d);
  protocol::MemberRef out;
  out.address = {protocol::RealmId::public_realm(), uuid_of(digest.first<16>())};
  out.device = uuid_of(digest.subspan<16, 16>());
  out.label = protocol::placeholder_username_for_address(out.address);
  out.role = protocol::MemberRole::Device;
  return out;
}

// The returned view points into the credential, which must outlive it.
ByteView credential_content(const qv::mls::Credential& credential) {
  if (const auto* basic = std::get_if<qv::mls::BasicCredential>(&credential)) return basic->identity;
  return {};
}

protocol::MemberRef member_of_leaf(const qv::mls::LeafNode& leaf) {
  return member_from_credential_or_placeholder(credential_content(leaf.credential), leaf.signature_key);
}

std::string member_label_or_placeholder(const protocol::MemberRef& member) {
  if (auto label = member_real_label(member)) return std::move(*label);
  return protocol::placeholder_username_for_address(member.address);
}

std::optional<std::string> member_real_label(const protocol::MemberRef& member) {
  // A placeholder that matches the member's own address passes and is returned as its label.
  if (protocol::is_placeholder_username(member.label) &&
      member.label != protocol::placeholder_username_for_address(member.address)) {
    return std::nullopt;
  }
  return member.label;
}

}  // namespace qv::client::gruppi::mls
