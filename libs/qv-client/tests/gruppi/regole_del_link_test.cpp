// The link's hourly limit, its next free moment, the bounded list of requests put off, removed
// people by name or placeholder, and the automatic answer to an app too old to join.
#include "gruppi/regole_del_link.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "qv/crypto/uuid.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"

namespace qv::client::gruppi {
namespace {

// Checks the link rules as plain functions of their arguments, with this fixed moment standing for
// the present instead of a clock. Entries, expiries and postponed requests are built around it,
// and each boundary is tried on both sides. It has to be larger than an hour in milliseconds,
// because the cases subtract an hour from it in unsigned arithmetic.
constexpr std::uint64_t kOra = 10'000'000;

// The names are all different, so the number of rows is also the number of people.
std::vector<protocol::IngressoDalLink> ingressi(std::size_t quanti, std::uint64_t quando_ms) {
  std::vector<protocol::IngressoDalLink> out;
  for (std::size_t i = 0; i < quanti; ++i) out.push_back({"chi-" + std::to_string(i), quando_ms});
  return out;
}

// An expiry equal to the present is already closed, and one millisecond more is open. An entry
// exactly an hour old no longer counts, while one a millisecond younger does. Someone among the
// ten may ask again without needing a new place.
TEST(RegoleDelLink, TenNewPeopleAnHourThenOnlyThoseAlreadyIn) {
  const auto un_minuto_fa = kOra - 60'000;
  const struct {
    std::string_view caso;
    std::optional<std::uint64_t> scade;
    std::vector<protocol::IngressoDalLink> dentro;
    std::string chi;
    VerdettoDelLink atteso;
  } casi[] = {
      {"no expiry", std::nullopt, {}, "x", VerdettoDelLink::Chiuso},
      {"expiry reached", kOra, {}, "x", VerdettoDelLink::Chiuso},
      {"expiry a millisecond ahead", kOra + 1, {}, "x", VerdettoDelLink::Passa},
      {"the expiry alone", kOra + 1, {}, "", VerdettoDelLink::Passa},
      {"nine in, a tenth", kOra + 1, ingressi(9, un_minuto_fa), "nuovo", VerdettoDelLink::Passa},
      {"ten in, an eleventh", kOra + 1, ingressi(10, un_minuto_fa), "nuovo", VerdettoDelLink::OltreIlLimite},
      {"ten in, one of them again", kOra + 1, ingressi(10, un_minuto_fa), "chi-3", VerdettoDelLink::Passa},
      {"ten in exactly an hour ago", kOra + 1, ingressi(10, kOra - kOraDelLinkMs), "nuovo", VerdettoDelLink::Passa},
      {"ten in an hour less a millisecond ago", kOra + 1, ingressi(10, kOra - kOraDelLinkMs + 1), "nuovo",
       VerdettoDelLink::OltreIlLimite},
  };
  for (const auto& c : casi) {
    EXPECT_EQ(link_hourly_limit(c.scade, c.dentro, c.chi, kOra), c.atteso) << c.caso;
  }
  // The same person twice counts once.
  auto doppi = ingressi(9, kOra);
  // Ten rows but nine people, so the newcomer is the tenth and passes.
  doppi.push_back({"chi-0", kOra});
  EXPECT_EQ(link_hourly_limit(kOra + 1, doppi, "nuovo", kOra), VerdettoDelLink::Passa);
}

TEST(RegoleDelLink, TheHourFreesUpWhenItsEarliestEntryLeavesIt) {
  EXPECT_EQ(next_link_entry_expiry({}, kOra), std::nullopt);
  EXPECT_EQ(next_link_entry_expiry({{"a", kOra - kOraDelLinkMs}}, kOra), std::nullopt);
  // Entry c is exactly an hour old and is ignored; counting it would give kOra itself. Of the
  // other two, b came in first, so its time plus an hour is the answer.
  EXPECT_EQ(next_link_entry_expiry({{"a", kOra - 10}, {"b", kOra - 500}, {"c", kOra - kOraDelLinkMs}}, kOra),
            kOra - 500 + kOraDelLinkMs);
  // The sum saturates rather than wrapping round into the past.
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(next_link_entry_expiry({{"a", kMax - 5}}, kOra), kMax);
}

TEST(RegoleDelLink, RequestsPutOffAreOnePerPersonAndFiftyAtMost) {
  std::vector<protocol::RichiestaRimandata> lista;
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(postpone_link_request(lista, {"e", "chi-" + std::to_string(i), "s", 1}));
  EXPECT_FALSE(postpone_link_request(lista, {"e", "chi-50", "s", 2}));
  // The list is full, but chi-7 already has a row, so the call succeeds. The first row stands as
  // it was, with label e and arrival 1, and the newer values are not copied over it.
  EXPECT_TRUE(postpone_link_request(lista, {"altra", "chi-7", "s", 3}));
  ASSERT_EQ(lista.size(), 50u);
  EXPECT_EQ(lista[7].etichetta, "e");
  EXPECT_EQ(lista[7].arrivata_ms, 1u);
}

// The placeholder is computed from the address, so a person listed that way is found whatever name
// is given now.
TEST(RegoleDelLink, ARemovedPersonIsFoundByNameOrByPlaceholder) {
  const protocol::IdentityAddress chi{protocol::RealmId::public_realm(), *Uuid::parse("11111111-2222-4333-8444-555555555555")};
  const std::string segnaposto = protocol::placeholder_username_for_address(chi);
  EXPECT_TRUE(label_in_list({"bruno"}, "bruno", chi));
  EXPECT_TRUE(label_in_list({segnaposto}, "altro", chi));
  EXPECT_FALSE(label_in_list({"carla"}, "bruno", chi));
  EXPECT_FALSE(label_in_list({}, "bruno", chi));
}

// Characters are counted, not bytes. The accented case has 5 + 36 = 41 characters in 46 UTF-8
// bytes: it keeps the 5 accented letters and 35 of the b's, then gets the ellipsis. Exactly forty
// is left whole.
TEST(RegoleDelLink, TheAutomaticAnswerCutsTheNameAtFortyCharacters) {
  const std::string quaranta(40, 'a');
  const std::string accenti = "àèìòù" + std::string(36, 'b');
  const struct {
    std::string nome;
    std::string scritto;
  } casi[] = {
      {quaranta, quaranta},
      {quaranta + "z", quaranta + "…"},
      {accenti, "àèìòù" + std::string(35, 'b') + "…"},
      {"", ""},
  };
  for (const auto& c : casi) {
    EXPECT_EQ(link_update_notice_text(c.nome), "Messaggio automatico: per entrare nel gruppo «" + c.scritto +
                                                   "» serve una versione più nuova di Morvane. Aggiornala e tocca "
                                                   "di nuovo il link.")
        << c.nome;
  }
}

}  // namespace
}  // namespace qv::client::gruppi
