// Requests through one of our group links, on this administrator device against the test
// service: who is let in, who waits for the hour to free up, and who is refused and how.
#include <gtest/gtest.h>

#include <algorithm>

#include "prova_link.hpp"
#include "prova_operazioni.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/link_di_gruppo.hpp"
#include "gruppi/regole_del_link.hpp"
#include "gruppi/richieste.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/gruppi/gruppi.hpp"

namespace qv::client::test {
namespace {

// Sends join requests from bruno to the handler and reads the outcome from the stored group
// record, the event queue, the epoch and the log. The handler reports success for a refused or
// postponed request as well, so its result alone never tells whether bruno got in. Tests prepare a
// case by rewriting the stored record, and move time by setting the fixture's clock. The closing
// part turns to a group this device does not administer, where a request makes it give up the link
// it held.
struct RichiesteColLink : OperazioniDiGruppo {
  // Bruno's packages have to be at the service before a request can be accepted, since letting him
  // in adds his devices. The group must exist before its token. Draining at the end keeps the
  // setup's events out of the tests.
  RichiesteColLink() {
    for (const std::size_t i : {0u, 1u}) {
      di_bruno[i] = dispositivo_di_bruno(i);
      pubblica(i, pacchetto(*di_bruno[i]));
    }
    group_id = gruppo_nuovo();
    token = gruppi::renew_link_token(engine(), group_id, orologio->ms).value().first;
    (void)drain_events(engine());
  }

  std::expected<void, ClientError> chiede(std::string gettone, std::string chi_e = "bruno") {
    return s.corri(handle_group_link_request(engine(), bruno.indirizzo, group_id, std::move(gettone), std::move(chi_e)));
  }
  // Reads the row from the store and requires it to exist; the lock lasts for that one statement.
  protocol::GroupInfo registrata() {
    auto text = store::group_get(*engine().store.lock(), group_id);
    return protocol::parse_group_info(as_bytes(**text)).value();
  }
  // Reads, edits and writes the record under two separate locks, so nothing else may write the
  // group in between.
  template <class F>
  void cambia(F&& f) {
    auto record = registrata();
    f(record);
    ASSERT_TRUE(store::group_put(*engine().store.lock(), group_id, protocol::serialize_group_info(record), 1));
  }
  // Taking the events empties the queue, so a second call shows just what happened since the
  // first. The method shares its name with the namespace, which lookup before :: still finds
  // because it ignores functions.
  template <class E>
  std::vector<E> eventi() {
    return gruppi::test::eventi_di<E>(engine());
  }
  bool bruno_dentro() {
    return std::ranges::any_of(scheda(group_id).members, [](const auto& m) { return m.label == "bruno"; });
  }
  // None of these labels is bruno's address, so his own request always counts as a new person.
  static std::vector<protocol::IngressoDalLink> altri(std::size_t quanti, std::uint64_t quando_ms) {
    std::vector<protocol::IngressoDalLink> out;
    for (std::size_t i = 0; i < quanti; ++i) out.push_back({"altro-" + std::to_string(i), quando_ms});
    return out;
  }
  eventi::GroupJoinAccepted accolto() const {
    return {group_id, "gita", "bruno", protocol::address_to_text(bruno.indirizzo)};
  }

