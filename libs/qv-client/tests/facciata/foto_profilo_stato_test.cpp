/*
 * Checks two facade calls against rows written straight into the store: the state of the profile
 * photo, and the sweep of expired messages. The photo state joins a local copy with the saved
 * profile, so the test adds them one after the other. The sweep is judged by the ids it returns
 * and by what can still be read afterwards.
 */
#include "qv/client/facciata/foto_profilo_stato.hpp"

#include <gtest/gtest.h>

#include "facciata_di_prova.hpp"
#include "qv/store/account/profilo.hpp"
#include "qv/store/messaggi/righe.hpp"

namespace qv::client::test {
namespace {

using StatoDellaFoto = FacciataTest;

TEST_F(StatoDellaFoto, StateFollowsTheProfileAndTheLocalCopy) {
  EXPECT_EQ(stato_foto_profilo(*client), (StatoFotoProfilo{false, "nessuno", 0}));
  const std::uint8_t jpeg[] = {0xff, 0xd8};
  {
    // The inner scope gives the store lock back before the state is read.
    auto store = engine().store.lock();
    ASSERT_TRUE(store::meta_put(*store, kMiaFotoJpeg, jpeg));
  }
  EXPECT_EQ(stato_foto_profilo(*client), (StatoFotoProfilo{true, "nessuno", 0}));
  // The stored audience is not simply echoed: "contatti" comes back as it is, "tutti" comes back
  // as "nessuno", while version 3 is reported for both.
  for (const auto& [chi, atteso] : {std::pair{"contatti", "contatti"}, std::pair{"tutti", "nessuno"}}) {
    protocol::Profilo p;
    p.foto = protocol::AttachmentRef{};
    p.foto_versione = 3;
    p.foto_visibile_a = chi;
    {
      auto store = engine().store.lock();
      ASSERT_TRUE(store::profilo_save(*store, p, std::nullopt, {}));
    }
    EXPECT_EQ(stato_foto_profilo(*client), (StatoFotoProfilo{true, atteso, 3}));
  }
}

TEST_F(StatoDellaFoto, SweepRemovesWhatExpiredByNow) {
  auto c = contatto("anna");
  const std::uint64_t now = orologio->ms;
  auto scade = [&](std::optional<std::int64_t> expires) {
    store::NewMessage m;
    m.peer = c.address;
    m.at_ms = 1;
    m.state = "ricevuto";
    m.body = "x";
    m.uid = Uuid::random().text();
    m.expires_at = expires;
    auto id = store::store_message(*engine().store.lock(), m, {}, 1);
    EXPECT_TRUE(id);
    return id.value_or(0);
  };
  // The limit is inclusive: a message expiring exactly at now goes, one expiring a millisecond
  // later stays, and one without an expiry is kept.
  const auto now_row = scade(static_cast<std::int64_t>(now));
  const auto later = scade(static_cast<std::int64_t>(now + 1));
  const auto never = scade(std::nullopt);
  auto swept = sweep_expired(*client);
  ASSERT_TRUE(swept);
  EXPECT_EQ(swept->messages, std::vector<std::int64_t>{now_row});
  EXPECT_TRUE(swept->group_messages.empty());
  auto again = sweep_expired(*client);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->messages.empty());
  auto store = engine().store.lock();
  EXPECT_TRUE(store::get_message(*store, later).value().has_value());
  EXPECT_TRUE(store::get_message(*store, never).value().has_value());
}

}  // namespace
}  // namespace qv::client::test
