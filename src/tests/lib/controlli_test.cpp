// The checks commands run before they call the engine.

#include <gtest/gtest.h>

#include "lib/controlli.hpp"

namespace qv::desktop {
namespace {

// Flattens either outcome to one string, so a single comparison covers both. The brackets show
// where each answer begins and ends: an untrimmed " x " would read "[ x ]".
std::string esito(const std::expected<std::vector<std::string>, std::string>& e) {
  if (!e) return e.error();
  std::string s;
  for (const auto& r : *e) s += "[" + r + "]";
  return s;
}

// Each number is followed by a comma, so {0, 2} reads "0,2," and an empty list reads "".
std::string esito(const std::expected<std::vector<std::uint8_t>, std::string>& e) {
  if (!e) return e.error();
  std::string s;
  for (auto r : *e) s += std::to_string(r) + ",";
  return s;
}

TEST(Sondaggi, QuestionsAndOptionsAreCheckedInOrder) {
  const std::string trecento(300, 'a');
  std::string lettere_doppie;
  // This letter takes two bytes in UTF-8, so the string has 300 characters in 600 bytes. Its
  // acceptance below shows that the limit counts characters.
  for (int i = 0; i < 300; ++i) lettere_doppie += "\u00e8";
  const std::vector<std::string> due = {"a", "b"};
  EXPECT_EQ(esito(check_new_poll(trecento, due)), "[a][b]");
  EXPECT_EQ(esito(check_new_poll(trecento + "a", due)), "la domanda del sondaggio e' troppo lunga");
  EXPECT_EQ(esito(check_new_poll(lettere_doppie, due)), "[a][b]");
  // U+3000 is a wide space, so the question is blank once trimmed. The options are missing too,
  // which shows that the question is checked first.
  EXPECT_EQ(esito(check_new_poll(" \u3000 ", {})), "un sondaggio ha bisogno di una domanda");
  EXPECT_EQ(esito(check_new_poll("d", {"", "  ", " x ", "\ty\n"})), "[x][y]");
  // Blank answers are dropped before counting: four entries leave only one.
  EXPECT_EQ(esito(check_new_poll("d", {"x", " ", "", "  "})), "un sondaggio ha bisogno di almeno due risposte");
  EXPECT_EQ(esito(check_new_poll("d", std::vector<std::string>(13, "x"))), "un sondaggio ha al massimo dodici risposte");
  // 120 characters is the longest answer accepted; the next case adds one more.
  EXPECT_EQ(esito(check_new_poll("d", {std::string(120, 'r'), "b"})), "[" + std::string(120, 'r') + "][b]");
  EXPECT_EQ(esito(check_new_poll("d", {std::string(121, 'r'), "b"})), "una risposta del sondaggio e' troppo lunga");
}

TEST(Sondaggi, VotesAreSortedAndCheckedAgainstThePoll) {
  EXPECT_EQ(esito(check_vote_choices({2, 0}, 3, true)), "0,2,");
  EXPECT_EQ(esito(check_vote_choices({1, 1}, 3, true)), "una risposta e' scelta due volte");
  // With nullopt the poll's own count of 3 is not applied, only the general limit of twelve
  // answers: index 12 is refused and 5 passes. Once the third argument is known, 5 is refused as
  // well.
  EXPECT_EQ(esito(check_vote_choices({12}, 3, std::nullopt)), "quella risposta non c'e' nel sondaggio");
  EXPECT_EQ(esito(check_vote_choices({5}, 3, std::nullopt)), "5,");
  EXPECT_EQ(esito(check_vote_choices({5}, 3, true)), "quella risposta non c'e' nel sondaggio");
  // Thirteen equal choices are also duplicates, but the count is checked first.
  EXPECT_EQ(esito(check_vote_choices(std::vector<std::uint8_t>(13, 1), 3, true)), "troppe scelte per un sondaggio");
  EXPECT_EQ(esito(check_vote_choices({0, 1}, 3, false)), "questo sondaggio ammette una sola risposta");
  EXPECT_EQ(esito(check_vote_choices({1}, 3, false)), "1,");
  // Choosing nothing is valid, even where one answer is the maximum.
  EXPECT_EQ(esito(check_vote_choices({}, 3, false)), "");
  // Normalizing refuses nothing: 12 is out of range and dropped, the repeated 3 is kept once, and
  // the rest is sorted.
  EXPECT_EQ(normalize_vote_choices({11, 12, 3, 3, 0}), (std::vector<std::uint8_t>{0, 3, 11}));
}

TEST(Richieste, ChatsThatAreRequestsRefuseUnderTheirName) {
  EXPECT_EQ(canonical_peer("  Bea.Rossi "), "bea.rossi");
  EXPECT_EQ(canonical_peer("ab"), "ab");
  // Plain names are trimmed and lowercased, but this form keeps its capitals.
  EXPECT_EQ(canonical_peer("realm:PUBLIC/aci:x"), "realm:PUBLIC/aci:x");

  const std::vector<qv::client::ConversationSummary> chat = {
      {.peer = "p-bea", .chiave_invio = "bea", .richiesta = true},
      {.peer = "p-ugo", .chiave_invio = "ugo", .nome_mostrato = "Ugo", .richiesta = true},
      {.peer = "p-eva", .chiave_invio = "eva", .nome_mostrato = "Eva", .soprannome = "Evina", .richiesta = true},
      {.peer = "p-leo", .chiave_invio = "leo"},
      {.peer = "p-ada", .chiave_invio = "sconosciuto.e152719790f5c8e60074", .impronta = "e15271", .richiesta = true},
      {.peer = "p-gio", .chiave_invio = "gio", .nome_mostrato = "Giovanni Battista Maria della Rovere e d", .nome_tagliato = true,
       .richiesta = true},
  };
  // Gives the name shown in the refusal, which is the first detail of the error, or "passa" when
  // there is none.
  auto nome = [&](std::expected<void, varco::Guaio> e) { return e ? std::string("passa") : e.error().dettagli.at(0); };
  EXPECT_EQ(nome(check_not_richieste(chat, {{false, "bea"}})), "bea");
  // The flag selects the field to match: false for chiave_invio, true for peer. An accepted chat
  // ahead in the list does not end the search.
  EXPECT_EQ(nome(check_not_richieste(chat, {{false, "leo"}, {true, "p-ugo"}})), "Ugo");
  // The nickname comes before the displayed name; "bea" above has neither and falls back to its
  // send key.
  EXPECT_EQ(nome(check_not_richieste(chat, {{false, "eva"}})), "Evina");
  // Named as the list names the chat: by its fingerprint's tag for a placeholder, marked when cut.
  EXPECT_EQ(nome(check_not_richieste(chat, {{true, "p-ada"}})), "e15271");
  EXPECT_EQ(nome(check_not_richieste(chat, {{false, "gio"}})), "Giovanni Battista Maria della Rovere e d…");
  // A key that matches no chat passes here, whereas check_peer_not_richiesta refuses it below,
  // under its canonical name.
  EXPECT_EQ(nome(check_not_richieste(chat, {{false, "nessuno"}})), "passa");
  EXPECT_EQ(nome(check_peer_not_richiesta(chat, " LEO ")), "passa");
  EXPECT_EQ(nome(check_peer_not_richiesta(chat, "Nessuno")), "nessuno");
  const auto errore = check_peer_not_richiesta(chat, "bea").error();
  EXPECT_EQ(errore.code, "richiesta_da_accettare");
}

}  // namespace
}  // namespace qv::desktop
