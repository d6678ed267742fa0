/*
 * Decodes a KeyPackage received from outside, takes the member record out of its leaf credential,
 * and checks the signature that ties such a record to a leaf key. key_package_with_member builds
 * on parse_key_package and stops at the first refusal, whether of the package or of its
 * credential. It does not check the binding itself: for that, the member and signature key it
 * returns have to be passed to verify_legame_foglia.
 */
#include "gruppi/mls/legame.hpp"

#include <fmt/format.h>

#include "gruppi/mls/membro.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/signature.hpp"
#include "qv/mls/crypto.hpp"
#include "qv/mls/framing.hpp"
#include "qv/mls/key_package.hpp"
#include "qv/mls/tls.hpp"
#include "qv/protocol/comune/address.hpp"

namespace qv::client::gruppi::mls {
namespace {

// Opens the signed transcript, so that a signature made by the same identity over other data does
// not pass as a leaf binding. Changing it voids the bindings already signed.
constexpr std::string_view kLegameLabel = "morvane/v1/legame-foglia";
constexpr std::uint16_t kKeyPackageWireFormat = 5;

GroupLayerError codec(const qv::mls::MlsError& e) { return GroupLayerError::serializzazione(e.text()); }

std::expected<std::uint16_t, GroupLayerError> next_u16(qv::mls::tls::Reader& r) {
  auto v = r.u16();
  if (!v) return std::unexpected(codec(v.error()));
  return *v;
}

}  // namespace

std::expected<qv::mls::KeyPackage, GroupLayerError> parse_key_package(ByteView bytes, const Participant&) {
  qv::mls::tls::Reader r(bytes);
  QV_TRY(const auto version, next_u16(r));
  if (version != qv::mls::kProtocolVersion) {
    return std::unexpected(GroupLayerError::serializzazione("versione MLS del KeyPackage non supportata"));
  }
  QV_TRY(const auto wire_format, next_u16(r));
  // In MLS, 1 to 4 are the public message, private message, Welcome and GroupInfo: known formats,
  // but not the one wanted here.
  if (wire_format >= 1 && wire_format <= 4) return std::unexpected(GroupLayerError::serializzazione("atteso un KeyPackage"));
  if (wire_format != kKeyPackageWireFormat) {
    // The codec's own words for a value outside its list.
    return std::unexpected(codec(qv::mls::decode_mls_message(bytes).error()));
  }
  QV_TRY(const auto kp_version, next_u16(r));
  if (kp_version != qv::mls::kProtocolVersion) {
    return std::unexpected(GroupLayerError::serializzazione("versione del KeyPackage diversa dalla busta MLS"));
  }
  QV_TRY(const auto suite, next_u16(r));
  if (suite != qv::mls::kCipherSuite) {
    return std::unexpected(GroupLayerError::serializzazione(fmt::format(
        "ciphersuite del KeyPackage non supportata: attesa 0x{:04x}, ricevuta 0x{:04x}", qv::mls::kCipherSuite, suite)));
  }
  // The reader above took only four 16-bit fields, the first eight bytes; decoding starts again
  // from the whole input.
  auto message = qv::mls::decode_mls_message(bytes);
  if (!message) return std::unexpected(codec(message.error()));
  auto* key_package = std::get_if<qv::mls::KeyPackage>(&message->message);
  if (!key_package) return std::unexpected(GroupLayerError::serializzazione("atteso un KeyPackage"));
  if (auto valid = qv::mls::validate_key_package(*key_package, std::nullopt); !valid) {
    return std::unexpected(GroupLayerError::mls(valid.error()));
  }
  return std::move(*key_package);
}

std::expected<KeyPackageWithMember, GroupLayerError> key_package_with_member(ByteView bytes,
                                                                             const Participant& participant) {
  QV_TRY(auto key_package, parse_key_package(bytes, participant));
  QV_TRY(auto member, member_from_credential(credential_content(key_package.leaf_node.credential)));
  // Copied before key_package is moved into the result.
  Bytes signature_key = key_package.leaf_node.signature_key;
  return KeyPackageWithMember{std::move(key_package), std::move(member), std::move(signature_key)};
}

// Signer and verifier must build the same bytes in the same order. A binding carried over to
// another key, device, address or label gives a different transcript and does not verify.
Bytes legame_foglia_transcript(const protocol::MemberRef& member, ByteView signature_key) {
  ByteWriter out;
  out.framed_text(kLegameLabel)
      .framed_text(protocol::address_to_text(member.address))
      .framed(member.device.bytes)
      .framed_text(member.label)
      .framed(signature_key);
  return out.finish();
}

bool verify_legame_foglia(const protocol::MemberRef& member, ByteView signature_key) {
  if (!member.legame || !member.identity) return false;
  // The signature is 64 bytes in hex, so 128 digits; other text counts as no binding.
  const auto signature = from_hex_fixed<64>(*member.legame);
  if (!signature) return false;
  return crypto::verify_signature(member.identity->verifying, legame_foglia_transcript(member, signature_key), *signature)
      .has_value();
}

}  // namespace qv::client::gruppi::mls
