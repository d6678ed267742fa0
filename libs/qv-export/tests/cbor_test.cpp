#include "qv/export/cbor.hpp"

#include <gtest/gtest.h>

#include "cbor_di_prova.hpp"

namespace qv::esportazione {
namespace {

using namespace prova;
using cbor::Lettore;
using cbor::Tipo;

// Skips one whole item from the start of `item`.
std::expected<std::size_t, std::string> skip_item(const Bytes& item) {
  Lettore r(item);
  auto first = r.head();
  if (!first) return std::unexpected(first.error());
  auto skipped = r.skip(*first);
  if (!skipped) return std::unexpected(skipped.error());
  return r.position();
}

// The error of skipping, or "ok".
std::string skip_error(const Bytes& item) {
  auto skipped = skip_item(item);
  return skipped ? std::string("ok") : skipped.error();
}

Bytes repeated(std::string_view hex, std::size_t n) {
  Bytes out;
  const Bytes one = raw(hex);
  for (std::size_t i = 0; i < n; ++i) out.insert(out.end(), one.begin(), one.end());
  return out;
}

TEST(Cbor, WriterGivesShortestHeadsAndDefiniteLengths) {
  struct Case {
    Bytes got;
    std::string_view hex;
  };
  const Case cases[] = {
      {u(0), "00"},
      {u(23), "17"},
      {u(24), "1818"},
      {u(255), "18ff"},
      {u(256), "190100"},
      {u(65536), "1a00010000"},
      {u(4294967296ull), "1b0000000100000000"},
      {t(""), "60"},
      {t("abc"), "63616263"},
      {b(as_bytes("\x01\x02")), "420102"},
      {m(1), "a1"},
      {a(24), "9818"},
      {cbor::Scrittore().boolean(true).boolean(false).null().finish(), "f5f4f6"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_hex(c.got), c.hex);
}

TEST(Cbor, SkipsWholeItemsOfEveryShape) {
  const Bytes items[] = {
      raw("00"),
      raw("3bffffffffffffffff"),
      raw("5f42010243030405ff"),            // indefinite bytes in two chunks
      raw("7f61616162ff"),                  // indefinite text
      raw("83010203"),                      // [1, 2, 3]
      raw("9f0102ff"),                      // [_ 1, 2]
      raw("bf6161016162829f00ff00ff"),      // {_ "a": 1, "b": [[_ 0], 0]}
      raw("c11a514b67b0"),                  // tag 1 around an integer
      raw("f97e00"),                        // half float
      raw("f7"),                            // undefined
  };
  for (const auto& item : items) {
    auto skipped = skip_item(item);
    ASSERT_TRUE(skipped) << to_hex(item) << ": " << skipped.error();
    EXPECT_EQ(*skipped, item.size()) << to_hex(item);
  }
}

TEST(Cbor, RefusesMalformedAndUnassignedItems) {
  struct Case {
    std::string_view hex;
    std::string_view error;
  };
  const Case cases[] = {
      {"e0", "malformed item at byte 0"},          // unassigned simple value 0
      {"f3", "malformed item at byte 0"},          // unassigned simple value 19
      {"f820", "malformed item at byte 0"},        // a one-byte simple value
      {"1c", "malformed item at byte 0"},          // reserved additional information
      {"ff", "unexpected break"},
      {"8201", "unexpected end of input"},
      {"636162", "unexpected end of input"},
      {"5f6161ff", "invalid chunk in an indefinite-length string"},
      {"5f5f4101ffff", "invalid chunk in an indefinite-length string"},
      {"bf01ff", "a map ends between a key and its value"},
      {"8201ff", "unexpected break"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(skip_error(raw(c.hex)), c.error) << c.hex;
  }
}

TEST(Cbor, NestingStopsAtTheLimitWithTagsCounted) {
  // 256 levels are read, the 257th is refused, whether the levels are arrays or tags.
  EXPECT_EQ(skip_error(cat({repeated("81", 256), raw("00")})), "ok");
  EXPECT_EQ(skip_error(cat({repeated("81", 257), raw("00")})), "recursion limit exceeded");
  EXPECT_EQ(skip_error(cat({repeated("81", 128), repeated("c1", 128), raw("00")})), "ok");
  EXPECT_EQ(skip_error(cat({repeated("81", 128), repeated("c1", 129), raw("00")})), "recursion limit exceeded");
  const Bytes tags = cat({repeated("c1", 257), raw("00")});
  Lettore tagged(tags);
  EXPECT_EQ(tagged.head().error(), "recursion limit exceeded");
}

TEST(Cbor, DeclaredCountsAllocateNothing) {
  // A map and an array that claim 2^64 - 1 entries end with the input, and a string that
  // claims more bytes than there are is not taken.
  EXPECT_EQ(skip_error(cat({raw("bbffffffffffffffff"), repeated("0000", 1000)})), "unexpected end of input");
  EXPECT_EQ(skip_error(cat({raw("9bffffffffffffffff"), repeated("00", 1000)})), "unexpected end of input");
  EXPECT_EQ(skip_error(raw("5bffffffffffffffff00")), "unexpected end of input");
  // Megabytes of tags stop at the limit, early.
  const Bytes many(4 << 20, 0xc1);
  Lettore tags(many);
  EXPECT_EQ(tags.head().error(), "recursion limit exceeded");
  EXPECT_LT(tags.position(), 300u);
}

TEST(Cbor, TextsAreCheckedAsUtf8AndJoined) {
  // A character cut between two chunks is no character.
  const Bytes cut = raw("7f62c3a861a8ff");
  Lettore r(cut);
  auto head = r.next();
  ASSERT_TRUE(head);
  EXPECT_EQ(r.text(*head).error(), "invalid UTF-8 in a text string");
  const Bytes chunks = raw("7f62c3a8626161ff");
  Lettore joined(chunks);
  auto start = joined.next();
  EXPECT_EQ(*joined.text(*start), "\xc3\xa8" "aa");
  // Past eight bytes ASCII is taken eight at a time: a fault after such a run, or inside one,
  // is still found, and a character that goes on past it still read.
  for (std::string_view bad : {"62c328", "63eda080", "62c0af", "64f4908080", "696161616161616161ff",
                               "6a61616161616161c32861", "6a6161616161616161e282",
                               "70" "616161616161616161616161" "f4908080"}) {
    const Bytes item = raw(bad);
    Lettore one(item);
    auto token = one.next();
    ASSERT_TRUE(token) << bad;
    EXPECT_FALSE(one.text(*token)) << bad;
  }
  const Bytes long_text = raw("6c61616161616161c3a8616161");
  Lettore accented(long_text);
  auto token = accented.next();
  EXPECT_EQ(*accented.text(*token), "aaaaaaa\xc3\xa8" "aaa");
}

TEST(Cbor, DescribesWhatWasFound) {
  struct Case {
    std::string_view hex;
    std::string_view text;
  };
  const Case cases[] = {
      {"07", "integer `7`"},     {"20", "integer `-1`"}, {"3bffffffffffffffff", "integer `-18446744073709551616`"},
      {"40", "bytes"},           {"60", "string"},       {"80", "array"},
      {"a0", "map"},             {"f6", "null"},         {"f7", "undefined"},
      {"f5", "boolean `true`"},  {"c100", "tag"},
  };
  for (const auto& c : cases) {
    const Bytes item = raw(c.hex);
    Lettore r(item);
    EXPECT_EQ(cbor::describe(*r.next()), c.text) << c.hex;
  }
}

}  // namespace
}  // namespace qv::esportazione
