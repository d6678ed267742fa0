/*
 * Checks hmac_label against its definition: HMAC-SHA-256 over the label text, a zero byte, the
 * data and a final byte 1. The same value is derived a second way through HKDF-Expand. The label
 * texts and some of their numbers are pinned too, since a changed text would give different keys.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "qv/crypto/hash.hpp"
#include "qv/protocol/comune/labels.hpp"

namespace qv::protocol {
namespace {

TEST(HmacLabel, IsHmacOverLabelZeroDataOne) {
  Key32 key{};
  key.fill(0x42);
  Bytes data = {1, 2, 3};
  for (auto label : {KdfLabel::PqxdhRoot, KdfLabel::LocalStore, KdfLabel::CustodeAzzera}) {
    auto text = label_text(label);
    Bytes message(text.begin(), text.end());
    message.push_back(0);
    message.insert(message.end(), data.begin(), data.end());
    message.push_back(1);
    EXPECT_EQ(hmac_label(key, label, data), crypto::hmac_sha256(key, message)) << text;

    // The same thing as the first block of HKDF-Expand with the key as the pseudorandom key.
    Bytes info(text.begin(), text.end());
    // No final 1 is added here: HKDF-Expand appends its own block counter, which is 1 for the
    // first block. Key32 takes just that one block.
    info.push_back(0);
    info.insert(info.end(), data.begin(), data.end());
    Key32 expanded;
    ASSERT_TRUE(crypto::hkdf_sha256_expand(key, info, expanded));
    EXPECT_EQ(hmac_label(key, label, data), expanded) << text;
  }
}

TEST(HmacLabel, EmptyDataIsLabelThenZeroOne) {
  Key32 key{9};
  auto text = label_text(KdfLabel::ChainKey);
  Bytes message(text.begin(), text.end());
  message.push_back(0);
  message.push_back(1);
  EXPECT_EQ(hmac_label(key, KdfLabel::ChainKey, {}), crypto::hmac_sha256(key, message));
}

TEST(KdfLabel, FixedOrderAndTexts) {
  EXPECT_EQ(label_text(KdfLabel::PqxdhRoot), "morvane/v1/pqxdh-root");
  EXPECT_EQ(static_cast<int>(KdfLabel::LocalStore), 7);
  EXPECT_EQ(label_text(KdfLabel::LocalStore), "morvane/v1/local-store");
  EXPECT_EQ(static_cast<int>(KdfLabel::CustodeAzzera), 20);
  EXPECT_EQ(label_text(KdfLabel::CustodeAzzera), "morvane/v1/custode-azzera");
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < kKdfLabelCount; ++i) {
    auto text = label_text(static_cast<KdfLabel>(i));
    EXPECT_TRUE(text.starts_with("morvane/v1/")) << text;
    // insert reports false for a text already in the set, so two labels sharing a text, and thus
    // their derived keys, fail here.
    EXPECT_TRUE(seen.insert(text).second) << text;
  }
}

}  // namespace
}  // namespace qv::protocol
