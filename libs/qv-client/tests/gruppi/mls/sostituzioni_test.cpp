/*
 * Feeds a Remove and an Add to recognise_replacements and checks when the pair counts as a member
 * coming back under a new leaf key, and when that replacement is authorised. Authorisation comes
 * from a JSON list of reduced requests passed as bytes beside the proposals. The first test keeps
 * the proposals fixed and varies those bytes; the second keeps the bytes valid and varies the
 * proposals.
 */
#include "gruppi/mls/sostituzioni.hpp"

#include <gtest/gtest.h>

#include "prova_rientro.hpp"

namespace qv::client::gruppi::mls {
namespace {

struct Recognising : prova::Rejoining {
  // A leaf index in the tree, which has to agree with the place bruno holds in the group built by
  // the base fixture.
  std::uint32_t bruno_leaf() const { return 1; }
  // The message must decode and hold a KeyPackage: the result is dereferenced unchecked, and
  // std::get throws for another kind of message.
  qv::mls::KeyPackage key_package_of(ByteView message) const {
    return std::get<qv::mls::KeyPackage>(qv::mls::decode_mls_message(message)->message);
  }
  std::vector<qv::mls::StagedProposal> replacing_bruno(ByteView message) const {
    return {{0, qv::mls::Remove{bruno_leaf()}}, {0, qv::mls::Add{key_package_of(message)}}};
  }
  // The tail goes after the finished JSON, to try what may follow the list.
  std::string aad(const std::vector<RichiestaRidotta>& requests, std::string_view tail = "") const {
    return richieste_ridotte_json(requests).value() + std::string(tail);
  }
};

TEST_F(Recognising, AuthorisedOnlyByAVerifyingRequest) {
  const auto reduced = validate(request()).value().reduced;
  auto forged = reduced;
  // Changes the digit whatever it was: '0' becomes '1' and anything else becomes '0'.
  forged.firma[0] = forged.firma[0] == '0' ? '1' : '0';
  // Two requests, the second without its reference.
  auto no_ref = aad({reduced, reduced});
  // rfind finds the last occurrence, the one in the second element; 8 is the length of the name
  // with its two quotes.
  no_ref.replace(no_ref.rfind("\"kp_ref\""), 8, "\"kp_rif\"");
  // A well-formed request that does not verify is passed over and a later one can still authorise,
  // but a malformed element spoils the whole list, even after a valid first one.
  const struct {
    const char* name;
    std::string aad;
    bool authorised;
  } cases[] = {
      {"no data", "", false},
      {"a valid request", aad({reduced}), true},
      {"firma altered", aad({forged}), false},
      {"the invalid one first", aad({forged, reduced}), true},
      {"an object, not a list", R"({"morvane_rientro_v1":{}})", false},
      {"a line feed after", aad({reduced}, "\n"), true},
      {"another byte after", aad({reduced}, "x"), false},
      {"one element of two without kp_ref", no_ref, false},
  };
  // The replacement is reported with the same keys, device and labels in every case; only the two
  // flags follow the data.
  for (const auto& c : cases) {
    const auto out = recognise_replacements(replacing_bruno(new_key_package), as_bytes(c.aad), group.group, *anna, "carla");
    ASSERT_EQ(out.seen.size(), 1u) << c.name;
    const auto& seen = out.seen[0];
    EXPECT_EQ(seen.authorised, c.authorised) << c.name;
    EXPECT_EQ(out.replacement_only, c.authorised) << c.name;
    EXPECT_EQ(seen.by, "carla");
    EXPECT_EQ(seen.replaced_label, bruno_record.label);
    EXPECT_EQ(seen.old_key, bruno->signer().public_key);
    EXPECT_EQ(seen.new_key, bruno_again->signer().public_key);
    EXPECT_EQ(seen.device, bruno_record.device);
    EXPECT_EQ(seen.new_label, bruno_record.label);
    EXPECT_FALSE(seen.without_admin);
  }
}

TEST_F(Recognising, WhatIsNoReplacement) {
  // Valid data throughout, so an empty result below can only come from the proposals.
  const auto text = aad({validate(request()).value().reduced});
  // The same leaf key again.
  const auto same_key = new_key_package_message(*bruno).value();
  EXPECT_TRUE(recognise_replacements(replacing_bruno(same_key), as_bytes(text), group.group, *anna, "c").seen.empty());
  // Another person's KeyPackage.
  auto dario = prova::bound_participant(prova::member("dario", prova::new_address()), prova::seed(9));
  const auto others = new_key_package_message(*dario).value();
  EXPECT_TRUE(recognise_replacements(replacing_bruno(others), as_bytes(text), group.group, *anna, "c").seen.empty());
  // An authorised replacement beside another removal is not replacement-only.
  auto proposals = replacing_bruno(new_key_package);
  // Leaf 2 is not bruno's. The pair stays authorised, but the extra removal means the commit does
  // more than replace.
  proposals.push_back({0, qv::mls::Remove{2}});
  const auto mixed = recognise_replacements(proposals, as_bytes(text), group.group, *anna, "c");
  ASSERT_EQ(mixed.seen.size(), 1u);
  EXPECT_TRUE(mixed.seen[0].authorised);
  EXPECT_FALSE(mixed.replacement_only);
}

}  // namespace
}  // namespace qv::client::gruppi::mls
