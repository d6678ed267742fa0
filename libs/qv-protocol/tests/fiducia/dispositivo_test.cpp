/*
 * Pins how free text about a device becomes a kind, a family name, a model name and finally the
 * pair that describes this device. Kinds are matched loosely, ignoring ASCII case and surrounding
 * space, whereas model identifiers are matched exactly after trimming. questo_dispositivo_info
 * combines these steps: it resolves known identifiers, cleans other text and falls back to the
 * family name when nothing readable is left.
 */
#include <gtest/gtest.h>

#include "qv/protocol/fiducia/dispositivo.hpp"

namespace qv::protocol {
namespace {

TEST(DeviceKind, MapsTextToKind) {
  // Text that matches no kind becomes "altro", never an error. Case folding covers ASCII only, and
  // inner spaces are kept, so "i pad" does not match.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  IPhone \n", "iphone"}, {"Mac", "mac"},         {"macOS", "altro"},    {"", "altro"},
      {"   ", "altro"},          {"Browser", "browser"}, {"\u00c4NDROID", "altro"}, {"ANDROID", "android"},
      {"ipad", "ipad"},          {"altro", "altro"},     {"i pad", "altro"},
  };
  for (const auto& [text, kind] : cases) EXPECT_EQ(device_kind_from_text(text), kind) << text;
}

TEST(DeviceKind, NormalisesLists) {
  // The result is sorted and keeps duplicates, so two devices of one kind still count as two.
  EXPECT_EQ(normalize_device_kinds({"Mac", "iphone", "mac", "x"}),
            (std::vector<std::string>{"altro", "iphone", "mac", "mac"}));
  EXPECT_TRUE(normalize_device_kinds({}).empty());

  // The cut to 32 comes before the sort. Sorting first would put the eight "android" entries in
  // front and push out eight of the others.
  std::vector<std::string> forty(32, "ipad");
  forty.resize(40, "android");
  auto kinds = normalize_device_kinds(forty);
  EXPECT_EQ(kinds, std::vector<std::string>(32, "ipad"));
}

TEST(DeviceKind, FamilyNames) {
  EXPECT_EQ(device_family_name(" mac"), "Mac");
  EXPECT_EQ(device_family_name("IPAD"), "iPad");
  EXPECT_EQ(device_family_name("iphone"), "iPhone");
  EXPECT_EQ(device_family_name("android"), "Android");
  EXPECT_EQ(device_family_name("browser"), std::nullopt);
  EXPECT_EQ(device_family_name("frigorifero"), std::nullopt);
}

TEST(ModelName, KnownIdentifiersAndFamilies) {
  // An unknown number falls back to the family, as "iPhone99,1" gives "iPhone", while a malformed
  // suffix gives no name at all. The various Mac prefixes share one family name.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"iPhone14,2", "iPhone 13 Pro"},
      {"  iPhone14,2\t", "iPhone 13 Pro"},
      {"iPhone17,5", "iPhone 16e"},
      {"iPhone18,4", "iPhone Air"},
      {"iPhone99,1", "iPhone"},
      {"iPad13,1", "iPad"},
      {"MacBookPro18,3", "Mac"},
      {"Mac14,2", "Mac"},
      {"iMac21,1", "Mac"},
      {"Macmini9,1", "Mac"},
      {"MacPro7,1", "Mac"},
      {"MacBookAir10,1", "Mac"},
      {"iPhone14", std::nullopt},
      {"iPhone14,2,1", std::nullopt},
      {"iPhone,2", std::nullopt},
      {"iPhone14,", std::nullopt},
      {"iphone14,2", std::nullopt},
      {"iPhone1a,2", std::nullopt},
      {"Pixel 8", std::nullopt},
  };
  for (const auto& [text, name] : cases) EXPECT_EQ(model_name_from_text(text), name) << text;
}

TEST(ModelName, IdentifierSuffix) {
  EXPECT_TRUE(is_model_identifier_suffix("14,2"));
  EXPECT_FALSE(is_model_identifier_suffix(",2"));
  EXPECT_FALSE(is_model_identifier_suffix("14,"));
  EXPECT_FALSE(is_model_identifier_suffix("14"));
  EXPECT_FALSE(is_model_identifier_suffix("1,2,3"));
  // U+0661 is a digit in Unicode but not in ASCII, so it does not count here.
  EXPECT_FALSE(is_model_identifier_suffix("\u0661,2"));
}

TEST(QuestoDispositivo, DescribesTheDevice) {
  struct Case {
    std::string kind;
    std::string model;
    InfoDispositivo expected;
  };
  const std::string sixty = "abcdefghij\u00e8lmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWX";
  // The model is resolved independently of the kind, so "android" can carry an iPhone name. Text
  // made up only of spaces, invisible or control characters counts as empty, and kinds without a
  // family name then give an empty model. Inner runs of whitespace shrink to one space.
  const std::vector<Case> cases = {
      {"ipad", "Il tablet di casa", {"ipad", "Il tablet di casa"}},
      {"browser", "", {"browser", ""}},
      {"mac", "   ", {"mac", "Mac"}},
      {"android", "iPhone14,2", {"android", "iPhone 13 Pro"}},
      {"iphone", " iPhone17,3 ", {"iphone", "iPhone 16"}},
      {"iphone", "\u200b\u202e\u0007", {"iphone", "iPhone"}},
      {"altro", "\ufeff", {"altro", ""}},
      {"mac", "  ufficio \t\n  sud ", {"mac", "ufficio sud"}},
      {"mac", sixty, {"mac", sixty.substr(0, 49)}},
  };
  for (const auto& c : cases) EXPECT_EQ(questo_dispositivo_info(c.kind, c.model), c.expected) << c.model;
}

}  // namespace
}  // namespace qv::protocol
