// The spam report against the test service, which checks its signature by ada's account.
#include "qv/client/facciata/segnalazioni.hpp"

#include <gtest/gtest.h>

#include "qv/client/sospensione.hpp"
#include "servizio_di_prova.hpp"

namespace qv::client::test {
namespace {

struct SegnalazioniTest : ServizioTest {};

// The reason must be exactly "spam" and the number of messages 0. A capital letter, a space on
// either side or a single message is enough for refusal.
TEST_F(SegnalazioniTest, OnlySpamWithoutMessagesIsSent) {
  contatto("bruno", 7);
  struct Caso {
    std::string motivo;
    std::uint64_t messaggi;
  };
  for (const Caso& c : std::initializer_list<Caso>{{"Spam", 0}, {"spam ", 0}, {" spam", 0}, {"", 0},
                                                   {"molestie ripetute", 0}, {"spam", 1}, {"spam", 20}}) {
    auto r = report_contact(*client, "bruno", c.motivo, c.messaggi);
    ASSERT_FALSE(r) << c.motivo;
    EXPECT_EQ(r.error().codice(), Codice::segnalazione_con_contenuti) << c.motivo;
    // The rule on its own must give the same error as the full call, so the two cannot drift
    // apart.
    EXPECT_EQ(report_accepted(c.motivo, c.messaggi), std::unexpected(r.error())) << c.motivo;
  }
  // Not one request reached the service, so the refusals were decided on the client.
  EXPECT_TRUE(s.servizio.stato().controlli().viste().empty());

  EXPECT_TRUE(report_accepted("spam", 0));
  auto sent = report_contact(*client, "bruno", "spam", 0);
  ASSERT_TRUE(sent) << error_text(sent.error());
  EXPECT_EQ(viste("POST /v1/segnalazioni"), 1u);
}

TEST_F(SegnalazioniTest, ContactIsFoundByItsExactUsername) {
  contatto("bruno", 7);
  // Neither case nor trailing space is forgiven, and a prefix does not match.
  for (std::string_view nome : {"Bruno", "bruno ", "brun"}) {
    auto r = report_contact(*client, nome, "spam", 0);
    ASSERT_FALSE(r) << nome;
    EXPECT_EQ(r.error().codice(), Codice::contatto_sconosciuto) << nome;
  }
  EXPECT_EQ(viste("POST /v1/segnalazioni"), 0u);
}

TEST_F(SegnalazioniTest, SuspendedAccountStillReports) {
  contatto("bruno", 7);
  engine().sospensione.lock()->sospeso = true;
  // Confirms that the suspension really is in force; otherwise the report below would prove
  // nothing.
  ASSERT_FALSE(suspension_guard(engine()));
  EXPECT_TRUE(report_contact(*client, "bruno", "spam", 0));
}

TEST_F(SegnalazioniTest, RefusalOfTheServiceIsReturned) {
  contatto("bruno", 7);
  // The answer is imposed on the reports path, so the request does leave and the service's refusal
  // comes back as a server error.
  s.servizio.stato().controlli().imponi({"/v1/segnalazioni", 503, "", "giu", 1});
  auto r = report_contact(*client, "bruno", "spam", 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().codice(), Codice::server);
}

}  // namespace
}  // namespace qv::client::test
