/*
 * Fixes the exact behaviour of the XML helpers on literal strings: decoding entities, finding
 * start tags, filtering attributes and preparing a part's text. The scanner is not a real parser,
 * and several expectations record where it departs from XML on purpose, so a change towards
 * stricter parsing would fail here.
 */
#include <gtest/gtest.h>

#include <array>

#include "qv/regole/office/xml.hpp"

namespace qv::regole {
namespace {

TEST(DecodeXmlEntities, NamedAndNumericReferences) {
  // References that name no valid character stay as written: above 0x10FFFF, surrogates, negative
  // or empty ones. 4294967296 is 2^32, which would wrap to 0 in 32 bits. Ten digits are decoded,
  // eleven are not. Decoding runs once, so "&amp;lt;" ends as "&lt;" and not as "<".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
      {"&#65;&#+65;&#x41;&#X42;", "AAAB"},
      {"&#x110000;&#xD800;&#-65;&#;&#x;", "&#x110000;&#xD800;&#-65;&#;&#x;"},
      {"&#4294967296;", "&#4294967296;"},
      {"&#x1F600;", "\U0001F600"},
      {"&unknown; & x;", "&unknown; & x;"},
      {"&#0000000065;", "A"},
      {"&#00000000065;", "&#00000000065;"},
      {"&amp;lt;", "&lt;"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(decode_xml_entities(text), expected) << text;
}

TEST(ScanXmlTags, StartTagsWhereverTheyStand) {
  // Declarations and end tags give no entry, but a start tag inside a comment does. An attribute
  // whose quote is not closed is dropped and its tag kept.
  auto tags = scan_xml_tags("<?xml v=\"1\"?><a x=\"1\" y = '2'/></a><!-- <b z=\"3\"> --><c k=\"open");
  ASSERT_EQ(tags.size(), 3u);
  EXPECT_EQ(tags[0], (XmlTag{"a", {{"x", "1"}, {"y", "2"}}}));
  EXPECT_EQ(tags[1], (XmlTag{"b", {{"z", "3"}}}));
  EXPECT_EQ(tags[2], (XmlTag{"c", {}}));
  // A tag hidden in an attribute value is still a tag.
  auto hidden = scan_xml_tags("<a v=\"<b w='1'/>\"/>");
  ASSERT_EQ(hidden.size(), 2u);
  EXPECT_EQ(hidden[1], (XmlTag{"b", {{"w", "1"}}}));
  // The "=" is searched beyond the tag's end.
  auto far = scan_xml_tags("<a b><c d=\"1\">");
  EXPECT_EQ(far[0], (XmlTag{"a", {{"b><c d", "1"}}}));
  EXPECT_EQ(scan_xml_tags("<a x=y>")[0], (XmlTag{"a", {}}));
}

TEST(FilterXmlAttributes, NamesAndValues) {
  constexpr std::array<std::string_view, 2> allowed = {"Type", "Target"};
  auto filter = [&](std::vector<XmlAttribute> attributes) { return filter_xml_attributes(attributes, allowed); };
  // Namespace declarations are dropped, and values are decoded, trimmed and lowered: " A&amp;B "
  // becomes "a&b". Names not on the list are kept.
  auto ok = filter({{"xmlns", "x"}, {"xmlns:r", "y"}, {"Type", " A&amp;B "}, {"Other", "Z"}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (FilteredAttributes{{"Type", "a&b"}, {"Other", "z"}}));
  // A prefix, a listed name in another case, or two names that differ only by case reject the
  // whole set.
  EXPECT_FALSE(filter({{"r:Target", "x"}}));
  EXPECT_FALSE(filter({{"type", "x"}}));
  EXPECT_FALSE(filter({{"Other", "x"}, {"OTHER", "y"}}));
}

TEST(XmlText, ByteOrderMarksAndFolding) {
  EXPECT_EQ(xml_text_without_bom(as_bytes("\ufeff\ufeff<a/>")), "<a/>");
  EXPECT_EQ(xml_text_without_bom(as_bytes("<a/>\xff")), std::nullopt);
  // Decoding comes before lowering: "&#x56;" is "V", which would stay a capital the other way
  // round.
  EXPECT_EQ(xml_text_folded(as_bytes("\ufeff<A B=\"&#x56;\"/>")), "<a b=\"v\"/>");
}

}  // namespace
}  // namespace qv::regole
