// The lists of people: the strict and the lenient reader on the same inputs, and the rules.

#include <gtest/gtest.h>

#include "viste/liste.hpp"

namespace qv::desktop {
namespace {

// The id and `resto` go in unescaped, so `resto` must start with its own comma: lista("a",
// ",\"nome\":\"x\"") gives {"id":"a","nome":"x"}.
std::string lista(std::string_view id, std::string_view resto = "") {
  return "{\"id\":\"" + std::string(id) + "\"" + std::string(resto) + "}";
}

std::string array_of(const std::vector<std::string>& elementi) {
  std::string t = "[";
  for (std::size_t i = 0; i < elementi.size(); ++i) t += (i ? "," : "") + elementi[i];
  return t + "]";
}

TEST(Liste, StrictAndLenientReadersOnTheSameDamagedInputs) {
  struct Caso {
    std::string testo;
    std::optional<std::string> errore;  // of the strict reader; the lenient one gives no lists
  };
  // The first five texts fail as a whole: not an array, an array left open, text after its end,
  // nothing, a bare string. The last two are whole arrays, so blanks around them are accepted and
  // the numbers inside are only dropped.
  for (const auto& c : std::vector<Caso>{{"{}", "l'elenco delle liste non si legge"},
                                         {"[{\"id\":\"a\"}", "l'elenco delle liste non si legge"},
                                         {"[] x", "l'elenco delle liste non si legge"},
                                         {"", "l'elenco delle liste non si legge"},
                                         {"\"testo\"", "l'elenco delle liste non si legge"},
                                         {" [] ", std::nullopt},
                                         {"[1,2]", std::nullopt}}) {
    auto stretto = parse_liste(c.testo);
    if (c.errore) {
      EXPECT_EQ(stretto.error(), *c.errore) << c.testo;
    } else {
      // An expected that holds an error never equals a value, so this also proves that the reading
      // succeeded.
      EXPECT_EQ(stretto, std::vector<Lista>{}) << c.testo;
    }
    EXPECT_EQ(parse_liste_lenient(c.testo), std::vector<Lista>{}) << c.testo;
  }
  EXPECT_EQ(parse_liste_lenient(std::nullopt), std::vector<Lista>{});

  // Elements that are no list are dropped, the others kept in order, by both readers.
  const std::string misto = "[5, {\"id\":\"a\"}, {\"nome\":\"senza id\"}, {\"id\":\"b\",\"id\":\"c\"}, "
                            "{\"id\":\"d\",\"membri\":\"x\"}, [\"e\",\"E\",[\"m\"]], [\"f\"], {\"id\":\"g\",\"altro\":1}]";
  // Four of the eight elements survive. The number, the object without an id, the one with its id
  // key twice and the one whose membri is a string are dropped. An array is read by position as
  // id, nome, membri, with missing tail items left empty, and the unknown key "altro" is ignored.
  const std::vector<Lista> attese = {{"a", "", {}}, {"e", "E", {"m"}}, {"f", "", {}}, {"g", "", {}}};
  EXPECT_EQ(parse_liste(misto), attese);
  EXPECT_EQ(parse_liste_lenient(misto), attese);
}

TEST(Liste, SizeLimitOfTheStrictReaderOnly) {
  // 524,286 blanks and two brackets make exactly 524,288 bytes, the largest text accepted; one
  // more blank is refused.
  std::string giusto = "[" + std::string(524'286, ' ') + "]";
  ASSERT_EQ(giusto.size(), 524'288u);
  EXPECT_TRUE(parse_liste(giusto));
  EXPECT_EQ(parse_liste(giusto + " ").error(), "l'elenco delle liste e' troppo grande");
  EXPECT_EQ(parse_liste_lenient(giusto + " "), std::vector<Lista>{});
}

TEST(Liste, IdRuleDuplicatesAndTheFiftyListCap) {
  // An id of 64 characters passes and one of 65 does not; a blank, an accented letter or an empty
  // id also drops the list. Ids differing only in case are two lists.
  std::vector<std::string> elementi = {lista(std::string(64, 'a')), lista(std::string(65, 'b')), lista("con spazio"),
                                       lista("acc\u00e9nto"), lista(""), lista("Uno-_9"), lista("uno-_9"),
                                       lista("Uno-_9", ",\"nome\":\"doppio\"")};
  auto liste = *parse_liste(array_of(elementi));
  ASSERT_EQ(liste.size(), 3u);
  EXPECT_EQ(liste[0].id, std::string(64, 'a'));
  EXPECT_EQ(liste[1].id, "Uno-_9");
  // The empty name shows that the first of two equal ids wins, since the later one is named
  // "doppio".
  EXPECT_EQ(liste[1].nome, "");
  EXPECT_EQ(liste[2].id, "uno-_9");

  std::vector<std::string> molte;
  // The ids run from l0 to l50, and the cap keeps the first fifty, so l50 is the one lost.
  for (int i = 0; i < 51; ++i) molte.push_back(lista("l" + std::to_string(i)));
  auto cinquanta = *parse_liste(array_of(molte));
  ASSERT_EQ(cinquanta.size(), 50u);
  EXPECT_EQ(cinquanta.back().id, "l49");
}

TEST(Liste, MembersAndNames) {
  // Of these seven only the 200 y's and one "p" stay: the empty name, the one of 201 characters,
  // the two with control characters and the repeated "p" go.
  std::string membri = "[\"\",\"" + std::string(201, 'x') + "\",\"" + std::string(200, 'y') + "\",\"a\\u0007b\",\"c\\u0085d\",\"p\",\"p\"";
  for (int i = 0; i < 300; ++i) membri += ",\"m" + std::to_string(i) + "\"";
  membri += "]";
  auto liste = *parse_liste("[" + lista("a", ",\"membri\":" + membri + ",\"nome\":\"" + std::string(100, 'n') + "\"") + "," +
                            lista("b", ",\"nome\":\"\\u200b\\u2066\"") + "]");
  ASSERT_EQ(liste.size(), 2u);
  ASSERT_EQ(liste[0].membri.size(), 256u);
  EXPECT_EQ(liste[0].membri[0], std::string(200, 'y'));
  EXPECT_EQ(liste[0].membri[1], "p");
  EXPECT_EQ(liste[0].membri[2], "m0");
  // Two members come before m0, which leaves 254 places under the cap of 256: m0 to m253.
  EXPECT_EQ(liste[0].membri.back(), "m253");
  EXPECT_EQ(liste[0].nome, std::string(64, 'n'));
  EXPECT_EQ(liste[1].nome, "");
}

TEST(Liste, ANameCutOnABlankReadsTheSameOnceWrittenBack) {
  // The name has 65 characters, and the cut at 64 would end it on the blank, which is trimmed too,
  // leaving 63.
  const auto liste = *parse_liste("[" + lista("a", ",\"nome\":\"" + std::string(63, 'a') + " b\"") + "]");
  ASSERT_EQ(liste.size(), 1u);
  EXPECT_EQ(liste[0].nome, std::string(63, 'a'));
  EXPECT_EQ(parse_liste(*liste_to_json(liste)), liste);
}

TEST(Liste, StoredFormIsCompactInOrderAndNothingWhenEmpty) {
  EXPECT_EQ(liste_to_json({}), std::nullopt);
  // A list with a bad id is not written, and with no other list left there is nothing to store.
  EXPECT_EQ(liste_to_json({{"bad id", "x", {}}}), std::nullopt);
  // Writing trims the name and drops the repeated member, but keeps "b" before "a": the order is
  // the caller's, not sorted.
  EXPECT_EQ(liste_to_json({{"b", " Amici ", {"p1", "p1", "p2"}}, {"a", "", {}}}),
            R"([{"id":"b","nome":"Amici","membri":["p1","p2"]},{"id":"a","nome":"","membri":[]}])");
  EXPECT_EQ(parse_liste(*liste_to_json({{"b", "Amici", {"p1"}}})), (std::vector<Lista>{{"b", "Amici", {"p1"}}}));
}

}  // namespace
}  // namespace qv::desktop
