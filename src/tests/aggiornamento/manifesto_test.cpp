/*
 * Checks the order of version texts and what offered_update makes of small JSON manifests.
 * Versions are parsed and compared in pairs. Each manifest is passed together with a running
 * version and ends in one of three ways: an update, an empty optional when nothing newer is
 * offered, or an error in words.
 */
#include "aggiornamento/manifesto.hpp"

#include <gtest/gtest.h>

#include "aggiornamento/versione.hpp"
#include "lib/versione_del_programma.hpp"

namespace qv::desktop::test {
namespace {

TEST(Versione, Precedence) {
  const char* crescenti[] = {"0.0.9",       "0.1.0-alpha", "0.1.0-alpha.1", "0.1.0-alpha.beta", "0.1.0-beta.2",
                             "0.1.0-beta.11", "0.1.0-rc.1", "0.1.0",        "0.1.1",            "0.10.0", "1.2.3"};
  // Comparing neighbours covers the whole list, since the order is transitive. The pairs include
  // beta.2 before beta.11 and 0.1.1 before 0.10.0, which a plain text comparison would get wrong
  // in the first case.
  for (std::size_t i = 0; i + 1 < std::size(crescenti); ++i) {
    EXPECT_LT(*Versione::parse(crescenti[i]), *Versione::parse(crescenti[i + 1])) << crescenti[i];
  }
  EXPECT_EQ(*Versione::parse("1.2.3+build.7"), *Versione::parse("1.2.3"));
  for (const char* brutta : {"1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "v1.2.3", "1.2.3+", ""}) {
    EXPECT_FALSE(Versione::parse(brutta)) << brutta;
  }
}

TEST(Manifesto, OfferedUpdate) {
  // Two platforms are listed, and the result must carry u and s of windows-x86_64, not u0 and s0.
  // The unknown key altro does no harm.
  const auto offerto = offered_update(
      R"({"version":"1.2.3","notes":"n","pub_date":"d","platforms":{"linux-x86_64":{"url":"u0","signature":"s0"},)"
      R"("windows-x86_64":{"url":"u","signature":"s"}},"altro":1})",
      kVersioneDelProgramma);
  ASSERT_TRUE(offerto) << offerto.error();
  EXPECT_EQ(**offerto, (Aggiornamento{"1.2.3", "u", "s", "n", "d"}));

  const auto piatto = offered_update(R"({"version":"1.2.3","url":"u","signature":"s"})", "0.1.0");
  EXPECT_EQ(**piatto, (Aggiornamento{"1.2.3", "u", "s", std::nullopt, std::nullopt}));

  // An equal or older version is no error: the expected holds a value, and the optional inside it
  // is empty.
  EXPECT_EQ(*offered_update(R"({"version":"0.1.0","url":"u","signature":"s"})", "0.1.0"), std::nullopt);
  EXPECT_EQ(*offered_update(R"({"version":"0.0.9","url":"u","signature":"s"})", "0.1.0"), std::nullopt);
  EXPECT_EQ(offered_update(R"({"version":"1.0.0","platforms":{}})", "0.1.0").error(), "il manifesto non ha windows-x86_64");
  EXPECT_EQ(offered_update(R"({"version":"1.0.0","url":"u"})", "0.1.0").error(), "il manifesto non ha windows-x86_64");
  EXPECT_EQ(offered_update(R"({"version":"uno","url":"u","signature":"s"})", "0.1.0").error(), "versione illeggibile: uno");
  EXPECT_TRUE(offered_update("<html>", "0.1.0").error().starts_with("manifesto illeggibile: "));
}

}  // namespace
}  // namespace qv::desktop::test
