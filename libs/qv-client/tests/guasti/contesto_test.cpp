/*
 * Checks how the JSON text describing a device is reduced to a coarse context, and how the lookups
 * for device class, memory class and ABI behave on their own. The first test feeds whole objects
 * to read_device_context and compares the full result, so a field that should have been ignored
 * shows up as a difference. A missing or unusable detail falls back to a neutral value, while
 * unreadable text or an unknown platform refuses the whole context.
 */
#include "qv/client/guasti/contesto.hpp"

#include <gtest/gtest.h>

namespace qv::client::guasti {
namespace {

using protocol::Piattaforma;

struct CasoDiContesto {
  const char* json;
  // Filled by position in the table: app version, system version, device class, ABI, memory class,
  // API level, build number and platform.
  ContestoDelDispositivo atteso;
};

TEST(ContestoDeiGuasti, TheJsonObjectGivesTheCoarseContext) {
  // Memory limits are inclusive and count 1024 MB to the GB, so 2048 is still 2 GB, 6000 falls
  // under 6 GB and 12289 is over 12. API levels 0 and 1001 are dropped. A build may be a number or
  // a string of digits: "0042" gives 42, but ten digits, a sign, a negative or 4294967296 give 0.
  // The Mac row uses the raw string delimiter j because its text contains a parenthesis followed
  // by a quote, which would end a plain one.
  const CasoDiContesto casi[] = {
      {R"({"piattaforma":"windows"})", {"0", "0", "PC", {}, {}, {}, 0, Piattaforma::Windows}},
      {R"({"app":"0.1.0","piattaforma":"windows"})", {"0.1.0", "0", "PC", {}, {}, {}, 0, Piattaforma::Windows}},
      // Keys of the other platforms change nothing on Windows, nor a host name in `sistema`.
      {R"({"piattaforma":"windows","api":3,"abi":"x86","memoria_mb":9,"sistema":"host-pc","hardware":"iPhone14,5"})",
       {"0", "0", "PC", {}, {}, {}, 0, Piattaforma::Windows}},
      {R"({"piattaforma":"android","produttore":"  Samsung ","api":34,"abi":"arm64-v8a","memoria_mb":6000})",
       {"0", "0", "samsung", "arm64-v8a", "\u22646 GB", 34, 0, Piattaforma::Android}},
      {R"({"piattaforma":"android","memoria_mb":2048})", {"0", "0", "altro", {}, "\u22642 GB", {}, 0, Piattaforma::Android}},
      {R"({"piattaforma":"android","memoria_mb":12289,"api":1001,"abi":"arm64","produttore":"Acme"})",
       {"0", "0", "altro", {}, ">12 GB", {}, 0, Piattaforma::Android}},
      {R"({"piattaforma":"android","api":0})", {"0", "0", "altro", {}, {}, {}, 0, Piattaforma::Android}},
      {R"({"piattaforma":"ios","hardware":"iPhone14,5","api":34,"abi":"x86","memoria_mb":4000})",
       {"0", "0", "iPhone 13", {}, {}, {}, 0, Piattaforma::Ios}},
      {R"j({"piattaforma":"mac","hardware":"iMac21,1","sistema":"versione 14.2 (build 7)"})j",
       {"0", "14.2", "Mac", {}, {}, {}, 0, Piattaforma::Mac}},
      {R"({"piattaforma":"windows","build":"0042"})", {"0", "0", "PC", {}, {}, {}, 42, Piattaforma::Windows}},
      {R"({"piattaforma":"windows","build":"0123456789"})", {"0", "0", "PC", {}, {}, {}, 0, Piattaforma::Windows}},
      {R"({"piattaforma":"windows","build":"+5"})", {"0", "0", "PC", {}, {}, {}, 0, Piattaforma::Windows}},
      {R"({"piattaforma":"windows","build":4294967296})", {"0", "0", "PC", {}, {}, {}, 0, Piattaforma::Windows}},
      {R"({"piattaforma":"windows","build":4294967295})", {"0", "0", "PC", {}, {}, {}, 4294967295u, Piattaforma::Windows}},
      {R"({"piattaforma":"windows","build":-3,"app":7})", {"0", "0", "PC", {}, {}, {}, 0, Piattaforma::Windows}},
      {R"({"piattaforma":"windows","app":"10.0.19045.3693"})", {"0", "0", "PC", {}, {}, {}, 0, Piattaforma::Windows}},
  };
  for (const auto& c : casi) {
    auto contesto = read_device_context(c.json);
    // Stops here on a refusal, as the next line dereferences the result.
    ASSERT_TRUE(contesto) << c.json;
    EXPECT_EQ(*contesto, c.atteso) << c.json;
  }
}

TEST(ContestoDeiGuasti, ABadTextOrPlatformIsRefused) {
  // Text that does not parse has one message; text that parses without naming a known platform has
  // the other, even when it is an array or a bare string. Platform names are case-sensitive, so
  // "Windows" is refused.
  for (auto [json, errore] : {std::pair{"{", "contesto illeggibile"}, {"", "contesto illeggibile"},
                             {"[]", "piattaforma sconosciuta"}, {"{}", "piattaforma sconosciuta"},
                             {R"({"piattaforma":"Windows"})", "piattaforma sconosciuta"},
                             {R"({"piattaforma":3})", "piattaforma sconosciuta"}, {"\"windows\"", "piattaforma sconosciuta"}}) {
    EXPECT_EQ(read_device_context(json), std::unexpected(std::string(errore))) << json;
  }
}

TEST(ContestoDeiGuasti, AppleModelsFollowTheTableThenThePrefixes) {
  // An exact entry wins: iPhone14,5 becomes iPhone 13. A model without one, such as iPhone12,2,
  // keeps only its family, and what fits no family, the empty text included, is Apple.
  for (auto [modello, classe] : {std::pair{"iPhone14,5", "iPhone 13"}, {"iPhone16,2", "iPhone 15"}, {"iPhone12,2", "iPhone"},
                                {"iPhone11,8", "iPhone XS"}, {"iPad13,1", "iPad"}, {"MacBookPro18,3", "Mac"},
                                {"iMac21,1", "Mac"}, {"arm64", "Simulatore"}, {"x86_64", "Simulatore"},
                                {"Watch6,1", "Apple"}, {"", "Apple"}}) {
    EXPECT_EQ(apple_model_class(modello), classe) << modello;
  }
}

TEST(ContestoDeiGuasti, DeviceClassesAreTheVocabularyExactly) {
  // Case is ignored for the maker Samsung but not for PC or iPhone SE. Spaces are not trimmed
  // here, whereas read_device_context accepts "  Samsung " and trims it first.
  for (auto [testo, classe] : {std::pair{"Samsung", true}, {"altro", true}, {"hmd global", true}, {"iPhone SE", true},
                              {"Simulatore", true}, {"PC", true}, {"pc", false}, {"iphone se", false},
                              {" samsung", false}, {"Acme", false}, {"", false}}) {
    EXPECT_EQ(is_device_class(testo), classe) << testo;
  }
  EXPECT_EQ(memory_class(0), "\u22642 GB");
  // The upper edge of the last bounded class; one megabyte more is the ">12 GB" of the table
  // above.
  EXPECT_EQ(memory_class(12288), "\u226412 GB");
  EXPECT_EQ(known_abi("riscv64"), "riscv64");
  EXPECT_EQ(known_abi("arm64"), std::nullopt);
}

}  // namespace
}  // namespace qv::client::guasti
