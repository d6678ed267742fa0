/*
 * Checks how long an unlocked chat stays unlocked, on a virtual clock that moves only when a test
 * advances it. Each unlock is recorded with the generation read beforehand, and a drain raises
 * that number, so an unlock begun before the drain is refused. The age of an unlock is asked for
 * at an explicit instant, which lets the tests probe the limit without waiting.
 */
#include "viste/sblocchi.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "qv/esecuzione/orologio_virtuale.hpp"

namespace qv::desktop {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct SblocchiSulTempo : ::testing::Test {
  // Declared before `sblocchi` because members are initialised in this order and the next one
  // takes this clock.
  std::shared_ptr<esecuzione::OrologioVirtuale> orologio = std::make_shared<esecuzione::OrologioVirtuale>();
  Sblocchi sblocchi{orologio};
};

TEST_F(SblocchiSulTempo, AnUnlockCountsForLessThanThreeHundredSeconds) {
  const std::string chat = "realm:PUBLIC/aci:00000000-0000-4000-8000-000000000001";
  EXPECT_FALSE(sblocco_recent(sblocchi, chat, orologio->adesso()));
  ASSERT_TRUE(sblocco_record(sblocchi, chat, sblocchi.generazione()));
  const auto fatto = orologio->adesso();
  EXPECT_TRUE(sblocco_recent(sblocchi, chat, fatto));
  // The limit is exclusive: 299.999 seconds still count, 300 do not.
  EXPECT_TRUE(sblocco_recent(sblocchi, chat, fatto + seconds(299) + milliseconds(999)));
  EXPECT_FALSE(sblocco_recent(sblocchi, chat, fatto + seconds(300)));
  // An instant before the unlock counts as no time at all.
  EXPECT_TRUE(sblocco_recent(sblocchi, chat, fatto - seconds(10)));

  // A newer unlock restarts the 300 seconds.
  orologio->avanza(seconds(299));
  ASSERT_TRUE(sblocco_record(sblocchi, chat, sblocchi.generazione()));
  // 598 seconds after the first unlock are only 299 after the second, recorded at 299.
  EXPECT_TRUE(sblocco_recent(sblocchi, chat, fatto + seconds(598)));
}

TEST_F(SblocchiSulTempo, AnotherTextOfTheSameAddressIsAnotherChat) {
  ASSERT_TRUE(sblocco_record(sblocchi, "realm:PUBLIC/aci:abc", sblocchi.generazione()));
  const auto now = orologio->adesso();
  EXPECT_TRUE(sblocco_recent(sblocchi, "realm:PUBLIC/aci:abc", now));
  // Chats are compared as exact text: a change of case, a leading blank or an empty text finds no
  // unlock.
  for (const auto altro : {"realm:PUBLIC/aci:ABC", " realm:PUBLIC/aci:abc", "realm:public/aci:abc", ""}) {
    EXPECT_FALSE(sblocco_recent(sblocchi, altro, now)) << altro;
  }
}

TEST_F(SblocchiSulTempo, ADrainClosesEveryChatAndRefusesAnUnlockStartedBeforeIt) {
  const auto vista = sblocchi.generazione();
  ASSERT_TRUE(sblocco_record(sblocchi, "a", vista));
  ASSERT_TRUE(sblocco_record(sblocchi, "b", vista));
  // A slow passphrase check that began before the window lost focus.
  const auto prima_del_controllo = sblocchi.generazione();
  auto chiuse = sblocchi_drain(sblocchi);
  // Sorted first so that the check does not depend on the order in which the drain returns the
  // chats.
  std::ranges::sort(chiuse);
  EXPECT_EQ(chiuse, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(sblocchi.generazione(), vista + 1);
  EXPECT_FALSE(sblocco_record(sblocchi, "c", prima_del_controllo));
  const auto now = orologio->adesso();
  // "c" is asked about too: a refused record must leave no unlock behind.
  for (const auto chat : {"a", "b", "c"}) EXPECT_FALSE(sblocco_recent(sblocchi, chat, now)) << chat;
  EXPECT_TRUE(sblocchi_drain(sblocchi).empty());

  // A copy of the handle shares the map and the counter.
  Sblocchi copia = sblocchi;
  // The generation read through the copy is the one already raised by the drains, so the record is
  // accepted.
  ASSERT_TRUE(sblocco_record(copia, "d", copia.generazione()));
  EXPECT_TRUE(sblocco_recent(sblocchi, "d", now));
}

}  // namespace
}  // namespace qv::desktop
