/*
 * Runs delete_for_everyone against rows in different send states and checks the stored row, the
 * event raised and the notices the peer opens. The fixture's riga puts each row straight into the
 * store, corri runs the operation, and corpi_di counts the Elimina bodies that came through. In
 * the second test a ClaimedRows claim on the row stands for a send in progress: the deletion is
 * stored first as a deferred record, and is dealt with once the claim is released.
 */
#include "invio/operazioni.hpp"

#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../../../qv-store/tests/righe_di_prova.hpp"
#include "prova_operazioni.hpp"
#include "invio/ingresso.hpp"
#include "qv/store/messaggi/eliminazioni.hpp"
#include "qv/store/messaggi/senza_frame.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;

TEST_F(Operazioni, DeletingForEveryoneTellsThePeerOnlyWhatLeft) {
  auto& p = pari("bea", 1);
  connetti();

  // Never left this device: withdrawn, nothing sent, the event all the same.
  const auto in_coda = riga(p, testo("mai partito"), store::kInCoda);
  const auto uid_in_coda = uid_di(in_coda);
  ASSERT_TRUE(corri(delete_for_everyone(engine(), "bea", uid_in_coda)));
  EXPECT_TRUE(letto(in_coda).deleted);
  EXPECT_EQ(stato_della_riga(in_coda), store::kNonInviato);
  const auto cancellati = eventi_di<eventi::MessageDeleted>();
  ASSERT_EQ(cancellati.size(), 1U);
  EXPECT_EQ(cancellati[0], (eventi::MessageDeleted{protocol::address_to_text(p.indirizzo()), uid_in_coda, in_coda}));

  // Sent: the peer is told; deleting it again reports the row again and tells again.
  const auto partito = riga(p, testo("partito"), store::kInviato);
  const auto uid = uid_di(partito);
  ASSERT_TRUE(corri(delete_for_everyone(engine(), "bea", uid)));
  EXPECT_TRUE(letto(partito).deleted);
  // The count covers all that this peer has opened since the test began, so exactly 1 also shows
  // that the queued row above sent no notice.
  ASSERT_TRUE(aspetta([&] { return corpi_di<B::Elimina>(p).size() == 1; }));
  ASSERT_TRUE(corri(delete_for_everyone(engine(), "bea", uid)));
  ASSERT_TRUE(aspetta([&] { return corpi_di<B::Elimina>(p).size() == 2; }));
  EXPECT_EQ(eventi_di<eventi::MessageDeleted>().back().row_id, partito);
  for (const auto& e : corpi_di<B::Elimina>(p)) EXPECT_EQ(e.target, uid);

  auto chiamata = testo("chiamata");
  chiamata.speciale = store::test::fine_chiamata("c1");
  const auto call = riga(p, chiamata);
  // A foreign message and an unknown uid must give the same text; our own call row has a reason of
  // its own.
  const struct {
    const char* name;
    std::string uid;
    std::string_view testo;
  } rifiuti[] = {
      {"a call row", uid_di(call), "una riga di chiamata si elimina solo da qui"},
      {"the peer's message", uid_di(riga(p, testo("suo"), store::kRicevuto, false)), kNonNostro},
      {"no such message", "nessuno", kNonNostro},
  };
  for (const auto& r : rifiuti) {
    SCOPED_TRACE(r.name);
    auto esito = corri(delete_for_everyone(engine(), "bea", r.uid));
    ASSERT_FALSE(esito);
    EXPECT_EQ(esito.error().campi(), std::vector<Campo>{std::string(r.testo)});
  }
  EXPECT_FALSE(letto(call).deleted);
  EXPECT_EQ(corpi_di<B::Elimina>(p).size(), 2U);
}

TEST_F(Operazioni, ADeletionWhileTheSendRunsWaitsForTheClaimToBeReleased) {
  auto& p = pari("bea", 1);
  connetti();
  const struct {
    const char* name;
    std::string_view state;
    bool peer_told;
  } cases[] = {
      {"the message had left", store::kInviato, true},
      {"the message had not left yet", store::kInCoda, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = riga(p, testo(c.name), c.state);
    const auto uid = uid_di(id);
    // Both cases share one peer, so the final count is relative: the first case goes from 0 to 1,
    // the second starts at 1 and stays there.
    const auto eliminati_prima = corpi_di<B::Elimina>(p).size();
    {
      // The claim must be held before the deletion starts, otherwise there is nothing for it to
      // wait on.
      ClaimedRows send(condiviso());
      send.claim_row(id);
      ASSERT_TRUE(corri(delete_for_everyone(engine(), "bea", uid)));
      // Deleted here at once; the peer waits for the send to let the row go.
      EXPECT_TRUE(letto(id).deleted);
      auto rimandata = store::eliminazione_per_tutti_get(*engine().store.lock(), id);
      // The outer value says the read worked, the inner one that a deferred record exists for this
      // row.
      ASSERT_TRUE(rimandata && *rimandata);
      EXPECT_EQ(**rimandata, (store::EliminazioneRimandata{id, "bea", uid, false}));
      // Leaves time for a premature notice to arrive; counting at once could pass merely because
      // delivery is slow.
      std::this_thread::sleep_for(50ms);
      EXPECT_EQ(corpi_di<B::Elimina>(p).size(), eliminati_prima);
      send.release_claimed_rows();
    }
    if (c.peer_told) {
      EXPECT_TRUE(arriva(p, B::Elimina{uid}));
    } else {
      EXPECT_EQ(stato_della_riga(id), store::kNonInviato);
    }
    // Wait until the deferred record is gone before the last count, so that it is taken after the
    // deletion was dealt with.
    ASSERT_TRUE(aspetta([&] { return !*store::eliminazione_per_tutti_get(*engine().store.lock(), id); }));
    EXPECT_EQ(corpi_di<B::Elimina>(p).size(), eliminati_prima + (c.peer_told ? 1 : 0));
  }
}

}  // namespace
}  // namespace qv::client::test
