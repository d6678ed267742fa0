// Invites handed over as text, and the one invite set aside, on a virtual clock.

#include <gtest/gtest.h>

#include "qv/client/contatti.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/nomi_e_link/link_gruppo.hpp"
#include "qv/regole/testo/caratteri.hpp"
#include "viste/inviti_incollati.hpp"

namespace qv::desktop {
namespace {

// Eight digits and the check digit that makes them hold, or one that does not.
std::string nine_digits(std::string_view otto, bool reggono) {
  // A Damm check accepts one last digit out of ten for any eight, so asking for one that holds
  // finds that digit, and asking for one that does not finds the first of the other nine.
  for (char c = '0'; c <= '9'; ++c) {
    const auto nove = std::string(otto) + c;
    if (client::damm_nine_digits_ok(nove) == reggono) return nove;
  }
  return {};
}

// Groups digits as people dictate them: "123456789" becomes "123 456 789". It needs at least six
// characters, since substr throws when it starts past the end.
std::string spaced(std::string_view nove) {
  return std::string(nove.substr(0, 3)) + " " + std::string(nove.substr(3, 3)) + " " + std::string(nove.substr(6));
}

// ASCII digits in Arabic-Indic (U+0660...) or Devanagari (U+0966...).
std::string in_script(std::string_view cifre, char32_t zero) {
  std::string out;
  // The distance from '0' is added to the script's own zero: '5' with U+0660 gives U+0665. Only
  // ASCII digits may come in.
  for (char c : cifre) regole::append_utf8(out, zero + static_cast<char32_t>(c - '0'));
  return out;
}

TEST(CheckDictatedDigits, Table) {
  const auto buone = nine_digits("12345678", true);
  const auto cattive = nine_digits("12345678", false);
  // Four characters replace four, so the lengths stay 4097 and 8193. In the first the group prefix
  // is still noticed, though the text is too long to open a way in; in the second nothing is
  // looked for.
  std::string lungo(4097, 'x');
  lungo.replace(100, 4, "QVG1");
  std::string lunghissimo(8193, 'x');
  lunghissimo.replace(100, 4, "qvg1");
  struct Caso {
    std::string testo;
    std::string atteso;
  };
  // The answers are compared as JSON text, so the order of the keys and the explicit nulls count
  // as much as the values. Digits light up only when there are nine, and nine that fail the check
  // still count as the digits' way, with an error code of their own.
  const std::vector<Caso> casi = {
      {spaced(buone), R"({"cifre_accese":true,"codice":null,"collegamento":false,"di_gruppo":false,"link_acceso":false,"quante":9,"reggono":true,"strada":"cifre"})"},
      {spaced(cattive), R"({"cifre_accese":true,"codice":"cifra_non_torna","collegamento":false,"di_gruppo":false,"link_acceso":false,"quante":9,"reggono":false,"strada":"cifre"})"},
      {in_script(buone, 0x0660), R"({"cifre_accese":true,"codice":null,"collegamento":false,"di_gruppo":false,"link_acceso":false,"quante":9,"reggono":true,"strada":"cifre"})"},
      {in_script("1234", 0x0966), R"({"cifre_accese":false,"codice":"cifre_non_sono_nove","collegamento":false,"di_gruppo":false,"link_acceso":false,"quante":4,"reggono":false,"strada":null})"},
      {"12 34", R"({"cifre_accese":false,"codice":"cifre_non_sono_nove","collegamento":false,"di_gruppo":false,"link_acceso":false,"quante":4,"reggono":false,"strada":null})"},
      {"mela pera uva", R"({"cifre_accese":false,"codice":"cifre_da_versione_precedente","collegamento":false,"di_gruppo":false,"link_acceso":false,"quante":0,"reggono":false,"strada":null})"},
      // Split at its punctuation the link reads as three words, as a code of the earlier version.
      {"qv1:ab#cd", R"({"cifre_accese":false,"codice":"cifre_da_versione_precedente","collegamento":false,"di_gruppo":false,"link_acceso":true,"quante":1,"reggono":false,"strada":"link"})"},
      {"qvlink2:abc", R"({"cifre_accese":false,"codice":"cifre_non_sono_nove","collegamento":true,"di_gruppo":false,"link_acceso":false,"quante":1,"reggono":false,"strada":"link"})"},
      {"QVG1:abc", R"({"cifre_accese":false,"codice":"cifre_non_sono_nove","collegamento":false,"di_gruppo":true,"link_acceso":false,"quante":1,"reggono":false,"strada":"link"})"},
      {lungo, R"({"cifre_accese":false,"codice":null,"collegamento":false,"di_gruppo":true,"link_acceso":false,"quante":0,"reggono":false,"strada":null})"},
      {lunghissimo, R"({"cifre_accese":false,"codice":null,"collegamento":false,"di_gruppo":false,"link_acceso":false,"quante":0,"reggono":false,"strada":null})"},
  };
  for (const auto& c : casi) {
    // Only the first 40 bytes go in the failure message, since some cases run to thousands.
    EXPECT_EQ(protocol::json::to_json(cifre_reggono_json(check_dictated_digits(c.testo))), c.atteso) << c.testo.substr(0, 40);
  }
  // Past 96 bytes the digits are not counted.
  const auto oltre = check_dictated_digits(spaced(buone) + std::string(90, ' '));
  // The spaced code is 11 bytes and the 90 spaces make it 101. The same digits that hold in the
  // first case of the table are here reported as none, without an error code.
  EXPECT_EQ(oltre.quante, 0u);
  EXPECT_FALSE(oltre.reggono);
  EXPECT_EQ(oltre.codice, std::nullopt);
}

TEST(ReadInviteText, Table) {
  struct Caso {
    std::string testo;
    std::optional<std::string> link;
    std::string codice;
  };
  // Four bytes of prefix and 4092 of text make 4096, the longest link accepted; the case with one
  // more "a" is refused.
  const std::string lungo = "qv1:" + std::string(4092, 'a');
  // Spaces around a link are dropped, and the web form, with dots between its parts, is turned
  // into the "qv1:" form with a "#". Device and group links are refused here even though other
  // functions recognise them. An app link that lacks its invite has a code of its own, apart from
  // text that is no link.
  const std::vector<Caso> casi = {
      {"qv1:ab#cd", "qv1:ab#cd", ""},
      {"  qv3:xyz  ", "qv3:xyz", ""},
      {"https://l.morvane.app/i#qv1.abcdef.12345678", "qv1:abcdef#12345678", ""},
      {lungo, lungo, ""},
      {lungo + "a", std::nullopt, "link_non_valido"},
      {"qvlink2:abc", std::nullopt, "link_non_valido"},
      {"qvg1:abc", std::nullopt, "link_non_valido"},
      {"qv1:ab\xc3\xa9", std::nullopt, "link_non_valido"},
      {"morvane://apri?g=nonsense", std::nullopt, "link_invito_incompleto"},
      {"niente da vedere", std::nullopt, "link_non_valido"},
      {"", std::nullopt, "link_non_valido"},
  };
  for (const auto& c : casi) {
    auto letto = read_invite_text(c.testo);
    if (c.link) {
      EXPECT_EQ(letto, *c.link) << c.testo.substr(0, 40);
    } else {
      // ASSERT rather than EXPECT: the error may be read only when there is no link.
      ASSERT_FALSE(letto) << c.testo.substr(0, 40);
      EXPECT_EQ(client::error_code(letto.error()), c.codice) << c.testo.substr(0, 40);
    }
  }
}

TEST(FindInviteWord, TheFirstWordThatIsAnInvite) {
  // The search tells a group link that reads from one that does not, so the table needs a complete
  // one, built from an invite with every part filled in. Its expiry, in milliseconds, falls in the
  // year 2096.
  protocol::Invite invito;
  invito.address = {protocol::RealmId::public_realm(), Uuid::random()};
  invito.identity.verifying.fill(3);
  invito.identity.dh.fill(4);
  invito.display_name = "Ada";
  invito.expires_at_ms = 4'000'000'000'000;
  const auto di_gruppo = protocol::group_link_to_text({std::string(32, 'a'), "Gita", std::string(64, 'b'), invito});
  struct Caso {
    std::string testo;
    std::optional<std::string> trovato;
  };
  // The first word that qualifies wins, and words that do not are passed over. A bare "qvg1:" is
  // returned, while "qvg1:zz" is skipped for the next invite. So is a "qv1:" word of 4097 bytes,
  // one past the limit, and a group link glued to the end of 8193 other characters, since the
  // whole run is one word.
  const std::vector<Caso> casi = {
      {"", std::nullopt},
      {"ciao a tutti", std::nullopt},
      {"guarda qv1:ab#cd domani qv3:xyz", "qv1:ab#cd"},
      {"qvlink2:abc qv3:xyz", "qv3:xyz"},
      // U+00A0 and U+2028 separate words too.
      {"vedi\u00a0qv3:xyz\u2028fine", "qv3:xyz"},
      {"entra qui: " + di_gruppo, di_gruppo},
      // Cut short it is still shown, so the user learns why it does not open.
      {"qvg1: qv3:xyz", "qvg1:"},
      {"qvg1:zz qv3:xyz", "qv3:xyz"},
      {"qv1:" + std::string(4093, 'a') + " qv3:xyz", "qv3:xyz"},
      {std::string(8193, 'x') + di_gruppo + " qv3:xyz", "qv3:xyz"},
  };
  for (const auto& c : casi) EXPECT_EQ(find_invite_word(c.testo), c.trovato) << c.testo.substr(0, 40);
}

TEST(AppLinkForm, SchemeAndSitePaths) {
  // The path has to be exactly "i" or "g", or go on with "/" or "#": "/i/x" is accepted and "/ix"
  // is not. Plain http counts like https, and a leading space is ignored.
  for (const auto& [testo, atteso] : std::vector<std::pair<std::string, bool>>{{" morvane://x", true},
                                                                             {"https://l.morvane.app/i", true},
                                                                             {"http://l.morvane.app/g#x", true},
                                                                             {"https://l.morvane.app/i/x", true},
                                                                             {"https://l.morvane.app/ix", false},
                                                                             {"https://l.morvane.app/", false},
                                                                             {"https://altro.example/i", false}}) {
    EXPECT_EQ(is_app_link_form(testo), atteso) << testo;
  }
}

class InvitoDaParteTest : public ::testing::Test {
 protected:
  // The slot asks for the time through this lambda, so a test lets time pass by adding to adesso.
  // adesso is declared before slot and so is already set when the slot is built.
  InvitoDaParteTest() : slot([this] { return adesso; }) {}
  std::chrono::steady_clock::time_point adesso{std::chrono::hours(1)};
  InvitoMessoDaParte slot;
};

TEST_F(InvitoDaParteTest, TakenUpTo600SecondsAfterItWasSetAside) {
  slot.set_invite_aside("p", "qv1:ab#cd");
  // The bound is inclusive: at 600 seconds the invite is still handed over, at 601 it is gone.
  adesso += std::chrono::seconds(600);
  EXPECT_EQ(slot.take_invite_set_aside("p"), "qv1:ab#cd");
  // Taking the invite empties the slot, so a second request finds nothing.
  EXPECT_EQ(slot.take_invite_set_aside("p"), std::nullopt);

  slot.set_invite_aside("p", "qv1:ab#cd");
  adesso += std::chrono::seconds(601);
  EXPECT_EQ(slot.take_invite_set_aside("p"), std::nullopt);
  EXPECT_EQ(slot.resolve_invite_to_accept(std::nullopt, "p").error(), varco::guaio_from_text("nessun invito messo da parte"));
}

TEST_F(InvitoDaParteTest, AnotherPeerEmptiesTheSlot) {
  slot.set_invite_aside("p", "qv1:ab#cd");
  // Peers are compared exactly, case included. A request for the wrong one not only fails but
  // drops the invite, so the right peer finds nothing afterwards either.
  EXPECT_EQ(slot.take_invite_set_aside("P"), std::nullopt);
  EXPECT_EQ(slot.take_invite_set_aside("p"), std::nullopt);
  EXPECT_FALSE(slot.forget_invito_messo_da_parte());
}

TEST_F(InvitoDaParteTest, ResolvingWhatToAccept) {
  slot.set_invite_aside("p", "qv1:ab#cd");
  // There is room for one invite: setting aside q's replaces p's.
  slot.set_invite_aside("q", "qv1:zz#yy");
  EXPECT_EQ(slot.resolve_invite_to_accept(std::nullopt, "q"), "qv1:zz#yy");

  // An explicit text drops what was set aside, even when it does not read.
  slot.set_invite_aside("p", "qv1:ab#cd");
  EXPECT_EQ(slot.resolve_invite_to_accept("qv1:xx#ww", std::nullopt), "qv1:xx#ww");
  EXPECT_FALSE(slot.forget_invito_messo_da_parte());
  slot.set_invite_aside("p", "qv1:ab#cd");
  EXPECT_EQ(slot.resolve_invite_to_accept("niente", std::nullopt).error().code, "link_non_valido");
  EXPECT_EQ(slot.take_invite_set_aside("p"), std::nullopt);

  slot.set_invite_aside("p", "qv1:ab#cd");
  // With neither a text nor a peer there is nothing to match, and the invite set aside is dropped
  // here too.
  EXPECT_EQ(slot.resolve_invite_to_accept(std::nullopt, std::nullopt).error().error, "nessun invito messo da parte");
  EXPECT_FALSE(slot.forget_invito_messo_da_parte());
  slot.set_invite_aside("p", "qv1:ab#cd");
  // The answer says whether there was an invite to forget: true here, false in the checks above,
  // where the slot was already empty.
  EXPECT_TRUE(slot.forget_invito_messo_da_parte());
}

}  // namespace
}  // namespace qv::desktop
