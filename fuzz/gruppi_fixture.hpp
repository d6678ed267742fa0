#pragma once
// A group of the client's group layer, made with fixed keys so that the seeds one run writes
// match the group of the run that reads them: anna made it, administers it and alone adds
// people (the rule that only administrators add is on), then added
// bruno, whose leaf is bound to his identity key, and carla, an archive device, with one commit;
// both joined from its Welcome. Dario's KeyPackage waits in his storage for a Welcome. Every
// input works on copies: the views and the participants' storages here never change.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "broken.hpp"
#include "gruppi/mls/gruppo.hpp"
#include "gruppi/mls/ingresso.hpp"
#include "gruppi/mls/legame.hpp"
#include "gruppi/mls/pacchetti.hpp"
#include "gruppi/mls/partecipante.hpp"
#include "gruppi/mls/regole.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/mls/job_runner.hpp"
#include "qv/mls/key_package.hpp"
#include "qv/mls/tls.hpp"
#include "qv/protocol/json.hpp"

namespace qv::fuzz {

namespace gm = client::gruppi::mls;

struct GruppiMember {
  protocol::MemberRef identity;
  gm::Signer signer;
  // What its participant's storage holds.
  mls::Storage::Map storage;

  // A participant of its own over a copy of that storage.
  std::unique_ptr<gm::Participant> participant() const {
    return std::make_unique<gm::Participant>(identity, signer, storage);
  }
};

struct GruppiFixture {
  enum Who : std::uint8_t { kAnna, kBruno, kCarla, kMembers };

  SeededRandom random{29};
  SecretKey32 bruno_identity{random.array<32>()};
  std::array<GruppiMember, kMembers> members;
  // Each member's view of the group at epoch 1.
  std::vector<gm::GroupHandle> views;
  GruppiMember dario;
  mls::KeyPackageBundle dario_bundle;
  // Anna's commit adding dario, merged on a copy of her view, and its Welcome.
  Bytes dario_added;
  mls::Welcome dario_welcome;

  GruppiFixture() {
    members[kAnna] = member("anna", 1, protocol::MemberRole::Device);
    members[kBruno] = member("bruno", 2, protocol::MemberRole::Device);
    members[kCarla] = member("carla", 3, protocol::MemberRole::Archive);
    bind(members[kBruno], bruno_identity);
    dario = member("dario", 4, protocol::MemberRole::Device);

    auto anna = members[kAnna].participant();
    const auto admins = protocol::json::to_json(std::vector<std::string>{"anna"});
    const auto rules = protocol::json::to_json(gm::Regole{true});
    std::vector<mls::Extension> extensions{{gm::kAdminsExtension, to_bytes(admins)},
                                           {gm::kRulesExtension, to_bytes(rules)}};
    auto created = mls::MlsGroup::create(Bytes(16, 0x47), credential(*anna), anna->signer().private_key,
                                         std::move(extensions), options(), gm::group_config(), random)
                       .value();
    gm::GroupHandle anna_view(std::move(created));
    anna_view.group.use_jobs(mls::sequential_jobs());
    std::vector<mls::KeyPackage> added;
    for (auto who : {kBruno, kCarla}) added.push_back(stored_key_package(members[who]).key_package);
    auto commit = anna_view.group.add_members(added, std::nullopt, random).value();
    if (!anna_view.group.merge(std::move(commit.staged))) std::abort();
    const auto welcome = mls::tls::encode(*commit.welcome).value();
    views.push_back(std::move(anna_view));
    for (auto who : {kBruno, kCarla}) {
      auto participant = members[who].participant();
      auto joined = gm::join_group_from_welcome(*participant, welcome, false, [](ByteView) { return false; });
      views.push_back(std::move(joined.value().handle));
      views.back().group.use_jobs(mls::sequential_jobs());
    }

    dario_bundle = stored_key_package(dario);
    auto adder = views[kAnna];
    const mls::KeyPackage packages[] = {dario_bundle.key_package};
    auto adding = adder.group.add_members(packages, std::nullopt, random).value();
    dario_added = mls::tls::encode(adding.commit).value();
    dario_welcome = std::get<mls::Welcome>(adding.welcome->message);
  }

  static mls::KeyPackageOptions options() {
    mls::KeyPackageOptions out;
    out.lifetime = mls::Lifetime{1'700'000'000, 1'900'000'000};
    out.extensions = {gm::kAdminsExtension, gm::kRulesExtension};
    return out;
  }

  // The client's own credential of the member.
  static mls::Credential credential(const gm::Participant& participant) {
    return gm::own_credential_with_key(participant).value().credential;
  }

  // Its KeyPackage as the client makes one, kept in its storage.
  mls::KeyPackageBundle stored_key_package(GruppiMember& m) {
    auto participant = m.participant();
    auto bundle = mls::make_key_package(credential(*participant), m.signer.private_key, options(), random).value();
    if (!mls::store_key_package(participant->storage(), bundle)) std::abort();
    m.storage = participant->storage().entries();
    return bundle;
  }

  GruppiMember member(std::string label, std::uint8_t n, protocol::MemberRole role) {
    GruppiMember out;
    out.identity.address = {protocol::RealmId::public_realm(), uuid(n, 0xa0)};
    out.identity.device = uuid(n, 0xd0);
    out.identity.role = role;
    out.identity.label = std::move(label);
    out.signer.private_key = SecretKey32(random.array<32>());
    const auto public_key = crypto::ed25519_public_from_seed(out.signer.private_key);
    out.signer.public_key.assign(public_key.begin(), public_key.end());
    return out;
  }

  // The leaf bound to the identity key, as the client binds its own.
  static void bind(GruppiMember& m, const SecretKey32& identity) {
    m.identity.identity = protocol::IdentityPublic{crypto::ed25519_public_from_seed(identity), Key32{}};
    m.identity.legame =
        to_hex(crypto::ed25519_sign(identity, gm::legame_foglia_transcript(m.identity, m.signer.public_key)));
  }

  static Uuid uuid(std::uint8_t n, std::uint8_t tag) {
    Uuid out;
    out.bytes.fill(n);
    out.bytes[0] = tag;
    return out;
  }
};

inline const GruppiFixture& gruppi_fixture() {
  static const GruppiFixture made;
  return made;
}

}  // namespace qv::fuzz
