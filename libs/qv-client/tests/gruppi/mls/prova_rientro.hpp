/*
 * Builds the group afresh for each test and offers helpers to make and check a request to come
 * back. SetUp adds bruno and carla through anna, lets carla join, and keeps a key package from
 * bruno's new leaf; request() signs a request for that package and validate() checks it against
 * the old leaf. bruno's first participant doesn't join here, since only his record and public key
 * are needed.
 */
#pragma once
// A group in which a member's device lost its state and comes back with a new leaf.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "prova_mls.hpp"
#include "gruppi/mls/commit.hpp"
#include "gruppi/mls/ingresso.hpp"
#include "gruppi/mls/pacchetti.hpp"
#include "gruppi/mls/rientro.hpp"
#include "qv/mls/framing.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"

namespace qv::client::gruppi::mls::prova {

inline constexpr std::uint64_t kNow = 1'800'000'000'000;

// Sets the first byte to n and leaves the other 31 at zero, so each number gives one fixed
// identity.
inline SecretKey32 seed(std::uint8_t n) { return SecretKey32(std::array<std::uint8_t, 32>{n}); }

// anna administers a group with bruno and carla; bruno's device lost its state and comes back
// with a new leaf of the same device and identity.
struct Rejoining : ::testing::Test {
  // Members are initialised in the order they are declared: the record needs the address, bruno's
  // participants need the record, and the group needs anna.
  protocol::IdentityAddress bruno_address = new_address();
  SecretKey32 bruno_identity = seed(2);
  protocol::MemberRef bruno_record =
      member(protocol::placeholder_username_for_address(bruno_address), bruno_address);
  std::unique_ptr<Participant> anna = bound_participant(member("anna", new_address()), seed(1));
  std::unique_ptr<Participant> bruno = bound_participant(bruno_record, bruno_identity);
  std::unique_ptr<Participant> carla = bound_participant(member("carla", new_address()), seed(3));
  // Same record and identity as bruno but a signer of its own, so the two leaves differ in
  // signature key and in the binding made over it.
  std::unique_ptr<Participant> bruno_again = bound_participant(bruno_record, bruno_identity);
  GroupHandle group = create_mls_group(*anna, false).value();
  std::optional<GroupHandle> carla_view;
  Bytes new_key_package;

  void SetUp() override {
    auto added = add_members_from_key_packages(
        group, *anna, {new_key_package_message(*bruno).value(), new_key_package_message(*carla).value()});
    ASSERT_TRUE(added);
    carla_view.emplace(join_group_from_welcome(*carla, added->welcome, true, kHasRecord).value().handle);
    new_key_package = new_key_package_message(*bruno_again).value();
  }

  std::string group_hex() const { return to_hex(group.group.group_id()); }
  std::string old_key_hex() const { return to_hex(bruno->signer().public_key); }

  protocol::RichiestaRientro request() {
    // firma starts empty because it is made over the other fields, with the key package
    // represented by its reference; changing one of them afterwards makes it invalid.
    protocol::RichiestaRientro r{1, group_hex(), bruno_address, bruno_record.device, old_key_hex(), to_hex(new_key_package),
                                 kNow, ""};
    const auto kp = std::get<qv::mls::KeyPackage>(qv::mls::decode_mls_message(new_key_package)->message);
    const auto kp_ref = key_package_ref_text(kp, *anna).value();
    r.firma = to_hex(crypto::ed25519_sign(
        bruno_identity, rientro_transcript(1, r.group_id, r.address, r.device, r.chiave_vecchia, kp_ref, r.creata_ms)));
    return r;
  }
  std::expected<ValidatedRejoin, std::string> validate(const protocol::RichiestaRientro& r, std::uint64_t now = kNow) {
    return validate_richiesta_rientro(r, group.group.group_id(), bruno->identity(), bruno->signer().public_key, *anna,
                                      now);
  }
};

}  // namespace qv::client::gruppi::mls::prova
