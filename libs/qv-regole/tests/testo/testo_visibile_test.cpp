#include <gtest/gtest.h>

#include "qv/regole/testo_visibile.hpp"

namespace qv::regole {
namespace {

TEST(CleanVisibleText, CleansForDisplay) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"  ciao \t\n  mondo  ", "ciao mondo"},
      {"a\u200bb\ufeffc", "abc"},
      {"\u202eabc\u2066", "abc"},
      {"a\u0007b\u0090c", "abc"},
      {"a\u0085b", "a b"},
      {"e\u0301\u0302\u0303\u0304\u0305\u0306x", "e\u0301\u0302\u0303\u0304x"},
      {"a\u00a0\u3000b", "a b"},
      {"a \u200b b", "a b"},
      {"", std::nullopt},
      {" \u200b\t", std::nullopt},
      {"ok\xff", "ok"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(clean_visible_text(input), expected) << input;
}

}  // namespace
}  // namespace qv::regole
