#pragma once
// A group of three made with the library's own operations: Alice created it and added Bob
// and Carol with one commit, and Bob joined from its Welcome. Every key and lifetime is
// fixed, so that the seeds one run writes match the group of the run that reads them.

#include <cstdlib>
#include <optional>
#include <utility>

#include "qv/crypto/random.hpp"
#include "qv/mls/key_package.hpp"
#include "qv/mls/mls_group.hpp"

namespace qv::fuzz {

struct MlsFixture {
  SeededRandom random{11};
  SecretKey32 alice_key{random.array<32>()};
  SecretKey32 bob_key{random.array<32>()};
  SecretKey32 carol_key{random.array<32>()};
  mls::KeyPackageOptions options{mls::Lifetime{1'700'000'000, 1'900'000'000}, false, {}, {}};
  mls::KeyPackageBundle bob_bundle;
  mls::KeyPackageBundle carol_bundle;
  mls::MlsMessage welcome;
  std::optional<mls::MlsGroup> alice;
  std::optional<mls::MlsGroup> bob;

  MlsFixture() {
    alice = mls::MlsGroup::create(Bytes(16, 7), credential('a'), alice_key, {}, options, {}, random).value();
    bob_bundle = mls::make_key_package(credential('b'), bob_key, options, random).value();
    carol_bundle = mls::make_key_package(credential('c'), carol_key, options, random).value();
    const mls::KeyPackage packages[] = {bob_bundle.key_package, carol_bundle.key_package};
    auto added = alice->add_members(packages, std::nullopt, random).value();
    if (!alice->merge(std::move(added.staged))) std::abort();
    welcome = std::move(*added.welcome);
    bob = mls::MlsGroup::join(std::get<mls::Welcome>(welcome.message), bob_bundle, bob_key).value();
  }

  static mls::Credential credential(char name) { return mls::BasicCredential{Bytes{static_cast<std::uint8_t>(name)}}; }
};

inline MlsFixture& mls_fixture() {
  static MlsFixture made;
  return made;
}

}  // namespace qv::fuzz
