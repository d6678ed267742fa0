/*
 * Tests how names and dictated words are folded to one comparable form, and how a hidden chat is
 * matched against a search text. The two folding tests run a table of input and expected output;
 * the last test checks a contact's three names, the hidden flag and the length limit.
 */
#include "contatti/normalizza.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "contatti/discrezione.hpp"

namespace qv::client {
namespace {

// An empty optional means that nothing is left of the name after folding, which is not the same as
// an empty string.
struct CasoDiNormalizzazione {
  std::string testo;
  std::optional<std::string> atteso;
};

TEST(NormalizeName, FoldsCaseAccentsSpacesAndInvisibleCharacters) {
  const CasoDiNormalizzazione casi[] = {
      {"  Caffè  Bàr ", "caffe bar"},
      {"caffe bar", "caffe bar"},
      {"\t\u00A0Anna\u3000", "anna"},
      {"An\u200Bna", "anna"},                  // zero-width space
      {"An\u00ADna", "anna"},                  // soft hyphen
      {"A\u0301nna", "anna"},                  // combining acute
      {"\u202EAnna\u202C", "anna"},            // bidi override and pop
      {"Anna\xF3\xA0\x80\x81", "anna"},        // U+E0001 language tag
      {"An\x01na\x7F", "anna"},                // controls
      {"Straße", "strasse"},                   // ß
      {"STRASSE", "strasse"},
      {"\u1E9E", "ss"},                        // capital sharp s lowers to ß, then folds
      {"Œuvre Æon", "oeuvre aeon"},
      {"Łódź", "lodz"},
      {"İ", "i\u0307"},                        // full lowering keeps the dot above
      {"Ǆ", "ǆ"},                              // not in the fold table: lowered only
      {"Ωμέγα", "ωμέγα"},
      {"a\u2028b\u0085c", "a b c"},
      {"", std::nullopt},
      {" \u200B\u0301 ", std::nullopt},
  };
  for (const auto& c : casi) EXPECT_EQ(normalize_name(c.testo), c.atteso) << c.testo;
}

TEST(NormalizeDictatedWords, KeepsLetterWordsOnly) {
  // An apostrophe joins its neighbours, a digit parts them. Text without letters gives an empty
  // string here, so atteso must hold a value in each row.
  const CasoDiNormalizzazione casi[] = {
      {"Mela, PERA...  l'uva", "mela pera luva"},
      {"Città  BLU verde", "citta blu verde"},
      {"1 2 3", ""},
      {"uno2due", "uno due"},
  };
  for (const auto& c : casi) EXPECT_EQ(normalize_dictated_words(c.testo), *c.atteso) << c.testo;
}

// Three different names, so a search can show that each of them is compared: anna, zia and anna
// rossi.
protocol::Contact anna() {
  protocol::Contact c;
  c.username = "Anna";
  c.soprannome = "Zia";
  c.nome_mostrato = "Anna Rossi";
  return c;
}

TEST(HiddenChatMatches, OnlyWholeNamesOfHiddenChats) {
  protocol::Discrezione nascosta;
  nascosta.nascosta = true;
  struct Ricerca {
    std::string testo;
    bool trovata;
  };
  const Ricerca ricerche[] = {
      {" anna ", true}, {"ANNA", true}, {"Ànna", true},  {"zia", true},  {"anna  rossi", true},
      {"ann", false},   {"anna b", false}, {"", false}, {"   ", false},
  };
  for (const auto& r : ricerche) EXPECT_EQ(hidden_chat_matches(nascosta, anna(), r.testo), r.trovata) << r.testo;
  // Same name, but the default settings are not hidden.
  EXPECT_FALSE(hidden_chat_matches(protocol::Discrezione{}, anna(), "anna"));

  protocol::Contact lunga = anna();
  // The text equals the name and still fails: 201 characters are one over the limit, while 200
  // pass.
  lunga.username = std::string(201, 'x');
  EXPECT_FALSE(hidden_chat_matches(nascosta, lunga, std::string(201, 'x')));
  lunga.username = std::string(200, 'x');
  EXPECT_TRUE(hidden_chat_matches(nascosta, lunga, std::string(200, 'x')));
  // Characters, not bytes: 200 accented letters are 400 bytes.
  std::string accenti;
  for (int i = 0; i < 200; ++i) accenti += "è";
  lunga.username = accenti;
  EXPECT_TRUE(hidden_chat_matches(nascosta, lunga, accenti));
}

}  // namespace
}  // namespace qv::client
