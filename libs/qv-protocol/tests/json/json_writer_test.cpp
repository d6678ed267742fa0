#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qv/protocol/json.hpp"

namespace qv::protocol {
namespace {

namespace json = qv::protocol::json;

// Byte arrays go through a buffer of their own: lengths around its size, every byte value.
TEST(JsonWriter, ByteArraysAsNumbers) {
  for (std::size_t size : {0, 1, 255, 256, 341, 342, 1000, 5000}) {
    std::vector<std::uint8_t> bytes(size);
    std::string expected = "[";
    for (std::size_t i = 0; i < size; ++i) {
      bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
      expected += fmt::format("{}{}", i == 0 ? "" : ",", bytes[i]);
    }
    expected += "]";
    json::Writer w;
    w.octets(bytes);
    EXPECT_EQ(w.text(), expected) << size;
    EXPECT_EQ(json::to_json(bytes), expected) << size;
    auto held = json::parse_value(expected);
    ASSERT_TRUE(held);
    EXPECT_EQ(json::to_json(*held), expected) << size;
  }
}

// Plain runs are skipped a block and a word at a time: a byte that ends one, at every place
// within and across them, is escaped where it stands; read back, the text is the same, and
// a byte that is not UTF-8 anywhere before it is still found.
TEST(JsonWriter, EveryStopByteAtEveryPlaceOfALongText) {
  const std::string stops[] = {"\"", "\\", "\n", std::string(1, '\x01'), "\x1f"};
  const std::string escaped[] = {"\\\"", "\\\\", "\\n", "\\u0001", "\\u001f"};
  for (std::size_t s = 0; s < std::size(stops); ++s) {
    for (std::size_t at = 0; at < 70; ++at) {
      SCOPED_TRACE(testing::Message() << "byte " << s << " at " << at);
      std::string text(70, 'a');
      text.replace(at, 1, stops[s]);
      std::string expected = "\"" + text.substr(0, at) + escaped[s] + text.substr(at + 1) + "\"";
      json::Writer w;
      w.string(text);
      EXPECT_EQ(w.text(), expected);
      EXPECT_EQ(json::from_json<std::string>(expected).value(), text);

      for (std::size_t bad = 0; bad < at; bad += 7) {
        std::string broken = expected;
        broken[1 + bad] = '\xff';
        EXPECT_EQ(json::from_json<std::string>(broken).error().text().find("invalid unicode code point"), 0u)
            << "0xff at " << bad;
      }
    }
  }
}

// In the key order the writer gives what writing the parsed form of its text would.
TEST(JsonWriter, KeyOrderIsTheParsedFormsOrder) {
  const auto write = [](json::Writer::Order order) {
    json::Writer w(order);
    w.begin_object();
    w.key("zeta");
    w.begin_array();
    w.element();
    w.begin_object();
    w.key("b");
    w.unsigned_int(1);
    w.key("a");
    w.string("x,y");
    w.end_object();
    w.end_array();
    w.key("alfa");
    w.begin_object();
    w.end_object();
    w.key("mu");
    w.string("primo");
    w.key("beta");
    w.begin_object();
    w.key("y");
    w.null();
    w.key("x");
    w.boolean(true);
    w.end_object();
    w.key("mu");
    w.string("secondo");
    w.end_object();
    return std::string(w.text());
  };
  const std::string as_written = write(json::Writer::Order::AsWritten);
  EXPECT_EQ(as_written,
            R"({"zeta":[{"b":1,"a":"x,y"}],"alfa":{},"mu":"primo","beta":{"y":null,"x":true},"mu":"secondo"})");
  auto parsed = json::parse_value(as_written, json::ValueForm::Parsed);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(write(json::Writer::Order::ByKey), json::to_json(*parsed));
  EXPECT_EQ(write(json::Writer::Order::ByKey),
            R"({"alfa":{},"beta":{"x":true,"y":null},"mu":"secondo","zeta":[{"a":"x,y","b":1}]})");
}

// Reordering rewrites only the members out of place; whatever stays in place, and whichever
// repeated keys fall away, the text is the parsed form's.
TEST(JsonWriter, KeyOrderRewritesOnlyWhatMoves) {
  const std::vector<std::vector<std::string>> cases = {
      {"a", "c", "b", "d"},  {"kind", "text", "sale_f"}, {"sale_f", "kind", "text"}, {"b", "a"},
      {"a", "a", "b"},       {"a", "b", "b"},            {"b", "a", "a"},            {"a", "b", "a", "c"},
      {"c", "b", "a", "a"},  {"x", "x", "x"},            {"a", "b", "c"},
  };
  for (const auto& keys : cases) {
    const auto write = [&](json::Writer::Order order) {
      json::Writer w(order);
      w.begin_object();
      for (std::size_t i = 0; i < keys.size(); ++i) {
        w.key(keys[i]);
        w.string(std::string(i == 1 ? 300 : i + 1, static_cast<char>('0' + i)));
      }
      w.end_object();
      return std::string(w.text());
    };
    auto parsed = json::parse_value(write(json::Writer::Order::AsWritten), json::ValueForm::Parsed);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(write(json::Writer::Order::ByKey), json::to_json(*parsed)) << fmt::format("{}", fmt::join(keys, ","));
  }
}

// Plain runs are skipped 32 and eight bytes at a time, when writing and when reading: each
// character that needs escaping, at every place around those blocks, still reads back as
// written, in a long text too.
TEST(JsonWriter, EscapesAtEveryOffset) {
  for (char special : {'"', '\\', '\n', '\x01', '\x1f'}) {
    for (std::size_t at = 0; at < 70; ++at) {
      std::string text(69, at % 2 == 0 ? 'a' : '\x7f');
      text.insert(at, 1, special);
      text += "\xc3\xa9 fine";
      json::Writer w;
      w.string(text);
      auto back = json::from_json<std::string>(w.text());
      ASSERT_TRUE(back) << w.text();
      EXPECT_EQ(*back, text);
      EXPECT_EQ(w.text().find('\x01'), std::string_view::npos);
    }
  }
  std::string long_text(5000, ' ');
  for (std::size_t at : {31, 32, 33, 4095, 4999}) long_text[at] = '"';
  json::Writer w;
  w.begin_array();
  w.element();
  w.string(long_text);
  w.element();
  w.string("dopo");
  w.end_array();
  auto back = json::from_json<std::vector<std::string>>(w.text());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (std::vector<std::string>{long_text, "dopo"}));
}

// The reader refuses a text that is not UTF-8, so the writer never writes one: the checked
// form refuses it and says from where, the plain form writes U+FFFD in its place, which reads.
TEST(JsonWriter, ATextThatIsNotUtf8IsNeverWritten) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t bad_from;
    std::string written;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"overlong slash", "a\xC0\xAF", 1, "a" + fffd + fffd},
      {"overlong NUL in three bytes", "\xE0\x80\x80z", 0, fffd + fffd + fffd + "z"},
      {"lone high surrogate", "ok \xED\xA0\x80", 3, "ok " + fffd + fffd + fffd},
      {"lone low surrogate", "\xED\xBF\xBF", 0, fffd + fffd + fffd},
      {"sequence cut at the end", "euro \xE2\x82", 5, "euro " + fffd},
      {"sequence cut by ASCII", "\xF0\x9F\x98" "a", 0, fffd + "a"},
      {"0xFF", std::string(40, 'x') + "\xFF" + "\xC3\xA8", 40, std::string(40, 'x') + fffd + "\xC3\xA8"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0, fffd + fffd + fffd + fffd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> record{"prima", c.text};
    auto refused = json::to_json_checked(record);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), fmt::format("invalid UTF-8 in a text from byte {}", c.bad_from));

    const std::string written = json::to_json(record);
    auto read = json::from_json<std::vector<std::string>>(written);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, (std::vector<std::string>{"prima", c.written}));
    EXPECT_EQ(json::to_json(json::to_value(record, json::ValueForm::Parsed)), written);
  }
  for (const std::string good : {"", "plain", "caff\xC3\xA8 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xEF\xBF\xBF"}) {
    auto written = json::to_json_checked(std::vector<std::string>{good});
    ASSERT_TRUE(written) << good;
    EXPECT_EQ(json::from_json<std::vector<std::string>>(*written).value(), std::vector<std::string>{good});
  }
}

}  // namespace
}  // namespace qv::protocol
