/*
 * Follows key packages from creation to removal, both the ordinary ones and the fallbacks that are
 * renewed by age. The participant lists reference texts for published packages and for fallbacks,
 * while the packages themselves lie in its storage under a key made from the reference. The tests
 * read both sides, because a listed entry can outlast its package. Time is passed in as
 * milliseconds, so ageing is tested without waiting.
 */
#include "gruppi/mls/pacchetti.hpp"

#include <gtest/gtest.h>

#include "prova_mls.hpp"
#include "qv/mls/framing.hpp"
#include "qv/mls/key_package.hpp"
#include "qv/mls/mls_group.hpp"

namespace qv::client::gruppi::mls {
namespace {

qv::mls::KeyPackage key_package_of(ByteView message) {
  auto decoded = qv::mls::decode_mls_message(message);
  EXPECT_TRUE(decoded);
  return std::get<qv::mls::KeyPackage>(decoded->message);
}

// Goes from reference text to reference bytes to storage key. The text is dereferenced unchecked,
// so it must be one that key_package_reference_of_text accepts.
bool stored(const Participant& p, std::string_view reference) {
  return p.storage().get(qv::mls::key_package_key(*key_package_reference_of_text(reference))).has_value();
}

std::vector<protocol::Ripiego> fallbacks(Participant& p) {
  return p.with_ripiego([](const auto& l) { return l; });
}

TEST(KeyPackages, PublishedOnesAreListedAndStored) {
  auto p = prova::participant("anna");
  auto message = new_key_package_message(*p);
  ASSERT_TRUE(message) << message.error().text();
  const auto kp = key_package_of(*message);
  EXPECT_TRUE(qv::mls::validate_key_package(kp, std::nullopt));
  EXPECT_FALSE(qv::mls::is_last_resort(kp));
  EXPECT_EQ(kp.cipher_suite, 0x0001);
  EXPECT_EQ(kp.leaf_node.capabilities.cipher_suites, std::vector<std::uint16_t>{0x0001});
  EXPECT_EQ(kp.leaf_node.capabilities.extensions, (std::vector<std::uint16_t>{0xF101, 0xF102}));
  EXPECT_TRUE(kp.leaf_node.extensions.empty());

  const auto listed = p->with_pubblicate([](const auto& l) { return l; });
  ASSERT_EQ(listed.size(), 1u);
  // Two digits for the length and 64 for the reference itself: hex 20 is 32, the number of bytes
  // that follow.
  EXPECT_EQ(listed[0].size(), 66u);
  EXPECT_TRUE(listed[0].starts_with("20"));
  const auto encoded = qv::mls::tls::encode(kp).value();
  EXPECT_EQ(*key_package_reference_of_text(listed[0]), qv::mls::make_key_package_ref(encoded).value());
  EXPECT_TRUE(stored(*p, listed[0]));

  // One for the maintenance round is stored, not listed.
  ASSERT_TRUE(new_key_package(*p));
  EXPECT_EQ(p->with_pubblicate([](const auto& l) { return l.size(); }), 1u);
}

TEST(KeyPackages, FallbackUpkeepByAge) {
  constexpr std::uint64_t kDay = kDayMs;
  auto p = prova::participant("anna");
  // None yet: a new one, offered until the service takes it.
  auto first = fallback_key_package_message(*p, 0, false);
  ASSERT_TRUE(first && *first);
  EXPECT_TRUE(qv::mls::is_last_resort(key_package_of(**first)));
  EXPECT_EQ(key_package_of(**first).leaf_node.capabilities.extensions,
            (std::vector<std::uint16_t>{0xF101, 0xF102, 0x000a}));
  // Not yet marked as published, so a day later the same message is offered again and the list
  // doesn't grow.
  EXPECT_EQ(fallback_key_package_message(*p, kDay, false).value(), *first);
  ASSERT_EQ(fallbacks(*p).size(), 1u);
  mark_newest_fallback_published(*p);

  // Once published, a fallback is left alone on day 44 and gets a successor on day 45; an empty
  // result means there is nothing to publish.
  EXPECT_FALSE(fallback_key_package_message(*p, 44 * kDay, false).value());
  EXPECT_EQ(fallbacks(*p).size(), 1u);
  ASSERT_TRUE(fallback_key_package_message(*p, 45 * kDay, false).value());
  auto list = fallbacks(*p);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].nata_ms, 45 * kDay);
  EXPECT_FALSE(list[1].pubblicata);
  mark_newest_fallback_published(*p);

