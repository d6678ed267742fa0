#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "qv/protocol/json.hpp"

namespace qv::protocol {
namespace {

namespace json = qv::protocol::json;

// Held arrays of bytes keep one byte per element, and every reader still sees an array.
TEST(JsonOctets, ArraysOfBytesAreHeldAsOctets) {
  struct Case {
    std::string_view text;
    bool octets;
  };
  const Case cases[] = {
      {"[0,1,255]", true}, {"[7]", true},      {"[]", false},       {"[1,256]", false},
      {"[1,-1]", false},   {"[1,2.5]", false}, {"[1,\"2\"]", false}, {"[[1]]", false},
  };
  for (auto form : {json::ValueForm::Buffered, json::ValueForm::Parsed}) {
    for (const auto& c : cases) {
      auto v = json::parse_value(c.text, form);
      ASSERT_TRUE(v) << c.text;
      EXPECT_EQ(v->get_if<json::Value::Octets>() != nullptr, c.octets) << c.text;
      EXPECT_EQ(json::to_json(*v), c.text);
      EXPECT_EQ(json::found_text(*v), "sequence");
    }
  }
  auto mixed = json::parse_value("[1,2,300,4]");
  ASSERT_TRUE(mixed);
  EXPECT_EQ(*mixed, (json::Value{json::Value::Array{json::Value{std::uint64_t{1}}, json::Value{std::uint64_t{2}},
                                                     json::Value{std::uint64_t{300}}, json::Value{std::uint64_t{4}}}}));
}

TEST(JsonOctets, HeldOctetsReadAsEveryArrayKind) {
  auto held = json::parse_value("[1,2,3]", json::ValueForm::Buffered);
  ASSERT_TRUE(held);
  auto bytes = json::from_value<Bytes>(*held, json::ValueForm::Buffered);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, (Bytes{1, 2, 3}));
  auto wide = json::from_value<std::vector<std::uint32_t>>(*held, json::ValueForm::Buffered);
  ASSERT_TRUE(wide);
  EXPECT_EQ(*wide, (std::vector<std::uint32_t>{1, 2, 3}));
  json::ValueReader exact_reader(*held, json::ValueForm::Buffered);
  auto exact = json::ByteArray<3>::read(exact_reader);
  ASSERT_TRUE(exact) << exact.error().text();
  EXPECT_EQ(*exact, (std::array<std::uint8_t, 3>{1, 2, 3}));
  json::ValueReader short_reader(*held, json::ValueForm::Buffered);
  auto too_long = json::ByteArray<2>::read(short_reader);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().message, "invalid length 3, expected 2 elements in sequence");
  auto strings = json::from_value<std::vector<std::string>>(*held, json::ValueForm::Buffered);
  ASSERT_FALSE(strings);
  EXPECT_EQ(strings.error().message, "invalid type: integer `1`, expected a string");
}

}  // namespace
}  // namespace qv::protocol
