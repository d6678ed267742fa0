/*
 * Checks how the clock-offset window is stored as JSON under one meta key, and how handshake marks
 * are keyed and read. Hand-written values go in through meta_put to test the reader alone, while
 * the save and load pair is tested as a round trip. In both parts a malformed value reads as
 * absent and not as an error.
 */
#include "qv/store/account/scarto.hpp"

#include "qv/store/base/meta.hpp"
#include "righe_di_prova.hpp"

namespace qv::store::test {
namespace {

class ScartoTest : public StoreTest {};

TEST_F(ScartoTest, StoredWindowReadsOrIsAbsent) {
  struct Case {
    const char* stored;
    std::optional<FinestraDelloScarto> expected;
  };
  // Both an object and an array of three or four items are accepted, and unknown members are
  // ignored. Rejected are a missing required member, a negative inizio_ms, a fraction, trailing
  // text, and 9223372036854775808, which is one more than a signed 64-bit integer can hold.
  const Case cases[] = {
      {R"({"inizio_ms":5,"corrente_ms":-7})", FinestraDelloScarto{5, -7, std::nullopt, std::nullopt}},
      {R"({"inizio_ms":5,"corrente_ms":-7,"precedente_ms":null,"candidato_ms":3,"altro":1})",
       FinestraDelloScarto{5, -7, std::nullopt, 3}},
      {"[5,-7,null]", FinestraDelloScarto{5, -7, std::nullopt, std::nullopt}},
      {"[5,-7,2,3]", FinestraDelloScarto{5, -7, 2, 3}},
      {"[5,-7]", std::nullopt},
      {R"({"inizio_ms":-5,"corrente_ms":0})", std::nullopt},
      {R"({"inizio_ms":5})", std::nullopt},
      {R"({"inizio_ms":5,"corrente_ms":9223372036854775808})", std::nullopt},
      {R"({"inizio_ms":5,"corrente_ms":1.5})", std::nullopt},
      {R"({"inizio_ms":5,"corrente_ms":0} x)", std::nullopt},
      {"  ", std::nullopt},
  };
  auto store = open();
  EXPECT_FALSE(must(load_scarto_dell_orologio(store)));
  for (const auto& c : cases) {
    must(meta_put(store, "scarto_dell_orologio_v1", as_bytes(c.stored)));
    EXPECT_EQ(must(load_scarto_dell_orologio(store)), c.expected) << c.stored;
  }
}

TEST_F(ScartoTest, WrittenWindowHasEveryMemberAndReadsBackEqual) {
  auto store = open();
  FinestraDelloScarto finestra{1'700'000'000'000, -1500, std::nullopt, std::nullopt};
  must(save_scarto_dell_orologio(store, finestra));
  auto stored = must(meta_get(store, "scarto_dell_orologio_v1"));
  ASSERT_TRUE(stored);
  // Empty optionals are written out as null, not left out, so the exact text is part of what is
  // checked.
  EXPECT_EQ(as_text(*stored),
            R"({"inizio_ms":1700000000000,"corrente_ms":-1500,"precedente_ms":null,"candidato_ms":null})");
  EXPECT_EQ(must(load_scarto_dell_orologio(store)), finestra);
  finestra.precedente_ms = 4;
  finestra.candidato_ms = -9;
  must(save_scarto_dell_orologio(store, finestra));
  EXPECT_EQ(must(load_scarto_dell_orologio(store)), finestra);
}

TEST_F(ScartoTest, HandshakeMarksAreKeyedByCounterpartAndTag) {
  auto store = open();
  auto anna = address(kAnna);
  auto bruno = address(kBruno);
  const std::string tag = "0b6f2a4e-8c1d-4e5f-9a7b-3c2d1e0f9a8b";
  auto key = handshake_mandato_key(store, anna, tag);
  // The prefix takes 18 characters, which leaves 64, the length of 32 bytes in hex.
  EXPECT_EQ(key.size(), 82u);
  EXPECT_TRUE(key.starts_with("handshake_mandato:"));
  EXPECT_EQ(key, handshake_mandato_key(store, anna, tag));
  EXPECT_NE(key, handshake_mandato_key(store, anna, "altro"));
  EXPECT_NE(key, handshake_mandato_key(store, bruno, tag));
  // The address must not appear in the key in clear.
  EXPECT_EQ(key.find(kAnna), std::string::npos);

  EXPECT_FALSE(must(handshake_mandato_at(store, anna, tag)));
  struct Case {
    Bytes value;
    std::optional<std::uint64_t> expected;
  };
  // The time is exactly eight bytes, most significant first: 0x018BCFE56800 is 1,700,000,000,000.
  // With seven or nine bytes the mark reads as absent.
  const Case cases[] = {
      {{0x00, 0x00, 0x01, 0x8B, 0xCF, 0xE5, 0x68, 0x00}, 1'700'000'000'000},
      {{0x00, 0x00, 0x01, 0x8B, 0xCF, 0xE5, 0x68}, std::nullopt},
      {{0x00, 0x00, 0x01, 0x8B, 0xCF, 0xE5, 0x68, 0x00, 0x00}, std::nullopt},
  };
  for (const auto& c : cases) {
    must(meta_put(store, key, c.value));
    EXPECT_EQ(must(handshake_mandato_at(store, anna, tag)), c.expected) << c.value.size();
  }
  // Anna's key still holds a value here, of the wrong length; Bruno's own key was never written.
  EXPECT_FALSE(must(handshake_mandato_at(store, bruno, tag)));
}

}  // namespace
}  // namespace qv::store::test
