// Group links as pasted texts: the finder's refusals, the reader's, the web-address test and
// the card digest that ties a join to the card shown last.

#include "lib/link_di_gruppo.hpp"

#include <gtest/gtest.h>

#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/random.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/nomi_e_link/collegamento.hpp"

namespace qv::desktop {
namespace {

using qv::client::Codice;

// Fills the key from the system's random source, so two calls give different keys and no key has
// to be written into the tests.
SecretKey32 chiave_a_caso() {
  SecretKey32 k;
  system_random().fill(k.mut());
  return k;
}

// A link whose fields all have a plausible shape; a test overrides only the name or the group it
// wants to vary. Realm address and keys are new at each call, so two links made with the same
// arguments still differ as text. The expiry, 4'000'000'000'000 ms, falls in the year 2096.
protocol::GroupLink un_link(std::string nome = "Gita", std::string gruppo = std::string(32, 'a')) {
  protocol::Invite invito;
  invito.address = {protocol::RealmId::public_realm(), Uuid::random()};
  invito.identity = {crypto::ed25519_public_from_seed(chiave_a_caso()), crypto::x25519_public(chiave_a_caso())};
  invito.display_name = "Ada";
  invito.expires_at_ms = 4'000'000'000'000;
  return {std::move(gruppo), std::move(nome), std::string(64, 'b'), std::move(invito)};
}

// Folds a result into one word, "ok" or the error's code, so that successes and refusals fit in
// the same column of a table.
std::string esito(const std::expected<std::string, qv::client::ClientError>& e) {
  return e ? "ok" : std::string(qv::client::error_code(e.error()));
}

TEST(LinkDiGruppo, TheFinderTakesOnlyAReadableLongLinkAndNamesEachRefusal) {
  const auto testo = protocol::group_link_to_text(un_link());
  ASSERT_TRUE(testo.starts_with("qvg1:"));
  const auto web = protocol::link_to_web_url(testo);
  // The door form starts from the same kind of link. The assertion below proves that it really is
  // one, so its row in the table is refused for its form and not because the text failed to build.
  const auto con_porta = protocol::group_link_to_binary(un_link(), protocol::kGroupLinkDoorVersion,
                                                        protocol::kGroupLinkDoorPrefix, Key32{});
  ASSERT_TRUE(con_porta && protocol::is_door_group_link(*con_porta));
  // Blanks around the link pass, one inside it does not. An empty body counts as incomplete, while
  // "zz", which is not hex, is invalid. substr(5) drops the five characters of "qvg1:" to put the
  // body behind other addresses: another host is refused, and so is the right host without its
  // "#".
  const struct {
    std::string testo;
    std::string atteso;
  } casi[] = {
      {testo, "ok"},
      {"  " + testo + "\n", "ok"},
      {web, "ok"},
      {testo.substr(0, 10) + " " + testo.substr(10), "link_non_valido"},
      {testo + "%2F", "link_non_valido"},
      {testo + "%", "link_non_valido"},
      {"qvg1:", "link_invito_incompleto"},
      {*con_porta, "link_non_valido"},
      {"qvg4:abc", "link_invito_piu_nuovo"},
      {"qvg1:zz", "link_non_valido"},
      {std::string(8193, 'a'), "link_non_valido"},
      {"https://altro.example/g#" + testo.substr(5), "link_non_valido"},
      {"https://l.morvane.app/g" + testo.substr(5), "link_non_valido"},
      {"ciao", "link_non_valido"},
  };
  for (const auto& c : casi) EXPECT_EQ(esito(find_group_link_in_text(c.testo)), c.atteso) << c.testo.substr(0, 60);
  // Escapes of ":" and "#" pass in either case.
  const auto sfuggito = "qvg1%3a" + testo.substr(5);
  // Only the colon is escaped here, and %3a stands for it; the "%2F" and the lone "%" in the table
  // are refused.
  EXPECT_EQ(esito(find_group_link_in_text(sfuggito)), "ok");
}

TEST(LinkDiGruppo, TheReaderChecksTheFieldsAndTheGroup) {
  const auto buono = protocol::group_link_to_text(un_link());
  auto letto = read_group_link(buono);
  ASSERT_TRUE(letto) << qv::client::error_text(letto.error());
  EXPECT_EQ(letto->nome, "Gita");
  EXPECT_EQ(read_group_link("qvg1:abc").error().codice(), Codice::link_invito_incompleto);
  // Well-formed hex of well-formed JSON, but with the group alone: the missing fields make it
  // incomplete rather than invalid.
  EXPECT_EQ(read_group_link("qvg1:" + to_hex(as_bytes(R"({"gruppo":"aa"})"))).error().codice(),
            Codice::link_invito_incompleto);
  // A group of 129 characters is too long, and "0g" below is refused because g is no hex digit;
  // both links are complete otherwise.
  EXPECT_EQ(read_group_link(protocol::group_link_to_text(un_link("x", std::string(129, 'a')))).error().codice(),
            Codice::link_non_valido);
  EXPECT_EQ(read_group_link(protocol::group_link_to_text(un_link("x", "0g"))).error().codice(), Codice::link_non_valido);
}

TEST(LinkDiGruppo, AWebAddressIsJudgedByItsSchemeLengthCharactersHostAndPort) {
  const struct {
    std::string testo;
    LinkWeb atteso;
  } casi[] = {
      {"https://esempio.it/a", LinkWeb::Altrui},
      {"http://utente@esempio.it:8080/", LinkWeb::Altrui},
      {"https://esempio.it:65536/", LinkWeb::NonAccettabile},
      {"https:///a", LinkWeb::NonAccettabile},
      {"https://esempio.it\\a", LinkWeb::NonAccettabile},
      {"HTTPS://esempio.it/", LinkWeb::NonAccettabile},
      {"https://esempio.it/" + std::string(1982, 'a'), LinkWeb::NonAccettabile},
      {"https://esempio.it/" + std::string(1981, 'a'), LinkWeb::Altrui},
      {"https://esempio.it/\u200ba", LinkWeb::NonAccettabile},
      {"https://l.morvane.app/g#", LinkWeb::Nostro},
  };
  for (const auto& c : casi) EXPECT_EQ(classify_web_link(c.testo), c.atteso) << c.testo.substr(0, 40);
}

TEST(LinkDiGruppo, OnlyTheCardShownLastLetsItsLinkJoin) {
  const auto primo = protocol::group_link_to_text(un_link());
  const auto secondo = protocol::group_link_to_text(un_link("Cena"));
  const auto scheda_uno = *group_link_card(*read_group_link(primo), {"a b c d", false}, primo, false, false).take();
  remember_card_digest(card_digest(primo));
  remember_card_digest(card_digest(secondo));
  // The digest is right for its text, but the second card has replaced it as the one remembered.
  EXPECT_FALSE(card_digest_matches(primo, card_digest(primo)));
  EXPECT_TRUE(card_digest_matches(secondo, card_digest(secondo)));
  // The reverse case: the digest is the remembered one, but it belongs to another text. Both have
  // to agree.
  EXPECT_FALSE(card_digest_matches(primo, card_digest(secondo)));
  EXPECT_EQ(card_digest(primo).size(), 64u);
  (void)scheda_uno;
}

TEST(LinkDiGruppo, AMaybeForLongTextsLooksForTheTwoPrefixesInAnyCase) {
  EXPECT_TRUE(may_hold_group_link(std::string(5000, 'x') + "QVG2"));
  // The search stops before the end of a very long text: a prefix after 5000 characters is found,
  // one after 9000 is not.
  EXPECT_FALSE(may_hold_group_link(std::string(9000, 'x') + "qvg1"));
  EXPECT_FALSE(may_hold_group_link("qvg3:abc"));
}

}  // namespace
}  // namespace qv::desktop
