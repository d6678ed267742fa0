#pragma once
// Re-entry into a group: a member that lost its state asks, with a signed request, that its
// old leaf be replaced by a new one; the replacement commit carries the reduced requests as its
// authenticated data, so that every member can check them.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "gruppi/mls/commit.hpp"
#include "gruppi/mls/errore.hpp"
#include "gruppi/mls/gruppo.hpp"
#include "gruppi/mls/partecipante.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/mls/leaf.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/protocol/gruppi/member_ref.hpp"
#include "qv/protocol/json.hpp"

namespace qv::client::gruppi::mls {

// A request with its KeyPackage replaced by the KeyPackage's reference; the signature holds
// for both forms.
struct RichiestaRidotta {
  std::uint8_t v = 0;
  std::string group_id;
  protocol::IdentityAddress address;
  Uuid device;
  std::string chiave_vecchia;
  std::string kp_ref;
  std::uint64_t creata_ms = 0;
  std::string firma;

  bool operator==(const RichiestaRidotta&) const = default;
};

// The authenticated data of a replacement commit.
struct RichiesteRidotte {
  std::vector<RichiestaRidotta> morvane_rientro_v1;

  bool operator==(const RichiesteRidotte&) const = default;
};

struct LeafReplacement {
  Bytes old_key;
  // The new KeyPackage's MLS message.
  Bytes key_package;
};

struct ValidatedRejoin {
  protocol::MemberRef member;
  Bytes key_package;
  Bytes signature_key;
  RichiestaRidotta reduced;
};

[[nodiscard]] std::expected<std::string, GroupLayerError> key_package_ref_text(const qv::mls::KeyPackage& key_package,
                                                                              const Participant& participant);
Bytes rientro_transcript(std::uint8_t v, std::string_view group_id, const protocol::IdentityAddress& address,
                         const Uuid& device, std::string_view chiave_vecchia, std::string_view kp_ref,
                         std::uint64_t creata_ms);

bool label_matches_or_placeholder(std::string_view label, const protocol::MemberRef& member);
bool same_leaf(const protocol::MemberRef& old_member, const protocol::MemberRef& new_member);
bool new_device_same_person(const protocol::MemberRef& old_member, const protocol::MemberRef& new_member);

[[nodiscard]] std::expected<void, std::string> verify_richiesta_ridotta(const RichiestaRidotta& request,
                                                                      ByteView group_id,
                                                                      const protocol::MemberRef& old_member,
                                                                      ByteView old_key,
                                                                      const protocol::MemberRef& new_member);
[[nodiscard]] std::expected<ValidatedRejoin, std::string> validate_richiesta_rientro(
    const protocol::RichiestaRientro& request, ByteView group_id, const protocol::MemberRef& old_member,
    ByteView old_key, const Participant& participant, std::uint64_t now_ms);

// This device's own request to come back into a group it lost: a new KeyPackage, kept with its
// private keys in the participant's storage, in place of the leaf whose key was `chiave_vecchia`.
[[nodiscard]] std::expected<protocol::RichiestaRientro, GroupLayerError> build_richiesta_rientro(
    Participant& participant, std::string_view group_id, const protocol::IdentityAddress& address, const Uuid& device,
    ByteView chiave_vecchia, const crypto::SigningSeed& signing_seed, std::uint64_t now_ms);

// Compact, every object's members in ascending order of their names.
[[nodiscard]] std::expected<std::string, GroupLayerError> richieste_ridotte_json(
    const std::vector<RichiestaRidotta>& requests);
// One commit removing the old leaves and adding the new ones, merged at once. Someone who is no
// administrator replaces only leaves of its own label, or only leaves every one of which a
// request verifies.
[[nodiscard]] std::expected<AddCommit, GroupLayerError> replace_leaves(GroupHandle& group, Participant& participant,
                                                                      const std::vector<LeafReplacement>& replacements,
                                                                      const std::vector<RichiestaRidotta>& requests);

}  // namespace qv::client::gruppi::mls

namespace qv::protocol::json {

template <>
struct Record<client::gruppi::mls::RichiestaRidotta> {
  using R = client::gruppi::mls::RichiestaRidotta;
  static constexpr std::string_view expecting = "struct RichiestaRidotta";
  static constexpr auto fields = Fields{
      field("v", &R::v),
      field("group_id", &R::group_id),
      field("address", &R::address),
      field("device", &R::device),
      field("chiave_vecchia", &R::chiave_vecchia),
      field("kp_ref", &R::kp_ref),
      field("creata_ms", &R::creata_ms),
      field("firma", &R::firma),
  };
};

template <>
struct Record<client::gruppi::mls::RichiesteRidotte> {
  static constexpr std::string_view expecting = "struct RichiesteRidotte";
  static constexpr auto fields = Fields{
      field("morvane_rientro_v1", &client::gruppi::mls::RichiesteRidotte::morvane_rientro_v1),
  };
};

}  // namespace qv::protocol::json
