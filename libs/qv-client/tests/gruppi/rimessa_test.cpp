// The pairing of the KeyPackages served for a member with the leaves they are to replace.
#include "gruppi/rimessa.hpp"

#include <gtest/gtest.h>

#include "mls/prova_mls.hpp"
#include "gruppi/mls/legame.hpp"
#include "gruppi/mls/pacchetti.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"

namespace qv::client {
namespace {

namespace mls = gruppi::mls;

// One device of bruno's: its identity, and a leaf key bound to it for each KeyPackage made.
struct Dispositivo {
  Uuid id = Uuid::random();
  // The private half of the device's identity: the public key in `member` is derived from it, and
  // `leaf` signs with it.
  SecretKey32 seed;
  protocol::MemberRef member;

  // Devices built with the same address and label still differ in id and identity key, which is
  // how the tests give one person several devices. `member.device` copies `id`, so changing one
  // later means changing both.
  Dispositivo(const protocol::IdentityAddress& address, std::string label) {
    system_random().fill(seed.mut());
    member.address = address;
    member.device = id;
    member.identity = protocol::IdentityPublic{crypto::ed25519_public_from_seed(seed), Key32{1}};
    member.label = std::move(label);
  }

  // Each call generates a new signer, so two calls give two leaves of the same device with
  // different keys.
  std::unique_ptr<mls::Participant> leaf() const {
    auto signer = mls::Signer::generate();
    protocol::MemberRef m = member;
    // The identity key signs the member together with the leaf's public key, tying the two. The
    // signature goes into the copy, so `member` itself stays without a binding.
    m.legame = to_hex(crypto::ed25519_sign(seed, mls::legame_foglia_transcript(m, signer.public_key)));
    return std::make_unique<mls::Participant>(std::move(m), std::move(signer));
  }

  // Revocation is the presence of the optional time, here 2, and not a separate flag.
  protocol::DeviceEntry entry(bool revoked = false) const {
    return {id, *member.identity, "prova", 1, revoked ? std::optional<std::uint64_t>(2) : std::nullopt, 0, 0};
  }
};

mls::LeafMember leaf_of(const mls::Participant& p) { return {p.identity(), p.signer().public_key}; }
// Makes a new KeyPackage at each call, but under the participant's existing leaf key; pairing
// looks at that key, so a new package is not by itself a renewal.
std::string kp(mls::Participant& p) { return to_hex(mls::new_key_package_message(p).value()); }

// A group of three leaves: ours at index 0 under the label "ada", then bruno's pc and phone, which
// share address and label. The fields build on one another from top to bottom and are initialised
// in that order, so they cannot be rearranged freely.
struct Rimessa : ::testing::Test {
  protocol::IdentityAddress address = mls::prova::new_address();
  std::unique_ptr<mls::Participant> own = mls::prova::participant("ada");
  Dispositivo pc{address, "bruno"};
  Dispositivo telefono{address, "bruno"};
  std::unique_ptr<mls::Participant> pc_leaf = pc.leaf();
  std::unique_ptr<mls::Participant> telefono_leaf = telefono.leaf();
  std::vector<mls::LeafMember> leaves{leaf_of(*own), leaf_of(*pc_leaf), leaf_of(*telefono_leaf)};
  FoglieDaRimettere foglie = member_leaves_named(leaves, 0, "bruno").value();

