// A group's link as its record keeps it, against the test service: the token and its expiry,
// the last hour's entries and the requests put off, the link dropped where this device does not
// administer the group, the link text made for a group and a pasted one read back.
#include "gruppi/link_di_gruppo.hpp"

#include <gtest/gtest.h>

#include "prova_link.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/regole_del_link.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/nomi_e_link/collegamento.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/account/profilo.hpp"
#include "qv/store/gruppi/gruppi.hpp"

namespace qv::client::gruppi {
namespace {

using test::ConLink;
using test::eventi_di;

// The tests measure the link's window with this: an entry exactly this old is dropped, one a
// millisecond younger stays.
constexpr std::uint64_t kOra = kOraDelLinkMs;

// Renewing splits the record in two. What belonged to the old token's life (entries, requests put
// off, people told) is emptied, while the two times and the closed token, which speak of an
// earlier withdrawal or removal, pass through unchanged. The record is filled with both kinds
// first, so that a renewal clearing too much or too little shows.
TEST_F(ConLink, ANewTokenLivesFourteenDaysAndKeepsWhatARemovalRemembered) {
  EXPECT_EQ(error_text(renew_link_token(engine(), "abcd", adesso()).error()), "errore di gruppo: gruppo sconosciuto");
  const auto group_id = gruppo_nuovo(*p, "gita");
  cambia(group_id, [](protocol::GroupInfo& g) {
    g.link_token = "vecchio";
    g.link_ingressi = {{"a", 1}};
    g.link_rimandate = {{"e", "a", "s", 1}};
    g.link_avvisati = {"a"};
    g.link_ritirato_ms = 5;
    g.link_chiuso_per_rimozione_ms = 6;
    g.link_gettone_chiuso = "chiuso";
  });
  auto renewed = renew_link_token(engine(), group_id, adesso());
  ASSERT_TRUE(renewed);
  EXPECT_EQ(renewed->first.size(), 64u);
  // The round trip holds only for a token written exactly as to_hex writes one, so its 64
  // characters stand for 32 bytes.
  EXPECT_EQ(to_hex(*from_hex(renewed->first)), renewed->first);
  EXPECT_EQ(renewed->second, adesso() + kLinkValidoMs);
  const auto g = scheda(group_id);
  EXPECT_EQ(g.link_token, renewed->first);
  EXPECT_EQ(g.link_scade_ms, renewed->second);
  EXPECT_TRUE(g.link_ingressi.empty() && g.link_rimandate.empty() && g.link_avvisati.empty());
  EXPECT_EQ(g.link_ritirato_ms, 5u);
  EXPECT_EQ(g.link_chiuso_per_rimozione_ms, 6u);
  EXPECT_EQ(g.link_gettone_chiuso, "chiuso");
  // A second renewal at the same time for the same group still differs, so the token does not
  // follow from those two alone.
  EXPECT_NE(renew_link_token(engine(), group_id, adesso())->first, renewed->first);
}

// The first call writes the expiry, counted from the time it is given; later calls return the
// stored value and ignore theirs. Asked at 100 it stores 100 + kLinkValidoMs, and asked again two
// lifetimes later it gives the same number, so asking never prolongs a link.
TEST_F(ConLink, TheExpiryIsSetOnceAndNeverMovedAfter) {
  const auto group_id = gruppo_nuovo(*p, "gita");
  EXPECT_EQ(ensure_link_scade_ms(engine(), group_id, 100), 100 + kLinkValidoMs);
  EXPECT_EQ(scheda(group_id).link_scade_ms, 100 + kLinkValidoMs);
  // Passed already, and still the same.
  EXPECT_EQ(ensure_link_scade_ms(engine(), group_id, 100 + 2 * kLinkValidoMs), 100 + kLinkValidoMs);
  // For an unknown group the answer is computed from the given time, but no record may come into
  // being from the question.
  EXPECT_EQ(ensure_link_scade_ms(engine(), "abcd", 100), 100 + kLinkValidoMs);
  EXPECT_EQ(*store::group_get(*engine().store.lock(), "abcd"), std::nullopt);
}

// Recording an entry does three things in one write: it drops entries that have left the window,
// appends the new one, and removes the waiting request of the same person. The request is matched
// by its second field, the one that names who asks, so carla's stays.
TEST_F(ConLink, OnlyTheLastHoursEntriesStayAndAnEntryEndsItsRequest) {
  const auto group_id = gruppo_nuovo(*p, "gita");
  const std::uint64_t now = 10 * kOra;
  cambia(group_id, [&](protocol::GroupInfo& g) {
    // With now at ten hours, the first entry lies at nine hours exactly and is dropped; the second
    // lies one millisecond later and stays.
    g.link_ingressi = {{"vecchio", now - kOra}, {"recente", now - kOra + 1}};
    g.link_rimandate = {{"bruno", "chi-bruno", "s", 1}, {"carla", "chi-carla", "s", 2}};
  });
  auto entered = record_link_ingresso(engine(), group_id, "chi-bruno", now);
  ASSERT_TRUE(entered && *entered);
  const auto g = scheda(group_id);
  EXPECT_EQ(g.link_ingressi, (std::vector<protocol::IngressoDalLink>{{"recente", now - kOra + 1}, {"chi-bruno", now}}));
  ASSERT_EQ(g.link_rimandate.size(), 1u);
  EXPECT_EQ(g.link_rimandate[0].chi, "chi-carla");

  // One millisecond on, the entry kept before is exactly an hour old, so it goes too, while the
  // one recorded at now remains.
  ASSERT_TRUE(prune_link_ingressi(engine(), group_id, now + 1));
  EXPECT_EQ(scheda(group_id).link_ingressi, (std::vector<protocol::IngressoDalLink>{{"chi-bruno", now}}));
  // An unknown group is no error here: the call succeeds and the value inside is empty, which is
  // why the result is dereferenced before it is compared.
  EXPECT_EQ(*record_link_ingresso(engine(), "abcd", "x", now), std::nullopt);
  EXPECT_EQ(*prune_link_ingressi(engine(), "abcd", now), std::nullopt);
}

// The limit and the check for duplicates meet at a full list: 49 requests are put in by hand,
// bruno's makes 50, and from then on the list must not grow whoever asks.
TEST_F(ConLink, FiftyRequestsWaitAndAPersonAlreadyWaitingIsNotListedTwice) {
  const auto group_id = gruppo_nuovo(*p, "gita");
  cambia(group_id, [&](protocol::GroupInfo& g) {
    for (int i = 0; i < 49; ++i) g.link_rimandate.push_back({"e", "chi-" + std::to_string(i), "s", 1});
  });
  bool accepted = false;
  // The request comes in with an address and is stored with the address as text plus the
  // placeholder username derived from it, as the comparison below spells out.
  ASSERT_TRUE(record_richiesta_rimandata(engine(), group_id, {"bruno", bruno.indirizzo, 7}, accepted));
  EXPECT_TRUE(accepted);
  const auto g = scheda(group_id);
  ASSERT_EQ(g.link_rimandate.size(), 50u);
  EXPECT_EQ(g.link_rimandate.back(),
            (protocol::RichiestaRimandata{"bruno", protocol::address_to_text(bruno.indirizzo),
                                          protocol::placeholder_username_for_address(bruno.indirizzo), 7}));
  // The list is full by now, yet bruno is still accepted: someone already waiting must be looked
  // for before the limit is applied, or his second request would be refused.
  ASSERT_TRUE(record_richiesta_rimandata(engine(), group_id, {"bruno", bruno.indirizzo, 8}, accepted));
  EXPECT_TRUE(accepted);
  // Being refused for lack of room is not a failure of the call: the result holds a value, and the
  // flag alone carries the refusal.
  ASSERT_TRUE(record_richiesta_rimandata(engine(), group_id, {"ada", ada.indirizzo, 9}, accepted));
  EXPECT_FALSE(accepted);
  EXPECT_EQ(scheda(group_id).link_rimandate.size(), 50u);

  // The flag is set to true beforehand to show that an unknown group leaves it untouched; a caller
  // must look at the returned record before it reads the flag.
  accepted = true;
  EXPECT_EQ(*record_richiesta_rimandata(engine(), "abcd", {"ada", ada.indirizzo, 9}, accepted), std::nullopt);
  EXPECT_TRUE(accepted);
}

// Two conditions must hold together: the token presented equals the closed one in full, and the
// person is among those removed, under either the username or the placeholder made from the
// address. The cases break one condition at a time.
TEST_F(ConLink, OnlyARemovedPersonWithTheClosedTokenIsToldOfTheRefusal) {
  const std::string segnaposto = protocol::placeholder_username_for_address(bruno.indirizzo);
  const struct {
    std::string_view caso;
    std::optional<std::string> chiuso;
    std::string presentato;
    std::vector<std::string> rimossi;
    bool detto;
  } casi[] = {
      {"closed token, removed by name", "abcd", "abcd", {"bruno"}, true},
      {"closed token, removed by placeholder", "abcd", "abcd", {segnaposto}, true},
      {"a token of another length", "abcd", "abcde", {"bruno"}, false},
      {"another token", "abcd", "abce", {"bruno"}, false},
      {"not removed", "abcd", "abcd", {"carla"}, false},
      {"no closed link", std::nullopt, "abcd", {"bruno"}, false},
  };
  for (const auto& c : casi) {
    notice_refused_reentry(engine(), "g1", "gita", c.chiuso, c.presentato, c.rimossi, "bruno", bruno.indirizzo);
    // Reading the events also takes them out, so each case is compared with its own event and not
    // with those of the cases before it.
    const auto told = eventi_di<eventi::GroupRientroRifiutato>(engine());
    const std::vector<eventi::GroupRientroRifiutato> atteso =
        c.detto ? std::vector{eventi::GroupRientroRifiutato{"g1", "gita", "bruno"}}
                : std::vector<eventi::GroupRientroRifiutato>{};
    EXPECT_EQ(told, atteso) << c.caso;
  }
}

// Surrounding blanks and the web form must not change what is read: all three forms give back a
// link equal to the one written, invite included.
TEST_F(ConLink, APastedLinkIsReadInEveryFormAndWordsAreNoLink) {
  protocol::Invite invito{bruno.indirizzo, bruno.dispositivi[0].identita, "Bruno", "", 0, std::nullopt};
  const protocol::GroupLink link{"abcd", "gita", std::string(64, 'a'), invito};
  const std::string testo = protocol::group_link_to_text(link);
  for (const auto& forma : {testo, "  " + testo + "\n", protocol::link_to_web_url(testo)}) {
    auto read = read_group_link(forma);
    ASSERT_TRUE(read) << forma << ": " << error_text(read.error());
    EXPECT_EQ(*read, link);
  }
  // Three failures stay distinct: plain words are not a link, a prefix with a higher number is a
  // link from a newer format, and a known prefix with an unreadable body is an incomplete link.
  EXPECT_EQ(error_text(read_group_link("ciao a tutti").error()), "errore di gruppo: questo non e un link di gruppo");
  EXPECT_EQ(read_group_link("qvg3:AAAA").error().codice(), Codice::link_invito_piu_nuovo);
  EXPECT_EQ(read_group_link("qvg1:zz").error().codice(), Codice::link_invito_incompleto);
}

// The result tells whether the link may stay: true for an administrator, whose record is left
// alone, false for a plain member, whose token, expiry and lists are dropped.
TEST_F(ConLink, AnAdministratorKeepsItsLinkAndAMemberLosesIt) {
  const auto ours = gruppo_nuovo(*p, "nostro");
  cambia(ours, [](protocol::GroupInfo& g) { g.link_token = "t"; });
  EXPECT_EQ(ritira_link_gruppo(engine(), ours), true);
  EXPECT_EQ(scheda(ours).link_token, "t");

  const auto theirs = gruppo_di_bruno();
  cambia(theirs, [](protocol::GroupInfo& g) {
    g.link_token = "t";
    g.link_scade_ms = 9;
    g.link_ingressi = {{"a", 1}};
    g.link_rimandate = {{"e", "a", "s", 1}};
    g.link_avvisati = {"a"};
  });
  // The clock is set to a value of its own, so that finding 4242 in the record proves that the
  // withdrawal time comes from the engine's clock.
  orologio->ms = 4242;
  EXPECT_EQ(ritira_link_gruppo(engine(), theirs), false);
  auto g = scheda(theirs);
  EXPECT_FALSE(g.link_token || g.link_scade_ms);
  EXPECT_TRUE(g.link_ingressi.empty() && g.link_rimandate.empty() && g.link_avvisati.empty());
  EXPECT_EQ(g.link_ritirato_ms, 4242u);
  EXPECT_EQ(eventi_di<eventi::GroupLinkRitirato>(engine()), (std::vector{eventi::GroupLinkRitirato{theirs, g.name}}));

  // No token to drop: the lists still go, and nobody is told.
  cambia(theirs, [](protocol::GroupInfo& r) { r.link_ingressi = {{"a", 1}}; });
  // The clock moves on, yet the record must keep 4242: the time marks the moment a token was
  // really dropped, not the latest call.
  orologio->ms = 5000;
  EXPECT_EQ(ritira_link_gruppo(engine(), theirs), false);
  g = scheda(theirs);
  EXPECT_TRUE(g.link_ingressi.empty());
  EXPECT_EQ(g.link_ritirato_ms, 4242u);
  EXPECT_TRUE(eventi_di<eventi::GroupLinkRitirato>(engine()).empty());
}

// The token and the invite inside the link must end together, so both expiries are checked against
// the same now + kLinkValidoMs. The group's id, name and token come from its record, the address,
// key and shown name from this account.
TEST_F(ConLink, TheLinkTextCarriesTheTokenAndOurOwnInviteThatExpiresWithIt) {
  const auto group_id = gruppo_nuovo(*p, "gita");
  ASSERT_TRUE(store::set_nome_mostrato(*engine().store.lock(), "Ada"));
  const std::uint64_t now = 1'000'000;
  auto made = corri(*p, create_group_link(engine(), group_id, now));
  ASSERT_TRUE(made) << error_text(made.error());
  ASSERT_TRUE(made->starts_with("qvg1:"));
  auto link = protocol::parse_group_link(*made);
  ASSERT_TRUE(link);
  const auto g = scheda(group_id);
  EXPECT_EQ(link->gruppo, group_id);
  EXPECT_EQ(link->nome, "gita");
  EXPECT_EQ(link->gettone, g.link_token);
  EXPECT_EQ(g.link_scade_ms, now + kLinkValidoMs);
  EXPECT_EQ(link->invito.address, ada.indirizzo);
  EXPECT_EQ(link->invito.identity.verifying, ada.chiave());
  EXPECT_EQ(link->invito.display_name, "Ada");
  // The invite carries the shown name but leaves the username empty, and it holds no access key.
  EXPECT_EQ(link->invito.username, "");
  EXPECT_EQ(link->invito.expires_at_ms, now + kLinkValidoMs);
  EXPECT_EQ(link->invito.chiave_accesso, std::nullopt);

  // The same token while it lives; a token without expiry keeps itself and gets one; at its
  // expiry a new one.
  EXPECT_EQ(protocol::parse_group_link(*corri(*p, create_group_link(engine(), group_id, now + 5)))->gettone, g.link_token);
  // g was read before this change, so it still holds the first token to compare with. The missing
  // expiry is counted from this call, now + 7, and not from when the token was made.
  cambia(group_id, [](protocol::GroupInfo& r) { r.link_scade_ms.reset(); });
  auto kept = protocol::parse_group_link(*corri(*p, create_group_link(engine(), group_id, now + 7)));
  EXPECT_EQ(kept->gettone, g.link_token);
  EXPECT_EQ(kept->invito.expires_at_ms, now + 7 + kLinkValidoMs);
  // Asked at exactly this millisecond the token has already ended: it lives up to the expiry, not
  // through it.
  const std::uint64_t scade = now + 7 + kLinkValidoMs;
  auto renewed = protocol::parse_group_link(*corri(*p, create_group_link(engine(), group_id, scade)));
  EXPECT_NE(renewed->gettone, g.link_token);
  EXPECT_EQ(renewed->invito.expires_at_ms, scade + kLinkValidoMs);

  EXPECT_EQ(error_text(corri(*p, create_group_link(engine(), "abcd", now)).error()),
            "errore di gruppo: gruppo sconosciuto");
}

// The refusal has a side effect: asking for a link as a plain member also drops the token the
// record still held, even though the call itself fails.
TEST_F(ConLink, AMemberWhoDoesNotAdministerMakesNoLinkAndLosesTheOneItHeld) {
  const auto theirs = gruppo_di_bruno();
  cambia(theirs, [](protocol::GroupInfo& g) { g.link_token = "t"; });
  auto made = corri(*p, create_group_link(engine(), theirs, adesso()));
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().codice(), Codice::link_solo_amministratori);
  EXPECT_FALSE(scheda(theirs).link_token);
}

// Once the notice is seen both times go, so it is not due again, but the closed token stays in the
// record.
TEST_F(ConLink, TheSeenNoticeForgetsBothTimesAndTouchesNothingElse) {
  const auto group_id = gruppo_nuovo(*p, "gita");
  cambia(group_id, [](protocol::GroupInfo& g) {
    g.link_ritirato_ms = 5;
    g.link_chiuso_per_rimozione_ms = 6;
    g.link_gettone_chiuso = "chiuso";
  });
  orologio->ms = 77'000;
  ASSERT_TRUE(mark_link_withdrawal_seen(engine(), group_id));
  const auto g = scheda(group_id);
  EXPECT_FALSE(g.link_ritirato_ms || g.link_chiuso_per_rimozione_ms);
  EXPECT_EQ(g.link_gettone_chiuso, "chiuso");
  // Written again at the engine's time, so it moves to the top of the list.
  auto rows = store::groups_by_update(*engine().store.lock());
  ASSERT_TRUE(rows && !rows->empty());
  EXPECT_EQ(rows->front().first, group_id);
  // Marking an unknown group succeeds and must not create a record for it.
  ASSERT_TRUE(mark_link_withdrawal_seen(engine(), "abcd"));
  EXPECT_EQ(*store::group_get(*engine().store.lock(), "abcd"), std::nullopt);
}

}  // namespace
}  // namespace qv::client::gruppi