  RigheScritte righe;
  std::string group_id;
  std::string token;
};

TEST_F(RichiesteColLink, TheTenthNewPersonOfTheHourIsLetInAndCounted) {
  // Nine people entered a second ago, so bruno takes the tenth and last place.
  const auto prima = altri(9, orologio->ms - 1'000);
  cambia([&](protocol::GroupInfo& g) { g.link_ingressi = prima; });
  ASSERT_TRUE(chiede(token));
  EXPECT_EQ(eventi<eventi::GroupJoinAccepted>(), std::vector{accolto()});
  EXPECT_TRUE(bruno_dentro());
  auto dopo = prima;
  // An entry is stored under the address text, not under the name the requester gave.
  dopo.push_back({accolto().indirizzo, orologio->ms});
  EXPECT_EQ(registrata().link_ingressi, dopo);
  auto t = ultima_transizione();
  ASSERT_TRUE(t && t->welcome);

  // Asking again once in: told as accepted, and nothing more is added or counted.
  const auto epoca = epoca_qui(group_id);
  ASSERT_TRUE(chiede(token));
  EXPECT_EQ(eventi<eventi::GroupJoinAccepted>(), std::vector{accolto()});
  EXPECT_EQ(epoca_qui(group_id), epoca);
  EXPECT_EQ(registrata().link_ingressi, dopo);
}

TEST_F(RichiesteColLink, TheEleventhWaitsForTheHourToFreeUp) {
  const auto now = orologio->ms.load();
  // The ten entries are one second old, so the limit is reached and bruno would be the eleventh.
  cambia([&](protocol::GroupInfo& g) { g.link_ingressi = altri(10, now - 1'000); });
  ASSERT_TRUE(chiede(token));
  EXPECT_FALSE(bruno_dentro());
  EXPECT_TRUE(eventi<eventi::GroupJoinAccepted>().empty());
  const std::string chi = protocol::address_to_text(bruno.indirizzo);
  // The postponed row carries the name, the address, the placeholder made from it and the arrival
  // time.
  EXPECT_EQ(registrata().link_rimandate,
            (std::vector<protocol::RichiestaRimandata>{
                {"bruno", chi, protocol::placeholder_username_for_address(bruno.indirizzo), now}}));
  EXPECT_TRUE(righe.contiene("richiesta di entrare oltre il limite dell'ora: rimandata"));

  // A full list keeps its fifty, and the request is still put off rather than let in.
  cambia([&](protocol::GroupInfo& g) {
    // Bruno's own row is cleared first, so the fifty that fill the list are all other people and
    // his request finds no room.
    g.link_rimandate.clear();
    for (int i = 0; i < 50; ++i) g.link_rimandate.push_back({"e", "chi-" + std::to_string(i), "s", 1});
  });
  ASSERT_TRUE(chiede(token));
  EXPECT_EQ(registrata().link_rimandate.size(), 50u);
  EXPECT_FALSE(bruno_dentro());

  // An hour after the others came in, their entries no longer count.
  orologio->ms = now - 1'000 + gruppi::kOraDelLinkMs;
  ASSERT_TRUE(chiede(token));
  EXPECT_TRUE(bruno_dentro());
  // The ten expired entries are gone from the record, leaving bruno's alone.
  EXPECT_EQ(registrata().link_ingressi, (std::vector<protocol::IngressoDalLink>{{chi, orologio->ms.load()}}));
}

TEST_F(RichiesteColLink, TheLinkAdmitsUpToTheMillisecondBeforeItsExpiry) {
  const auto now = orologio->ms.load();
  // The end is exclusive: a link expiring at this very millisecond is closed, and now + 1 below is
  // still open.
  cambia([&](protocol::GroupInfo& g) { g.link_scade_ms = now; });
  ASSERT_TRUE(chiede(token));
  EXPECT_FALSE(bruno_dentro());
  EXPECT_TRUE(righe.contiene("richiesta di entrare con un link scaduto: non accolta"));
  EXPECT_TRUE(eventi<eventi::GroupJoinAccepted>().empty());

  cambia([&](protocol::GroupInfo& g) { g.link_scade_ms = now + 1; });
  ASSERT_TRUE(chiede(token));
  EXPECT_TRUE(bruno_dentro());

  // A link that never got an expiry gets fourteen days at its first request.
  cambia([&](protocol::GroupInfo& g) { g.link_scade_ms.reset(); });
  ASSERT_TRUE(chiede(token));
  // Bruno is already a member by now, yet his request still fills in the missing expiry. The clock
  // has not moved, so it is counted from the same now.
  EXPECT_EQ(registrata().link_scade_ms, now + gruppi::kLinkValidoMs);
}

// A refusal is announced only to someone presenting the current token or the one that was closed.
// With another token the removed person is kept out just the same, but no event is raised.
TEST_F(RichiesteColLink, ARemovedPersonIsRefusedWithTheCurrentOrTheClosedTokenOnly) {
  const std::string segnaposto = protocol::placeholder_username_for_address(bruno.indirizzo);
  const eventi::GroupRientroRifiutato rifiutato{group_id, "gita", "bruno"};
  const struct {
    std::string_view caso;
    std::vector<std::string> rimossi;
    std::optional<std::string> chiuso;
    std::string presentato;
    bool rifiuto;
  } casi[] = {
      {"the current token, removed by name", {"bruno"}, std::nullopt, token, true},
      {"the current token, removed by placeholder", {segnaposto}, std::nullopt, token, true},
      {"the closed token", {"bruno"}, "chiuso", "chiuso", true},
      {"another token", {"bruno"}, "chiuso", "altro", false},
  };
  for (const auto& c : casi) {
    // Both fields are overwritten in each case, so nothing carries over from the one before; the
    // link's current token stays in place throughout.
    cambia([&](protocol::GroupInfo& g) {
      g.rimossi = c.rimossi;
      g.link_gettone_chiuso = c.chiuso;
    });
    ASSERT_TRUE(chiede(c.presentato)) << c.caso;
    EXPECT_EQ(eventi<eventi::GroupRientroRifiutato>(),
              c.rifiuto ? std::vector{rifiutato} : std::vector<eventi::GroupRientroRifiutato>{})
        << c.caso;
    EXPECT_FALSE(bruno_dentro()) << c.caso;
  }
}

TEST_F(RichiesteColLink, AWrongTokenNoLinkOrAnUnknownGroupChangeNothing) {
  const auto prima = registrata();
  ASSERT_TRUE(chiede(std::string(64, '0')));
  // A token missing its first character must fail too: a partial match is not enough.
  ASSERT_TRUE(chiede(token.substr(1)));
  ASSERT_TRUE(s.corri(handle_group_link_request(engine(), bruno.indirizzo, "abcd", token, "bruno")));
  cambia([](protocol::GroupInfo& g) { g.link_token.reset(); });
  ASSERT_TRUE(chiede(token));
  EXPECT_TRUE(drain_events(engine()).empty());
  EXPECT_FALSE(bruno_dentro());
  auto dopo = registrata();
  // The test removed the token itself, so it is put back before comparing; everything else in the
  // record has to be identical.
  dopo.link_token = prima.link_token;
  EXPECT_EQ(dopo, prima);
}

TEST_F(RichiesteColLink, AFailedAdditionFailsTheRequestAndCountsNobody) {
  // Letting bruno in needs his packages, so a 500 on this path fails the addition and the handler
  // returns an error.
  s.servizio.stato().controlli().imponi({"/v1/groups/keypackages", 500, "guasto", "giu", 100});
  EXPECT_FALSE(chiede(token));
  EXPECT_FALSE(bruno_dentro());
  // A person who did not get in must not use up one of the hour's ten places.
  EXPECT_TRUE(registrata().link_ingressi.empty());
}

}  // namespace
}  // namespace qv::client::test

namespace qv::client::gruppi {
namespace {

using RichiestaAChiNonAmministra = test::ConLink;

TEST_F(RichiestaAChiNonAmministra, TheRequestWithdrawsTheLinkThisDeviceHeld) {
  const auto theirs = gruppo_di_bruno();
  // The token matches and the expiry is a millisecond ahead, so neither explains the refusal: what
  // remains is that this device does not administer the group.
  cambia(theirs, [&](protocol::GroupInfo& g) {
    g.link_token = "t";
    g.link_scade_ms = adesso() + 1;
  });
  client::test::RigheScritte righe;
  ASSERT_TRUE(corri(*p, handle_group_link_request(engine(), bruno.indirizzo, theirs, "t", "bruno")));
  EXPECT_FALSE(scheda(theirs).link_token);
  // The token is cleared and the moment of withdrawal is kept in its place, with one event to tell
  // the user.
  EXPECT_EQ(scheda(theirs).link_ritirato_ms, adesso());
  EXPECT_EQ(test::eventi_di<eventi::GroupLinkRitirato>(engine()).size(), 1u);
  EXPECT_TRUE(righe.contiene("richiesta col link di chi non amministra il gruppo: non accolta"));
}

}  // namespace
}  // namespace qv::client::gruppi
