/*
 * Feeds the dispatcher the notice that another of our devices wrote to somebody, then checks the
 * contact store and the events. Each notice goes through dispatch_content with our own address as
 * sender; what it did is read back from the store and from the KtFailure events. A name counts
 * only when the log ties it to the given address, and a contact already stored keeps its data
 * apart from the pending request.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "../invio/prova_invio.hpp"
#include "ricezione/dispaccio.hpp"
#include "ricezione/seguito.hpp"
#include "qv/servizio/account_di_prova.hpp"
#include "qv/store/contatti/contatti.hpp"

namespace qv::client::test {
namespace {

using A = FollowUpAction;
using servizio::prova::AccountDiProva;

// Another of our devices wrote to someone; here that person may become a contact.
struct ContattoDaSync : InvioColServizio {
  void scritto(const protocol::IdentityAddress& a, std::string nome, bool accettato) {
    ASSERT_TRUE(corri(dispatch_content(engine(), io.address, {A::ContattoDaSync{a, std::move(nome), accettato}})));
  }
  std::optional<protocol::Contact> contatto(const protocol::IdentityAddress& a) {
    return *store::get_contact(*engine().store.lock(), a);
  }
  // Draining takes the events out of the queue, so a call reports just what happened since the
  // previous one; other kinds of event are dropped here.
  std::vector<std::string> fallimenti() {
    std::vector<std::string> out;
    for (const auto& e : drain_events(engine())) {
      if (const auto* f = std::get_if<eventi::KtFailure>(&e)) out.push_back(f->detail);
    }
    return out;
  }
};

TEST_F(ContattoDaSync, ANameTheLogBindsToTheAddressBecomesAContact) {
  using Scritto = std::function<std::string(const std::string&)>;
  const struct {
    const char* name;
    Scritto scritto;
    bool accettato;
    bool registrato;
  } cases[] = {
      {"the name as it is, accepted", [](const std::string& n) { return n; }, true, true},
      {"capitals and blanks around it, still a request",
       [](const std::string& n) {
         std::string alto = n;
         // The cast to unsigned char is needed because toupper is undefined for negative char
         // values.
         for (auto& ch : alto) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         return "  " + alto + " ";
       },
       false, true},
      {"an empty name", [](const std::string&) { return std::string(); }, true, false},
      {"a name that stays invalid", [](const std::string& n) { return "9" + n; }, true, false},
      {"a name the log does not hold", [](const std::string& n) { return n + "x"; }, true, false},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new account per case, dora0 to dora4, so that no case finds a contact left by an earlier
    // one. For dora1 the name sent is "  DORA1 ", yet the stored one must be "dora1".
    AccountDiProva dora("dora" + std::to_string(i++));
    dora.registra(servizio.stato());
    scritto(dora.indirizzo, c.scritto(dora.nome_utente), c.accettato);
    const auto salvato = contatto(dora.indirizzo);
    ASSERT_EQ(salvato.has_value(), c.registrato);
    if (salvato) {
      EXPECT_EQ(salvato->username, dora.nome_utente);
      EXPECT_EQ(salvato->identity, dora.dispositivi.front().identita);
      EXPECT_EQ(salvato->richiesta, !c.accettato);
    }
    // The refused names are dropped quietly too: no contact, but no failure event either.
    EXPECT_TRUE(fallimenti().empty());
  }
}

TEST_F(ContattoDaSync, ANameWhoseListIsAnotherAddressesIsReported) {
  AccountDiProva dora("dora");
  dora.registra(servizio.stato());
  // A random address that is not registered, while "dora" does exist in the log under another one.
  // That mismatch is reported, unlike a name the log lacks.
  const protocol::IdentityAddress altro{protocol::RealmId::public_realm(), Uuid::random()};
  scritto(altro, "dora", true);
  EXPECT_FALSE(contatto(altro));
  EXPECT_EQ(fallimenti(), std::vector<std::string>{"un tuo dispositivo dice di aver scritto a «dora», ma quel nome nel "
                                                   "log non corrisponde a quell'indirizzo"});
}

TEST_F(ContattoDaSync, AKnownContactOnlyLosesItsPendingRequestWhenAccepted) {
  auto& bea = pari("bea", 1);
  const auto richiesta = [&](bool r) {
    // The dereference relies on bea being a stored contact already, so these notices take the path
    // for known contacts.
    auto c = *contatto(bea.indirizzo());
    c.richiesta = r;
    ASSERT_TRUE(store::put_contact(*engine().store.lock(), c, 1));
  };
  richiesta(true);
  scritto(bea.indirizzo(), "bea", false);
  EXPECT_TRUE(contatto(bea.indirizzo())->richiesta);
  scritto(bea.indirizzo(), "bea", true);
  EXPECT_FALSE(contatto(bea.indirizzo())->richiesta);
  // The whole contact is compared, so a different name in a later notice must change no field.
  const auto prima = contatto(bea.indirizzo());
  scritto(bea.indirizzo(), "un_altro_nome", true);
  EXPECT_EQ(contatto(bea.indirizzo()), prima);
}

}  // namespace
}  // namespace qv::client::test
