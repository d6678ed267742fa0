/*
 * Tests the two sides of attachment pickups. For a sent attachment, record_attachment_recipient
 * keeps who received it and on which row. For a received one, mark_pickup_due stores a notice owed
 * to the sender, which goes out in a session and is then removed from the store. The tests read
 * the store and the peer's opened messages together, since a notice is settled only when it has
 * arrived and is no longer due.
 */
#include "invio/ritiri.hpp"

#include "prova_invio.hpp"
#include "qv/protocol/servizio/ritiri.hpp"
#include "qv/store/allegati/ritiri.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;

struct Ritiri : InvioColServizio {
  // Gives nothing both for a missing record and for one that does not parse.
  std::optional<protocol::Ritiri> record(std::string_view id) {
    auto stored = store::ritiri_get(*engine().store.lock(), id);
    if (!stored || !*stored) return std::nullopt;
    auto parsed = protocol::json::from_json<protocol::Ritiri>(as_text(**stored));
    return parsed ? std::optional(*parsed) : std::nullopt;
  }
  std::optional<std::string> dovuto(std::string_view id) { return *store::da_ritirare_get(*engine().store.lock(), id); }
  // Reads the mailbox first and then counts over everything opened so far, so a notice sent twice
  // shows as 2 and stays visible in later calls.
  std::size_t notizie(PariDiProva& p, const std::string& id) {
    raccogli_consegne(p);
    return static_cast<std::size_t>(std::count_if(p.aperti.begin(), p.aperti.end(), [&](const auto& m) { return m.body == B{B::Ritirato{id}}; }));
  }
};

TEST_F(Ritiri, EachRecipientIsRecordedOnceAndTheRowOnlyWhenAbsent) {
  const protocol::IdentityAddress bea{protocol::RealmId::public_realm(), Uuid::random(rng)};
  const protocol::IdentityAddress carlo{protocol::RealmId::public_realm(), Uuid::random(rng)};
  const std::string id(32, 'e');
  ASSERT_TRUE(record_attachment_recipient(engine(), id, bea, std::nullopt));
  ASSERT_TRUE(record_attachment_recipient(engine(), id, bea, 7));
  ASSERT_TRUE(record_attachment_recipient(engine(), id, carlo, 9));
  ASSERT_TRUE(record_attachment_recipient(engine(), id, bea, 11));
  // The first call gives no row, the second fills in 7, and the later 9 and 11 do not replace it.
  // The address of bea was passed three times and is listed once, in order of first arrival.
  EXPECT_EQ(record(id), (protocol::Ritiri{{}, {protocol::address_to_text(bea), protocol::address_to_text(carlo)}, 7}));

  // A record that no longer reads starts again from the new recipient.
  const std::string rotto(32, 'f');
  ASSERT_TRUE(store::set_ritiri(*engine().store.lock(), rotto, as_bytes(std::string("non json"))));
  ASSERT_TRUE(record_attachment_recipient(engine(), rotto, carlo, std::nullopt));
  EXPECT_EQ(record(rotto), (protocol::Ritiri{{}, {protocol::address_to_text(carlo)}, std::nullopt}));
}

TEST_F(Ritiri, EveryNoticeStillDueGoesAtTheNextSessionStart) {
  auto& bea = pari("bea", 1);
  auto& carlo = pari("carlo", 1);
  const std::vector<std::pair<std::string, std::string>> dovuti = {
      {std::string(32, 'c'), "bea"}, {std::string(32, 'a'), "carlo"}, {std::string(32, 'b'), "bea"}};
  // The notices are written before connecting, so it is the start of the session that has to find
  // them, whoever the sender is.
  for (const auto& [id, mittente] : dovuti) ASSERT_TRUE(store::da_ritirare_put(*engine().store.lock(), id, mittente));
  connetti();
  for (const auto& [id, mittente] : dovuti) {
    SCOPED_TRACE(id);
    auto& pari_del_mittente = mittente == "bea" ? bea : carlo;
    // Both conditions are polled together because the arrival and the removal from the store need
    // not be seen at the same moment.
    ASSERT_TRUE(aspetta([&] { return notizie(pari_del_mittente, id) == 1 && !dovuto(id); }));
  }
}

TEST_F(Ritiri, ANoticeIsDurableUntilItHasBeenSent) {
  auto& p = pari("bea", 1);
  // Left by an earlier run whose send failed: the next session sends it.
  const std::string lasciato(32, 'a');
  ASSERT_TRUE(store::da_ritirare_put(*engine().store.lock(), lasciato, "bea"));
  connetti();
  ASSERT_TRUE(aspetta([&] { return notizie(p, lasciato) == 1 && !dovuto(lasciato); }));

  const std::string id(32, 'c');
  // The spaces and the capital letter are deliberate: the notice must still reach the contact bea.
  mark_pickup_due(engine(), true, std::string("  Bea "), id);
  ASSERT_TRUE(aspetta([&] { return notizie(p, id) == 1 && !dovuto(id); }));
  // Once sent, marking again without announcing sends nothing more.
  mark_pickup_due(engine(), false, std::string("bea"), id);
  // Nothing can be awaited when no send is expected, so the test leaves a short time for a wrong
  // one to arrive.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(notizie(p, id), 1U);

  const struct {
    const char* name;
    bool announce;
    std::optional<std::string> sender;
  } nothing[] = {
      {"not announced", false, "bea"},
      {"no sender", true, std::nullopt},
      {"a sender that is no username", true, "b"},
  };
  for (const auto& c : nothing) {
    SCOPED_TRACE(c.name);
    const std::string altro(32, 'b');
    mark_pickup_due(engine(), c.announce, c.sender, altro);
    // Nothing is left due either, so a later session would have no notice to send for this id.
    EXPECT_FALSE(dovuto(altro));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(notizie(p, altro), 0U);
  }
}

}  // namespace
}  // namespace qv::client::test