  std::expected<std::vector<mls::LeafReplacement>, ClientError> pair(
      const std::vector<std::string>& served, const std::optional<protocol::SignedDeviceList>& list = std::nullopt,
      const std::vector<std::string>& superate = {}) {
    return pair_served_key_packages(*own, foglie, list, superate, served);
  }
  // Only the address and the entries are filled in. The pairing accepts such a list, so its
  // signature plays no part in these tests.
  protocol::SignedDeviceList list_of(std::vector<protocol::DeviceEntry> entries) const {
    protocol::SignedDeviceList out;
    out.address = address;
    out.devices = std::move(entries);
    return out;
  }
};

TEST_F(Rimessa, OnlyLeavesOfThatLabelOtherThanOurOwnArePutBack) {
  // Two leaves to put back, pc and phone, out of three devices in the group, our own included.
  EXPECT_EQ(foglie.member_leaves.size(), 2u);
  EXPECT_EQ(foglie.group_devices.size(), 3u);
  // "ada" matches only the leaf at index 0, which is ours and is left out, so nothing remains and
  // the call fails.
  auto solo_nostra = member_leaves_named(leaves, 0, "ada");
  ASSERT_FALSE(solo_nostra);
  EXPECT_EQ(error_text(solo_nostra.error()), "errore di gruppo: nessuna foglia con quel nome in questo gruppo");
}

TEST_F(Rimessa, ADeviceWithNewKeysTakesItsOwnLeafOnce) {
  auto nuovo = pc.leaf();
  auto ancora = pc.leaf();
  // Both packages are valid and belong to the pc, whose single leaf can be replaced once. The
  // phone, with nothing served, does not appear in the result.
  auto renewals = pair({kp(*nuovo), kp(*ancora)}, list_of({pc.entry(), telefono.entry()}));
  ASSERT_TRUE(renewals) << error_text(renewals.error());
  ASSERT_EQ(renewals->size(), 1u);
  EXPECT_EQ((*renewals)[0].old_key, pc_leaf->signer().public_key);
}

TEST_F(Rimessa, NothingCurrentOrSupersededIsUsedAgain) {
  auto nuovo = pc.leaf();
  // Superseded keys are compared as the hex of the leaf's public key.
  const std::string superata = to_hex(nuovo->signer().public_key);
  const struct {
    std::string_view caso;
    std::vector<std::string> served;
    std::vector<std::string> superate;
  } casi[] = {
      {"the key the leaf already has", {kp(*pc_leaf)}, {}},
      {"a superseded key", {kp(*nuovo)}, {superata}},
      {"nothing served", {}, {}},
  };
  for (const auto& c : casi) {
    // `nuovo` would be accepted without the superseded list, as the test above shows, so that list
    // alone turns it away.
    auto renewals = pair(c.served, std::nullopt, c.superate);
    ASSERT_FALSE(renewals) << c.caso;
    EXPECT_EQ(renewals.error().codice(), Codice::foglia_non_rifatta) << c.caso;
  }
}

TEST_F(Rimessa, AKeyPackageThatContradictsItsLeafEndsThePairing) {
  // Same address, label and device id as the pc, but its own seed. Its leaf is correctly bound to
  // its own identity, so what fails is the comparison with the identity already in the pc's leaf.
  Dispositivo impostore{address, "bruno"};
  impostore.member.device = pc.id;
  impostore.id = pc.id;
  auto altra_identita = impostore.leaf();
  // `pc.member` carries no binding, because `leaf` writes it only into its copy.
  mls::Participant senza_legame(pc.member, mls::Signer::generate());
  // Bound like any good leaf of the pc; only the list in the last case, where the pc is revoked,
  // makes it unacceptable.
  auto fuori_elenco = pc.leaf();
  const struct {
    std::string_view caso;
    std::string served;
    std::optional<protocol::SignedDeviceList> list;
    std::string testo;
  } casi[] = {
      {"another identity", kp(*altra_identita), std::nullopt,
       "errore di gruppo: una foglia servita per quel dispositivo non e la sua"},
      {"no binding", kp(senza_legame), std::nullopt,
       "errore di gruppo: una foglia servita per quel dispositivo non e la sua"},
      {"revoked in the list", kp(*fuori_elenco), list_of({pc.entry(true), telefono.entry()}),
       "elenco dei dispositivi non attendibile: una foglia viene da un dispositivo che il suo elenco firmato non "
       "riconosce"},
  };
  for (const auto& c : casi) {
    // These cases end in specific errors, where a package that is merely stale is passed over and
    // ends in `foglia_non_rifatta`.
    auto renewals = pair({c.served}, c.list);
    ASSERT_FALSE(renewals) << c.caso;
    EXPECT_EQ(error_text(renewals.error()), c.testo) << c.caso;
  }
}

TEST_F(Rimessa, ANewDeviceTakesOnlyTheLeafOfARevokedOne) {
  Dispositivo portatile{address, "bruno"};
  Dispositivo tablet{address, "bruno"};
  auto portatile_leaf = portatile.leaf();
  auto tablet_leaf = tablet.leaf();
  // The order matters: the first package served is the one expected to get the only free place.
  const std::vector<std::string> served{kp(*portatile_leaf), kp(*tablet_leaf)};

  // Without the person's list no new device is used; with it, only in the place of a revoked one.
  EXPECT_EQ(pair(served).error().codice(), Codice::foglia_non_rifatta);
  // All four devices are current, so neither of the leaves in the group may be given away.
  EXPECT_EQ(pair(served, list_of({pc.entry(), telefono.entry(), portatile.entry(), tablet.entry()})).error().codice(),
            Codice::foglia_non_rifatta);
  // Revoking the phone frees one place for two candidates. The laptop, served first, takes it and
  // the tablet is left out, hence a single renewal.
  auto renewals = pair(served, list_of({pc.entry(), telefono.entry(true), portatile.entry(), tablet.entry()}));
  ASSERT_TRUE(renewals) << error_text(renewals.error());
  ASSERT_EQ(renewals->size(), 1u);
  EXPECT_EQ((*renewals)[0].old_key, telefono_leaf->signer().public_key);
  EXPECT_EQ(to_hex((*renewals)[0].key_package), served[0]);
}

}  // namespace
}  // namespace qv::client
