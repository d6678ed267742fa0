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

// The interface answers a new contact by the key its conversation list gives, from the first
// message on: no send by user name comes first.
TEST_F(DueAccount, TheFirstReplyGoesByTheConversationListsKey) {
  a1.fai("scrivi " + bruno + " risposta dalla lista");
  const auto arrivata = b1.evento("ricevuto", {"corpo=risposta dalla lista"});
  ASSERT_TRUE(arrivata);
  EXPECT_EQ(campo(*arrivata, "peer"), anna);
}

// Nothing forged: a new contact never raises the key-change alarm, on either side, and no
// system row of it is written.
TEST_F(DueAccount, TwentyFirstContactsRaiseNoKeyChangeAlarm) {
  auto senza_allarme = [](Guidato& g, const std::string& peer) {
    for (const auto& r : g.processo().tutte()) EXPECT_FALSE(r.starts_with("evento cambio_non_autorizzato")) << r;
    for (const auto& r : righe_della_storia(g.fai("storia " + peer))) {
      EXPECT_EQ(campo(r, "sistema").find("CambioChiaveNonAutorizzato"), std::string::npos) << r;
    }
  };
  for (int i = 0; i < 20; ++i) {
    const std::string utente = "nuovo" + std::to_string(i);
    SCOPED_TRACE(utente);
    const std::string indirizzo = servizio.crea_account(utente);
    Guidato nuovo{servizio, cartella.path / utente};
    nuovo.collega(servizio, utente);
    const std::string invito = a1.fai("invito Anna");
    ASSERT_EQ(nuovo.fai("accetta " + invito), anna);
    nuovo.fai("scrivi " + anna + " ciao da " + utente);
    ASSERT_TRUE(a1.evento("ricevuto", {"peer=" + indirizzo, "corpo=ciao da " + utente}));
    a1.fai("scrivi " + indirizzo + " benvenuto " + utente);
    ASSERT_TRUE(nuovo.evento("ricevuto", {"peer=" + anna, "corpo=benvenuto " + utente}));
    nuovo.fai("scrivi " + anna + " grazie");
    ASSERT_TRUE(a1.evento("ricevuto", {"peer=" + indirizzo, "corpo=grazie"}));
    senza_allarme(nuovo, anna);
    senza_allarme(a1, indirizzo);
  }
}

}  // namespace
}  // namespace qv::e2e
