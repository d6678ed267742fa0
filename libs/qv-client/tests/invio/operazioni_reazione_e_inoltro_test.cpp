/*
 * Checks react_to_message, which stores a reaction and sends it to the peer, and
 * find_message_by_uid, the lookup behind forwarding. Reactions are checked on both sides, in the
 * store and among the bodies the peer opened. The lookup is checked against rows placed in a
 * chosen order in two conversations.
 */
#include "invio/operazioni.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../../../qv-store/tests/righe_di_prova.hpp"
#include "prova_operazioni.hpp"
#include "qv/store/contatti/conversazione.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/store/messaggi/senza_frame.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;

TEST_F(Operazioni, AReactionIsStoredAndSentEvenForAnUnknownMessage) {
  auto& p = pari("bea", 1);
  connetti();
  const auto id = riga(p, testo("ciao"), store::kInviato, false);
  const auto uid = uid_di(id);
  auto reazioni = [&] { return *store::reactions_of_message(*engine().store.lock(), p.indirizzo(), uid); };

  ASSERT_TRUE(corri(react_to_message(engine(), "bea", uid, "👍")));
  ASSERT_EQ(reazioni().size(), 1U);
  EXPECT_EQ(reazioni()[0].second, "👍");
  EXPECT_TRUE(arriva(p, B::Reaction{uid, "👍"}));

  // An empty emoji takes the reaction back: the stored entry goes, and the empty value is still
  // sent so that the peer learns of it.
  ASSERT_TRUE(corri(react_to_message(engine(), "bea", uid, "")));
  EXPECT_TRUE(reazioni().empty());
  EXPECT_TRUE(arriva(p, B::Reaction{uid, ""}));

  ASSERT_TRUE(corri(react_to_message(engine(), "bea", "nessun-messaggio", "🙂")));
  EXPECT_TRUE(arriva(p, B::Reaction{"nessun-messaggio", "🙂"}));

  auto chiamata = testo("chiamata");
  chiamata.speciale = store::test::fine_chiamata("c1");
  const auto call = riga(p, chiamata);
  // The call row exists, so it is refused for its kind, unlike the unknown uid above, which is
  // accepted.
  auto rifiuto = corri(react_to_message(engine(), "bea", uid_di(call), "👍"));
  ASSERT_FALSE(rifiuto);
  EXPECT_EQ(rifiuto.error().campi(), std::vector<Campo>{std::string("a una riga di chiamata non si reagisce")});
}

TEST_F(Operazioni, AForwardByUidFindsMessagesBeyondTheNewestRows) {
  auto& p = pari("bea", 1);
  auto& altro = pari("carlo", 1);
  const auto vecchio = riga(p, testo("il piu vecchio"));
  const auto doppia = riga(p, testo("doppia"), store::kChiamataDoppia);
  // Pushes vecchio and doppia out of the newest kRigheRecentiPerInoltro rows, while nuovo stays
  // among them.
  for (std::uint64_t i = 0; i < kRigheRecentiPerInoltro; ++i) riga(p, testo("riga " + std::to_string(i)));
  const auto nuovo = riga(p, testo("il piu nuovo"));
  const auto di_carlo = riga(altro, testo("di carlo"));

  auto trova = [&](const PariDiProva& dove, std::string uid) {
    auto found = find_message_by_uid(*engine().store.lock(), dove.indirizzo(), uid);
    EXPECT_TRUE(found);
    return found && *found ? std::optional<std::int64_t>((*found)->id) : std::nullopt;
  };
  EXPECT_EQ(trova(p, uid_di(nuovo)), nuovo);
  EXPECT_EQ(trova(p, uid_di(vecchio)), vecchio);
  EXPECT_EQ(trova(p, uid_di(doppia)), std::nullopt);
  // The search is bound to one conversation: this uid is found only through altro.
  EXPECT_EQ(trova(p, uid_di(di_carlo)), std::nullopt);
  EXPECT_EQ(trova(altro, uid_di(di_carlo)), di_carlo);
}

}  // namespace
}  // namespace qv::client::test
