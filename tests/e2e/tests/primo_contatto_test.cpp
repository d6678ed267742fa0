#include <gtest/gtest.h>

#include "due_account.hpp"

namespace qv::e2e {
namespace {

// The fixture made the contact: Bruno opened Anna's invite link, which names no user, and wrote
// first to her address. Her answer comes back to him, and the talk goes on in one history.
TEST_F(DueAccount, AFirstContactByInviteLinkIsAnsweredAndGoesOn) {
  a1.fai("scrivi bruno grazie del messaggio");
  const auto risposta = b1.evento("ricevuto", {"corpo=grazie del messaggio"});
  ASSERT_TRUE(risposta);
  EXPECT_EQ(campo(*risposta, "peer"), anna);
  b1.fai("scrivi " + anna + " di nulla");
  ASSERT_TRUE(a1.evento("ricevuto", {"peer=" + bruno, "corpo=di nulla"}));

  const struct {
    Guidato& chi;
    std::string con;
    std::vector<std::pair<std::string, std::string>> righe;
  } lati[] = {
      {b1, anna, {{"ciao Anna", "1"}, {"grazie del messaggio", "0"}, {"di nulla", "1"}}},
      {a1, bruno, {{"ciao Anna", "0"}, {"grazie del messaggio", "1"}, {"di nulla", "0"}}},
  };
  for (const auto& lato : lati) {
    SCOPED_TRACE(lato.con);
    const std::string storia = lato.chi.fai("storia " + lato.con);
    std::vector<std::pair<std::string, std::string>> viste;
    for (const auto& r : righe_della_storia(storia)) viste.emplace_back(corpo(r), campo(r, "uscente"));
    EXPECT_EQ(viste, lato.righe) << storia;
  }
}

}  // namespace
}  // namespace qv::e2e
