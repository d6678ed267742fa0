/*
 * Checks that, within one client, asking again under the same label gives the same file key, while
 * a different label gives a different key.
 */
#include "qv/client/facciata/chiavi_locali.hpp"

#include <gtest/gtest.h>

#include "prova_client.hpp"

namespace qv::client::test {
namespace {

TEST(ChiaviLocali, EachLabelHasItsOwnKeyAndKeepsIt) {
  auto client = apri(config_di_prova());
  const auto a = local_file_key(client, "scomparsa");
  EXPECT_EQ(local_file_key(client, "scomparsa").expose(), a.expose());
  EXPECT_NE(local_file_key(client, "aperti").expose(), a.expose());
  EXPECT_NE(local_file_key(client, "").expose(), a.expose());
}

}  // namespace
}  // namespace qv::client::test
