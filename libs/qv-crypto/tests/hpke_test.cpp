/*
 * Runs HPKE base mode against the vectors of RFC 9180 and against itself. The vectors come from
 * the text of the RFC: rfc_base_vectors walks its fenced blocks, read_entries turns a block into
 * named fields, and HpkeRfc keeps the vectors of the suites under test. Sender and receiver
 * contexts each count their messages, so the tests seal and open in step. The other tests cover
 * round trips, altered inputs, an open that fails midway and malformed keys.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <type_traits>

#include "qv/crypto/hex.hpp"
#include "qv/crypto/hpke.hpp"
#include "qv/test/vectors.hpp"

namespace qv::crypto::hpke {
namespace {

using Fields = std::map<std::string, std::string>;

// One setup with the encryptions and exports listed under it. Values stay as text, hex or decimal,
// until a test converts them.
struct RfcVector {
  Fields setup;
  std::vector<Fields> encryptions;
  std::vector<Fields> exports;
};

// "name: hex" lines, a value possibly continued on the following lines; blank lines
// separate the entries of a list.
std::vector<Fields> read_entries(const std::vector<std::string>& lines) {
  // Begins with one empty entry so that back() is valid from the first line; if it is still empty
  // at the end it is dropped, and a block without fields gives an empty list.
  std::vector<Fields> entries(1);
  std::string last;
  for (const auto& line : lines) {
    if (line.empty()) {
      // Several blank lines in a row open a single new entry.
      if (!entries.back().empty()) entries.emplace_back();
      continue;
    }
    auto colon = line.find(':');
    if (colon == std::string::npos) {
      // No colon means the line continues the last named value: "ct: ab" followed by "cd" gives
      // "abcd".
      entries.back()[last] += line;
      continue;
    }
    last = line.substr(0, colon);
    auto value = line.substr(colon + 1);
    // When nothing follows the colon, find_first_not_of gives npos and erase leaves an empty
    // string, to be filled by continuation lines if there are some.
    value.erase(0, value.find_first_not_of(' '));
    entries.back()[last] = value;
  }
  if (entries.back().empty()) entries.pop_back();
  return entries;
}

// Every base-mode vector of the reference text, with its encryptions and exports.
std::vector<RfcVector> rfc_base_vectors() {
  std::istringstream text(test::read_text(test::shared_path("reference/rfc9180-hpke.md")));
  std::vector<RfcVector> vectors;
  std::string heading, line;
  // Encryptions and exports belong to the last setup heading, which may be of another mode.
  bool in_base = false;
  bool in_block = false;
  std::vector<std::string> block;
  while (std::getline(text, line)) {
    // The same marker opens and closes a block. The lines are parsed at the closing one, when
    // in_block is still true; at the opening one only the flag changes.
    if (line.starts_with("~~~")) {
      if (in_block && in_base) {
        auto entries = read_entries(block);
        if (heading == "### Base Setup Information") {
          vectors.push_back({entries.at(0), {}, {}});
        } else if (heading == "#### Encryptions") {
          // Relies on the order of the text: the setup block has already pushed the vector these
          // entries belong to.
          vectors.back().encryptions = entries;
        } else if (heading == "#### Exported Values") {
          vectors.back().exports = entries;
        }
      }
      block.clear();
      in_block = !in_block;
    } else if (in_block) {
      block.push_back(line);
    } else if (line.starts_with("#")) {
      heading = line;
      // "#### Encryptions" does not match "### ", as its fourth character is another "#", so a
      // subsection keeps the mode of its setup. The next heading of level two or three decides it
      // anew.
      if (line.starts_with("### ") || line.starts_with("## ")) in_base = line == "### Base Setup Information";
    }
  }
  return vectors;
}

// A missing field fails the test but does not throw: the caller gets empty bytes and its remaining
// checks still run.
Bytes field(const Fields& fields, const std::string& name) {
  auto it = fields.find(name);
  if (it == fields.end()) {
    ADD_FAILURE() << "missing " << name;
    return {};
  }
  return test::hex(it->second);
}

class HpkeRfc : public testing::Test {
 protected:
  static std::vector<RfcVector> x25519_vectors() {
    std::vector<RfcVector> out;
    for (auto& v : rfc_base_vectors()) {
      // The identifiers are compared as the decimal text of the RFC; KEM 32 is 0x0020, X25519 with
      // HKDF-SHA256. operator[] adds an empty value for an absent field, which matches none of
      // them, and is why v is not const.
      if (v.setup["mode"] == "0" && v.setup["kem_id"] == "32" && v.setup["kdf_id"] == "1" &&
          (v.setup["aead_id"] == "1" || v.setup["aead_id"] == "3")) {
        out.push_back(std::move(v));
      }
    }
    return out;
  }
};

TEST_F(HpkeRfc, BaseModeVectorsForBothAeads) {
  auto vectors = x25519_vectors();
  std::set<std::string> aeads;
  for (const auto& v : vectors) aeads.insert(v.setup.at("aead_id"));
  // Without this, a parser that found nothing would leave the loop below with no vectors and the
  // test would pass.
  ASSERT_EQ(aeads, (std::set<std::string>{"1", "3"}));

  for (const auto& v : vectors) {
    SCOPED_TRACE("aead_id " + v.setup.at("aead_id"));
    // Works because the enumerators carry the RFC's own identifiers, so "1" and "3" convert
    // directly.
    auto aead = static_cast<AeadId>(std::stoi(v.setup.at("aead_id")));
    auto info = field(v.setup, "info");

    auto receiver = derive_key_pair(field(v.setup, "ikmR")).value();
    EXPECT_EQ(Bytes(receiver.private_key.begin(), receiver.private_key.end()), field(v.setup, "skRm"));
    EXPECT_EQ(receiver.public_key, field(v.setup, "pkRm"));
    auto ephemeral = derive_key_pair(field(v.setup, "ikmE")).value();
    EXPECT_EQ(ephemeral.public_key, field(v.setup, "pkEm"));

    // The ephemeral pair is derived from ikmE instead of being drawn at random, which is what
    // makes enc and every ciphertext comparable with the vector.
    auto sender = setup_base_sender_with_ephemeral(aead, receiver.public_key, info, field(v.setup, "ikmE"));
    ASSERT_TRUE(sender);
    EXPECT_EQ(sender->enc, field(v.setup, "enc"));
    auto opener = setup_base_receiver(aead, sender->enc, receiver.private_key, info);
    ASSERT_TRUE(opener);

    // The listed sequence numbers skip some; every skipped one is used on dummy data.
    ASSERT_FALSE(v.encryptions.empty());
    // The sequence number both contexts will use next. If the list goes from 2 to 4, next is 3
    // after the first of them and one dummy message is sent before the second.
    std::uint64_t next = 0;
    for (const auto& e : v.encryptions) {
      auto sequence = std::stoull(e.at("sequence number"));
      SCOPED_TRACE("sequence " + std::to_string(sequence));
      for (; next < sequence; ++next) {
        auto filler = sender->context.seal({}, {});
        ASSERT_TRUE(filler);
        // The receiver has to open the dummy too, or its count would fall behind and the next
        // listed ciphertext would not open.
        ASSERT_TRUE(opener->open({}, *filler));
      }
      auto ct = sender->context.seal(field(e, "aad"), field(e, "pt"));
      ASSERT_TRUE(ct);
      EXPECT_EQ(*ct, field(e, "ct"));
      auto pt = opener->open(field(e, "aad"), field(e, "ct"));
      ASSERT_TRUE(pt);
      EXPECT_EQ(*pt, field(e, "pt"));
      ++next;
    }

    ASSERT_FALSE(v.exports.empty());
    for (const auto& x : v.exports) {
      auto context = field(x, "exporter_context");
      auto length = std::stoul(x.at("L"));
      // Both ends must export the same value, and having sealed and opened messages beforehand
      // must not change it.
      EXPECT_EQ(sender->context.export_secret(context, length).value(), field(x, "exported_value"));
      EXPECT_EQ(opener->export_secret(context, length).value(), field(x, "exported_value"));
    }
  }
}

// The pairs of every vector derived in one batch, set from the last input to the first: each is
// the vector's, and a sender set up with its ephemeral pair sends the vector's enc.
TEST_F(HpkeRfc, PairsDerivedTogetherAreTheVectors) {
  const auto vectors = x25519_vectors();
  ASSERT_FALSE(vectors.empty());
  // Two slots for each vector: 2i for the receiver's pair and 2i + 1 for the ephemeral one.
  KeyPairBatch batch(2 * vectors.size());
  // The test comes before the decrement, so the unsigned index ends at 0 without wrapping. With
  // two vectors it runs 3, 2, 1, 0, and slot 3 takes ikmE of vector 1.
  for (std::size_t i = 2 * vectors.size(); i-- > 0;) {
    const auto& v = vectors[i / 2];
    ASSERT_TRUE(batch.derive(i, field(v.setup, i % 2 == 0 ? "ikmR" : "ikmE")));
  }
  const auto pairs = batch.finish();
  ASSERT_EQ(pairs.size(), 2 * vectors.size());
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    const auto& v = vectors[i];
    SCOPED_TRACE("aead_id " + v.setup.at("aead_id"));
    const auto& receiver = pairs[2 * i];
    const auto& ephemeral = pairs[2 * i + 1];
    EXPECT_EQ(Bytes(receiver.private_key.begin(), receiver.private_key.end()), field(v.setup, "skRm"));
    EXPECT_EQ(receiver.public_key, field(v.setup, "pkRm"));
    EXPECT_EQ(Bytes(ephemeral.private_key.begin(), ephemeral.private_key.end()), field(v.setup, "skEm"));
    EXPECT_EQ(ephemeral.public_key, field(v.setup, "pkEm"));
    const auto aead = static_cast<AeadId>(std::stoi(v.setup.at("aead_id")));
    auto sender = setup_base_sender_with_key_pair(aead, receiver.public_key, field(v.setup, "info"), ephemeral);
    ASSERT_TRUE(sender);
    EXPECT_EQ(sender->enc, field(v.setup, "enc"));
  }
}

TEST_F(HpkeRfc, SingleShotOpensTheFirstEncryption) {
  for (const auto& v : x25519_vectors()) {
    auto aead = static_cast<AeadId>(std::stoi(v.setup.at("aead_id")));
    const auto& first = v.encryptions.front();
    // A single-shot open starts from a new context at sequence 0, so only the first listed
    // encryption can be opened this way.
    auto pt = open_base(aead, field(v.setup, "enc"), field(v.setup, "skRm"), field(v.setup, "info"),
                        field(first, "aad"), field(first, "ct"));
    ASSERT_TRUE(pt);
    EXPECT_EQ(*pt, field(first, "pt"));
  }
}

class HpkeRoundTrip : public testing::TestWithParam<AeadId> {};

TEST_P(HpkeRoundTrip, SealThenOpenAndTamper) {
  SeededRandom rng(3);
  auto keys = generate_key_pair(rng).value();
  auto sealed = seal_base(GetParam(), keys.public_key, as_bytes("info"), as_bytes("aad"), as_bytes("ciao"), rng);
  ASSERT_TRUE(sealed);
  auto opened = open_base(GetParam(), sealed->enc, keys.private_key, as_bytes("info"), as_bytes("aad"),
                          sealed->ciphertext);
  ASSERT_TRUE(opened);
  EXPECT_EQ(as_text(*opened), "ciao");

  auto flipped = sealed->ciphertext;
  flipped[0] ^= 1;
  // Each row alters one input, in turn the ciphertext, the info and the aad. All three must fail
  // with the same kind of error, so the result does not tell which one was wrong.
  for (auto [info, aad, ct] : {std::tuple{"info", "aad", flipped}, std::tuple{"altro", "aad", sealed->ciphertext},
                               std::tuple{"info", "altro", sealed->ciphertext}}) {
    auto bad = open_base(GetParam(), sealed->enc, keys.private_key, as_bytes(info), as_bytes(aad), ct);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, CryptoError::Kind::DecryptionFailed);
  }
}

TEST_P(HpkeRoundTrip, FailedOpenKeepsTheSequence) {
  SeededRandom rng(4);
  auto keys = generate_key_pair(rng).value();
  auto sender = setup_base_sender(GetParam(), keys.public_key, {}, rng);
  ASSERT_TRUE(sender);
  auto receiver = setup_base_receiver(GetParam(), sender->enc, keys.private_key, {});
  ASSERT_TRUE(receiver);
  auto first = *sender->context.seal({}, as_bytes("uno"));
  auto second = *sender->context.seal({}, as_bytes("due"));
  // The second message was sealed under sequence 1 while the receiver is still at 0, so it fails.
  // If that failure advanced the count, "uno" could no longer be opened below.
  EXPECT_FALSE(receiver->open({}, second));
  EXPECT_EQ(as_text(*receiver->open({}, first)), "uno");
  EXPECT_EQ(as_text(*receiver->open({}, second)), "due");
}

INSTANTIATE_TEST_SUITE_P(BothAeads, HpkeRoundTrip, testing::Values(AeadId::Aes128Gcm, AeadId::ChaCha20Poly1305));

static_assert(!std::is_copy_constructible_v<Context> && !std::is_copy_assignable_v<Context>,
              "a copied context would reuse nonces");

TEST(Hpke, RefusesMalformedKeys) {
  auto keys = derive_key_pair(as_bytes("ikm")).value();
  Bytes short_key(31, 9);
  Key32 zero{};  // small-order point: the shared secret would be all zero
  struct Case {
    const char* name;
    Bytes public_key;
    CryptoError error;
  };
  for (const auto& c : {Case{"short", short_key, CryptoError::invalid_length(32, 31)},
                        Case{"small order", Bytes(zero.begin(), zero.end()), CryptoError::invalid_key_material()}}) {
    auto sender = setup_base_sender(AeadId::ChaCha20Poly1305, c.public_key, {});
    ASSERT_FALSE(sender) << c.name;
    EXPECT_EQ(sender.error(), c.error) << c.name;
    // The same bytes now stand in for enc, which is itself a public key and must be refused with
    // the same error.
    auto receiver = setup_base_receiver(AeadId::ChaCha20Poly1305, c.public_key, keys.private_key, {});
    ASSERT_FALSE(receiver) << c.name;
    EXPECT_EQ(receiver.error(), c.error) << c.name;
  }
  // Here enc is a proper key and the private key is the short one, so the length error can only
  // come from the latter.
  auto receiver = setup_base_receiver(AeadId::ChaCha20Poly1305, keys.public_key, short_key, {});
  ASSERT_FALSE(receiver);
  EXPECT_EQ(receiver.error(), CryptoError::invalid_length(32, 31));
}

}  // namespace
}  // namespace qv::crypto::hpke