  // The older one stays for peers until its successor is 30 days old.
  EXPECT_FALSE(fallback_key_package_message(*p, 74 * kDay, false).value());
  // The successor was born on day 45: on day 74 it is 29 days old and the older one stays, on day
  // 75 it is 30 and the older one goes from both list and storage.
  EXPECT_EQ(fallbacks(*p).size(), 2u);
  EXPECT_TRUE(stored(*p, list[0].riferimento));
  EXPECT_FALSE(fallback_key_package_message(*p, 75 * kDay, false).value());
  ASSERT_EQ(fallbacks(*p).size(), 1u);
  EXPECT_EQ(fallbacks(*p)[0].riferimento, list[1].riferimento);
  EXPECT_FALSE(stored(*p, list[0].riferimento));

  // Renewal makes a new one whatever the age.
  ASSERT_TRUE(fallback_key_package_message(*p, 75 * kDay, true).value());
  EXPECT_EQ(fallbacks(*p).size(), 2u);
}

TEST(KeyPackages, AnUnpublishedFallbackWhoseKeyPackageIsGoneIsMadeAgain) {
  auto p = prova::participant("anna");
  ASSERT_TRUE(fallback_key_package_message(*p, 0, false));
  const auto gone = fallbacks(*p)[0].riferimento;
  qv::mls::forget_key_package(p->storage(), *key_package_reference_of_text(gone));
  // The old entry is still unpublished, but its package can't be offered any more, so a new one is
  // added beside it.
  ASSERT_TRUE(fallback_key_package_message(*p, 1, false).value());
  EXPECT_EQ(fallbacks(*p).size(), 2u);
  mark_newest_fallback_published(*p);
  auto empty = prova::participant("bruno");
  mark_newest_fallback_published(*empty);
  EXPECT_TRUE(fallbacks(*empty).empty());
}

TEST(KeyPackages, TrimmingKeepsTheNewest) {
  auto p = prova::participant("anna");
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(new_published_key_package(*p));
  // Puts an unreadable entry at the front, so the real packages are list[1] to list[5], oldest
  // first.
  auto list = p->with_pubblicate([](auto& l) {
    l.insert(l.begin(), "zz");
    return l;
  });
  qv::mls::forget_key_package(p->storage(), *key_package_reference_of_text(list[1]));
  EXPECT_EQ(trim_published_leaves(*p, 10).value(), 0u);
  // The bad entry and the one already gone count for nothing.
  EXPECT_EQ(trim_published_leaves(*p, 2).value(), 2u);
  // Of the four packages still stored, list[2] and list[3] are dropped to reach the limit of two;
  // the bad entry and the missing one have left the list as well.
  EXPECT_EQ(p->with_pubblicate([](const auto& l) { return l; }), (std::vector<std::string>{list[4], list[5]}));
  EXPECT_FALSE(stored(*p, list[2]));
  EXPECT_TRUE(stored(*p, list[5]));
}

TEST(KeyPackages, ReferenceTexts) {
  // Refused are a length with no digits after it, a character that isn't hex, and 33 bytes where
  // the length says 32.
  EXPECT_FALSE(key_package_reference_of_text("20"));
  EXPECT_FALSE(key_package_reference_of_text("2g" + std::string(64, '0')));
  EXPECT_FALSE(key_package_reference_of_text("20" + std::string(66, '0')));
  EXPECT_TRUE(key_package_reference_of_text("20" + std::string(64, 'a')));
}

}  // namespace
}  // namespace qv::client::gruppi::mls
