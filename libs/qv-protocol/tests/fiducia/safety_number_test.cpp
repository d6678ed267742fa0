// Expected values come from safety_number_reference.py beside this file.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "qv/protocol/fiducia/safety_number.hpp"

namespace qv::protocol {
namespace {

IdentityPublic keys_from(std::uint8_t first) {
  IdentityPublic out;
  for (std::uint8_t i = 0; i < 32; ++i) {
    out.verifying[i] = static_cast<std::uint8_t>(first + i);
    out.dh[i] = static_cast<std::uint8_t>(first + 32 + i);
  }
  return out;
}

const IdentityAddress kAlice{RealmId::public_realm(), *Uuid::parse("00000000-0000-4000-8000-000000000001")};
const IdentityAddress kBob{RealmId::tenant(*Uuid::parse("11111111-2222-4333-8444-555555555555")),
                           *Uuid::parse("00000000-0000-4000-8000-000000000002")};
const IdentityAddress kBobPublic{RealmId::public_realm(), kBob.aci};
const IdentityPublic kAliceKeys = keys_from(1);
const IdentityPublic kBobKeys = keys_from(101);

TEST(SafetyNumber, MatchesTheReferenceScript) {
  EXPECT_EQ(safety_number_half(kAlice, kAliceKeys), "872806000917261239340416223065");
  EXPECT_EQ(safety_number_half(kBob, kBobKeys), "378835713592182730984599053301");
  EXPECT_EQ(safety_number_half(kBobPublic, kBobKeys), "760355624975850522533661890410");
  EXPECT_EQ(safety_number(kAlice, kAliceKeys, kBob, kBobKeys),
            "378835713592182730984599053301872806000917261239340416223065");
}

// Halves worked out once are kept: asked again, under the same address with another key or
// the other way round, each gives its own answer.
TEST(SafetyNumber, KeptHalvesAnswerForTheirOwnAddressAndKey) {
  const std::string first = safety_number_half(kAlice, kAliceKeys);
  EXPECT_NE(safety_number_half(kAlice, kBobKeys), first);
  EXPECT_NE(safety_number_half(kBobPublic, kAliceKeys), first);
  EXPECT_EQ(safety_number_half(kAlice, kAliceKeys), "872806000917261239340416223065");
  EXPECT_EQ(safety_number_half(kBobPublic, kBobKeys), "760355624975850522533661890410");
}

// A half asked from several threads while none has it yet: those that come while one works it
// out wait for it, and every one gets the same answer.
TEST(SafetyNumber, AHalfAskedFromSeveralThreadsAtOnceIsTheSameForAll) {
  const IdentityPublic other_keys = keys_from(51);
  std::vector<std::string> halves(4);
  {
    std::vector<std::jthread> threads;
    for (auto& half : halves) threads.emplace_back([&half, &other_keys] { half = safety_number_half(kAlice, other_keys); });
  }
  for (const auto& half : halves) EXPECT_EQ(half, "624405713808876234092411178920");
}

TEST(SafetyNumber, OrderOfPartiesDoesNotMatter) {
  EXPECT_EQ(safety_number(kAlice, kAliceKeys, kBob, kBobKeys), safety_number(kBob, kBobKeys, kAlice, kAliceKeys));
  const std::string half = safety_number_half(kAlice, kAliceKeys);
  EXPECT_EQ(safety_number(kAlice, kAliceKeys, kAlice, kAliceKeys), half + half);
}

TEST(SafetyNumber, Grouping) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"1234567", "12345 67"},
      {"12345", "12345"},
      {"123456789012", "12345 67890 12"},
  };
  for (const auto& c : cases) EXPECT_EQ(group_by_five(c.in), c.out) << c.in;
  const std::string shown = group_by_five(safety_number(kAlice, kAliceKeys, kBob, kBobKeys));
  EXPECT_EQ(shown.size(), 71u);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), ' '), 11);
  EXPECT_EQ(shown.substr(0, 12), "37883 57135 ");
}

TEST(SafetyNumber, DoorKeyDigest) {
  EXPECT_EQ(door_key_digest_hex(Key32{}), "66687aadf862bd776c8fc18b8e9f8e20089714856ee233b3902a591d0d5f2925");
}

}  // namespace
}  // namespace qv::protocol
