// A poll into a group: trimmed and cut to twelve answers, stored and sent at once.
#include "gruppi/sondaggi.hpp"

#include <gtest/gtest.h>

#include "prova_operazioni.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/mls/corpo.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"

namespace qv::client::test {
namespace {

namespace mls = gruppi::mls;

TEST(SondaggiRisposte, TrimmedEmptyOnesDroppedTwelveKept) {
  // Tabs are trimmed like spaces, and an answer that is empty after trimming goes away, so these
  // four become two.
  EXPECT_EQ(gruppi::kept_poll_options({" sì ", "", " \t", "no"}), (std::vector<std::string>{"sì", "no"}));
  std::vector<std::string> quindici;
  // From the answers "0" to "14" the first twelve stay in order, so the last one kept is "11"; the
  // surplus is cut without an error.
  for (int i = 0; i < 15; ++i) quindici.push_back(std::to_string(i));
  const auto kept = gruppi::kept_poll_options(quindici);
  ASSERT_EQ(kept.size(), 12u);
  EXPECT_EQ(kept.back(), "11");
}

struct Sondaggi : OperazioniDiGruppo {};

TEST_F(Sondaggi, APollLeavesAtOnceEvenWithTheLineDown) {
  const auto group_id = gruppo_nuovo();
  entra_bruno(group_id, {0});
  // The flag is up only around the send, which must still reach the service and not wait for the
  // line to come back.
  engine().linea.offline = true;
  auto sent = s.corri(gruppi::send_poll(engine(), group_id, "  dove?  ", {" mare ", "", "monti", " "}, false));
  engine().linea.offline = false;
  ASSERT_TRUE(sent) << error_text(sent.error());
  // Bruno opens the last payload handed over, so the check covers what a recipient really reads:
  // the question is trimmed as well as the answers.
  auto body = mls::parse_group_body(*legge(0, consegne->payloads.back()));
  ASSERT_TRUE(body->sondaggio);
  EXPECT_EQ(*body->sondaggio, (protocol::Sondaggio{"dove?", {"mare", "monti"}, false}));
  auto rows = store::group_message_rows_page<CodiceDelMessaggioDiGruppo>(*engine().store.lock(), group_id, 10);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().row.state, "inviato");
  EXPECT_EQ(rows->front().record.sondaggio, (protocol::Sondaggio{"dove?", {"mare", "monti"}, false}));
  // The same uid in the stored row and in the body sent ties the two together as one message.
  EXPECT_EQ(rows->front().record.uid, body->uid);

  // The check comes after the trimming: a question of blanks is no question, and "a" beside a
  // blank leaves one answer where two are needed.
  for (const auto& [domanda, risposte] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"   ", {"a", "b", "c"}}, {"chi?", {"a", "  "}}}) {
    auto refused = s.corri(gruppi::send_poll(engine(), group_id, domanda, risposte, true));
    ASSERT_FALSE(refused);
    EXPECT_EQ(error_text(refused.error()),
              "errore di gruppo: un sondaggio ha bisogno di una domanda e di almeno due risposte");
  }
}

}  // namespace
}  // namespace qv::client::test
