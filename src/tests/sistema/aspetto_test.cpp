// The accent colour made readable on light and dark pages, and the script that hands it over.

#include <gtest/gtest.h>

#include "sistema/aspetto.hpp"

namespace qv::desktop {
namespace {

// Red is the lowest byte: 0x00, 0x78, 0xd7 packs to 0x00d77800.
constexpr Colore rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | (g << 8) | (b << 16); }

TEST(Aspetto, TheAccentStepsTowardBlackOrWhiteUntilItReads) {
  struct Caso {
    Colore accento;
    bool dark;
    Colore atteso, testo;
  };
  // On a light page the blue keeps 98 percent of each channel (0x78 to 0x76, 0xd7 to 0xd3) and
  // carries white text; on a dark one it moves 8 percent toward white and carries black. Yellow
  // already reads on dark and stays as it is.
  for (const auto& c : {Caso{rgb(0x00, 0x78, 0xd7), false, rgb(0x00, 0x76, 0xd3), rgb(0xff, 0xff, 0xff)},
                        Caso{rgb(0x00, 0x78, 0xd7), true, rgb(0x14, 0x83, 0xda), 0},
                        Caso{rgb(0xff, 0xff, 0x00), false, rgb(0x7a, 0x7a, 0x00), rgb(0xff, 0xff, 0xff)},
                        Caso{rgb(0xff, 0xff, 0x00), true, rgb(0xff, 0xff, 0x00), 0},
                        Caso{rgb(0xff, 0xff, 0xff), false, rgb(0x75, 0x75, 0x75), rgb(0xff, 0xff, 0xff)}}) {
    EXPECT_EQ(readable_accent(c.accento, c.dark), (AccentoLeggibile{c.atteso, c.testo})) << std::hex << c.accento;
  }
}

TEST(Aspetto, TheColorizationValueHasRedAndBlueExchanged) {
  // The first value wins when present, and its top byte is dropped. The second has red in the
  // third byte, so 0xc40078d7 gives the same blue once exchanged.
  EXPECT_EQ(accent_from_dwords(0xffd77800u, 0x11223344u), rgb(0x00, 0x78, 0xd7));
  EXPECT_EQ(accent_from_dwords(std::nullopt, 0xc40078d7u), rgb(0x00, 0x78, 0xd7));
  EXPECT_EQ(accent_from_dwords(std::nullopt, std::nullopt), std::nullopt);
  // This system keeps no such values.
  EXPECT_EQ(system_accent(), std::nullopt);
}

TEST(Aspetto, TheScriptSetsOrRemovesTheAccentAndTheBackdropMarker) {
  // The body runs at once if the root element exists; otherwise an observer waits for it and
  // disconnects before applying.
  const std::string inizio = "(function(){var a=function(){var r=document.documentElement;";
  const std::string fine =
      "};if(document.documentElement){a()}else{new MutationObserver(function(_,o){if(document.documentElement){o."
      "disconnect();a()}}).observe(document,{childList:true})}})();";
  // The script carries the adjusted accent, #0076d3, not the #0078d7 passed in.
  EXPECT_EQ(appearance_script({false, rgb(0x00, 0x78, 0xd7), true}),
            inizio + "r.dataset.mica=\"1\";r.style.setProperty(\"--accento\",\"#0076d3\");"
                     "r.style.setProperty(\"--su-accento\",\"#ffffff\");" + fine);
  EXPECT_EQ(appearance_script({true, std::nullopt, false}),
            inizio + "delete r.dataset.mica;r.style.removeProperty(\"--accento\");"
                     "r.style.removeProperty(\"--su-accento\");" + fine);
}

}  // namespace
}  // namespace qv::desktop
