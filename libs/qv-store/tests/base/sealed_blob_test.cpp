/*
 * Checks the format and key derivation of sealed blobs by sealing under a parent key and opening
 * again with the right key, a wrong key or changed bytes. Derivation is compared with an HMAC put
 * together by hand, then the paths that reuse a keyed derivation, BlobKeys and the store's
 * blob_keys, are held to the same keys.
 */
#include <gtest/gtest.h>

#include "magazzino_di_prova.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/store/base/sealed_blob.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {
namespace {

// The bytes count up from 0, so a key read in the wrong order or cut short gives a different
// result, which a key of equal bytes could hide.
const Key32 kParent = [] {
  Key32 k;
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i);
  return k;
}();

TEST(SealedBlob, EmptyPayloadIsFortyEightBytesAndOpens) {
  auto blob = seal_blob(kParent, {});
  EXPECT_EQ(blob.size(), 48u);
  EXPECT_TRUE(test::must(open_sealed_blob(kParent, blob)).empty());
}

TEST(SealedBlob, SameInputTwiceGivesTwoBlobsThatBothOpen) {
  auto payload = to_bytes("ciao");
  auto a = seal_blob(kParent, payload);
  auto b = seal_blob(kParent, payload);
  // Sealing is not repeatable, so two blobs cannot be compared to learn whether their contents are
  // equal.
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), payload.size() + kSealOverhead);
  EXPECT_EQ(test::bytes_of(test::must(open_sealed_blob(kParent, a))), payload);
  EXPECT_EQ(test::bytes_of(test::must(open_sealed_blob(kParent, b))), payload);
}

TEST(SealedBlob, ShortInputsDoNotOpen) {
  // The lengths run up to 47, one below the 48 bytes of an empty payload.
  for (std::size_t n : {0u, 31u, 32u, 47u}) {
    auto r = open_sealed_blob(kParent, Bytes(n, 0));
    ASSERT_FALSE(r) << n;
    EXPECT_EQ(r.error().kind, StoreError::Kind::CannotOpen);
  }
}

TEST(SealedBlob, AnotherParentKeyDoesNotOpen) {
  auto blob = seal_blob(kParent, to_bytes("x"));
  Key32 other = kParent;
  other[0] ^= 1;
  EXPECT_EQ(open_sealed_blob(other, blob).error().kind, StoreError::Kind::CannotOpen);
}

TEST(SealedBlob, EveryChangedByteFailsToOpen) {
  auto blob = seal_blob(kParent, to_bytes("pagina"));
  for (std::size_t i = 0; i < blob.size(); ++i) {
    // A fresh copy for each position keeps it to one changed byte at a time; 6 bytes of payload
    // make 54 positions.
    auto changed = blob;
    changed[i] ^= 0x80;
    EXPECT_EQ(open_sealed_blob(kParent, changed).error().kind, StoreError::Kind::CannotOpen) << i;
  }
}

TEST(SealedBlob, KeyDerivationIsTheLabelledHmacBlock) {
  Bytes data = to_bytes("sale");
  // Builds the message as label, a zero byte, the data, a one byte. The flags leave out a
  // separator, to show that both take part in the key.
  auto expected = [&](std::string_view label, bool zero, bool one) {
    Bytes message = to_bytes(label);
    if (zero) message.push_back(0);
    message.insert(message.end(), data.begin(), data.end());
    if (one) message.push_back(1);
    return crypto::hmac_sha256(kParent, message);
  };
  auto key = derive_blob_key(kParent, data).expose();
  EXPECT_EQ(key, derive_blob_key(kParent, data).expose());
  EXPECT_EQ(key, expected("morvane/v1/local-store", true, true));
  // The label differs in its last letter alone.
  EXPECT_NE(key, expected("morvane/v1/local-storf", true, true));
  EXPECT_NE(key, expected("morvane/v1/local-store", false, true));
  EXPECT_NE(key, expected("morvane/v1/local-store", true, false));
}

// The derivation keyed once gives the same keys, for salts and for names long enough to take
// the other MAC path, and opens what the parent key sealed.
TEST(SealedBlob, KeysDerivedOnceForAPageAreTheSameKeys) {
  const BlobKeys keys(kParent);
  for (std::size_t size : {0u, 32u, 600u}) {
    Bytes data(size, 0x61);
    EXPECT_EQ(keys.derive(data).expose(), derive_blob_key(kParent, data).expose()) << size;
  }
  auto blob = seal_blob(kParent, to_bytes("pagina"));
  EXPECT_EQ(test::bytes_of(test::must(open_sealed_blob(keys, blob))), to_bytes("pagina"));
  Key32 other = kParent;
  other[0] ^= 1;
  EXPECT_EQ(open_sealed_blob(BlobKeys(other), blob).error().kind, StoreError::Kind::CannotOpen);
}

// The handle keeps the keyed derivation of the parent last asked for: asked for another, it
// must not seal under the one before.
TEST(SealedBlob, TheStoreSealsUnderTheParentAskedFor) {
  auto store = test::must(store_open_in_memory(test::root_key(1)));
  Key32 other = kParent;
  other[0] ^= 1;
  // The order covers a change of parent, the same parent twice and a return to the first. Opening
  // goes through the plain parent key, so a stale derivation in the store cannot agree with
  // itself.
  for (const Key32& parent : {kParent, other, other, kParent}) {
    auto blob = seal_blob(store.blob_keys(parent), to_bytes("riga"));
    EXPECT_EQ(test::bytes_of(test::must(open_sealed_blob(parent, blob))), to_bytes("riga"));
  }
}

}  // namespace
}  // namespace qv::store
