/*
 * Checks how stickers are sealed, listed, replaced and read back against an open test store. Tests
 * write through the store's own calls, or put sealed or broken rows straight into the table to
 * reach forms those calls don't produce. They fix the payload layout, the newest-first order, and
 * the line between a payload that opens but is malformed, which reads as absent, and one that does
 * not open, which is an error.
 */
#include <gtest/gtest.h>

#include "magazzino_di_prova.hpp"
#include "qv/store/base/sealed_blob.hpp"
#include "qv/store/messaggi/stickers.hpp"

namespace qv::store {
namespace {

using test::must;

class Stickers : public test::OpenStoreTest {
 protected:
  // A payload written as is, for the forms the store itself never writes.
  void put_raw(std::string_view id, const Bytes& payload, std::int64_t at_ms) {
    auto stmt = must(s().connection().prepare("INSERT INTO stickers (id, sealed, at_ms) VALUES (?1, ?2, ?3)"));
    stmt.bind_all(id, seal_blob(s().root_key(), payload), at_ms);
    must(stmt.run());
  }
  // Opens the sealed column with the root key, so a test can compare the exact plaintext layout;
  // an id without a row fails the test.
  Bytes payload_of(std::string_view id) {
    auto stmt = must(s().connection().prepare("SELECT sealed FROM stickers WHERE id = ?1"));
    stmt.bind(1, id);
    must(stmt.require_row());
    return test::bytes_of(must(open_sealed_blob(s().root_key(), must(stmt.blob(0)))));
  }
};

const Bytes kPng = {0x89, 'P', 'N', 'G'};

TEST_F(Stickers, PutListReplaceDelete) {
  must(sticker_put(s(), "a", kPng, "😀", 10));
  must(sticker_put(s(), "b", Bytes{1, 2}, std::nullopt, 20));
  // The payload starts with the emoji's byte length in four bytes, high byte first. Without an
  // emoji it is zero and the picture follows at once.
  EXPECT_EQ(payload_of("b"), (Bytes{0, 0, 0, 0, 1, 2}));
  // Four bytes of length, four for the emoji in UTF-8, then the picture.
  EXPECT_EQ(payload_of("a").size(), 4u + 4u + kPng.size());
  EXPECT_EQ(must(sticker_count(s())), 2u);
  EXPECT_EQ(must(stickers_recent(s(), 10)),
            (std::vector<Sticker>{{"b", {1, 2}, std::nullopt}, {"a", kPng, "😀"}}));

  // Putting an existing id replaces picture, emoji and time: "a" moves from 10 to 30, ahead of "b"
  // at 20, and the count stays 2.
  must(sticker_put(s(), "a", Bytes{9}, std::nullopt, 30));
  EXPECT_EQ(must(stickers_recent(s(), 1)), (std::vector<Sticker>{{"a", {9}, std::nullopt}}));
  EXPECT_EQ(must(sticker_count(s())), 2u);
  EXPECT_TRUE(must(stickers_recent(s(), 0)).empty());

  must(sticker_delete(s(), "a"));
  must(sticker_delete(s(), "mai-esistito"));
  EXPECT_EQ(must(sticker_count(s())), 1u);
}

TEST_F(Stickers, PayloadsThatDoNotHoldTogether) {
  // Three bytes cannot hold the length, and "lungo" declares nine bytes with one present, so both
  // are left out. An emoji that is not UTF-8 loses only the emoji, and a bare zero length is still
  // a sticker with an empty picture.
  put_raw("corto", Bytes{0, 0, 1}, 50);
  put_raw("lungo", Bytes{0, 0, 0, 9, 'x'}, 40);
  put_raw("non-utf8", Bytes{0, 0, 0, 2, 0xc3, 0x28, 7}, 30);
  put_raw("vuoto", Bytes{0, 0, 0, 0}, 20);
  EXPECT_EQ(must(stickers_recent(s(), 10)),
            (std::vector<Sticker>{{"non-utf8", {7}, std::nullopt}, {"vuoto", {}, std::nullopt}}));
}

TEST_F(Stickers, PayloadThatDoesNotOpenFailsTheListing) {
  must(sticker_put(s(), "a", kPng, std::nullopt, 10));
  // One blob that does not open fails the whole listing, even though "a" is newer and readable.
  must(s().connection().exec("INSERT INTO stickers (id, sealed, at_ms) VALUES ('rotto', x'0011', 5)"));
  auto listed = stickers_recent(s(), 10);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().kind, StoreError::Kind::CannotOpen);
}

// One sticker by its id reads like the listing, and opens no other payload.
TEST_F(Stickers, OneById) {
  must(sticker_put(s(), "a", kPng, "😀", 10));
  must(s().connection().exec("INSERT INTO stickers (id, sealed, at_ms) VALUES ('rotto', x'0011', 5)"));
  put_raw("corto", Bytes{0, 0, 1}, 50);
  EXPECT_EQ(must(sticker_get(s(), "a")), (Sticker{"a", kPng, "😀"}));
  EXPECT_EQ(must(sticker_get(s(), "nessuno")), std::nullopt);
  EXPECT_EQ(must(sticker_get(s(), "corto")), std::nullopt);
  auto rotto = sticker_get(s(), "rotto");
  ASSERT_FALSE(rotto);
  EXPECT_EQ(rotto.error().kind, StoreError::Kind::CannotOpen);
}

}  // namespace
}  // namespace qv::store
