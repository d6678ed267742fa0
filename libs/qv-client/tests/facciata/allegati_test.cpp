/*
 * Tests the calls that protect, cancel, list and forget uploads, without running a real one. The
 * fixture writes entries straight into the engine's shared upload state, either as running or as
 * ready, and the tests then look at that same state under its lock. A ready upload already claimed
 * is treated as unknown by these calls.
 */
#include "qv/client/facciata/allegati.hpp"

#include <gtest/gtest.h>

#include "allegati/stato_dell_area.hpp"
#include "prova_client.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/client.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

struct EntrateAllegati : ::testing::Test {
  Client client = apri(config_di_prova());
  // The lock ends with this function but the reference lives on, so it is good only while the
  // entry stays in in_corso.
  Caricamenti::Voce& in_corso(std::uint64_t n, std::string id) {
    auto controllo = std::make_shared<ControlloCaricamento>();
    controllo->attachment_id = std::move(id);
    TransferItem item;
    item.chiave = n;
    auto c = stato_di(test_engine(client).allegati).caricamenti.lock();
    return c->in_corso[n] = Caricamenti::Voce{item, controllo};
  }
  void pronto(std::uint64_t n, bool preso) {
    Caricato caricato;
    caricato.allegato.id = "p" + std::to_string(n);
    caricato.preso = preso;
    stato_di(test_engine(client).allegati).caricamenti.lock()->pronti[n] = caricato;
  }
  // Takes the lock anew on each call; at() throws if the key is not among the ready uploads.
  bool protetto(std::uint64_t n) { return stato_di(test_engine(client).allegati).caricamenti.lock()->pronti.at(n).allegato.protetto; }
};

TEST_F(EntrateAllegati, OnlyAnUnclaimedReadyUploadCanBeProtected) {
  pronto(1, false);
  pronto(2, true);
  ASSERT_TRUE(proteggi_caricato(client, 1, true));
  EXPECT_TRUE(protetto(1));
  ASSERT_TRUE(proteggi_caricato(client, 1, false));
  EXPECT_FALSE(protetto(1));
  // A claimed upload gives the same error as key 3, which was never added, and its flag stays
  // unchanged.
  EXPECT_EQ(proteggi_caricato(client, 2, true).error().codice(), Codice::caricato_sconosciuto);
  EXPECT_FALSE(protetto(2));
  EXPECT_EQ(proteggi_caricato(client, 3, true).error().codice(), Codice::caricato_sconosciuto);
}

TEST_F(EntrateAllegati, CancellingAndListing) {
  auto& voce = in_corso(7, "a7");
  in_corso(5, "a5");
  const auto lista = caricamenti_in_corso(client);
  ASSERT_EQ(lista.size(), 2U);
  // Key 7 was added before key 5, so the list goes by key and not by insertion.
  EXPECT_EQ(lista[0].chiave, 5U);
  EXPECT_EQ(lista[1].chiave, 7U);
  EXPECT_FALSE(annulla_caricamento(client, 99));
  EXPECT_TRUE(annulla_caricamento(client, 7));
  // Cancelling raises a flag in the control block that the entry shares by pointer, and the test
  // reads it through the entry.
  EXPECT_TRUE(voce.controllo->annullato.load());
}

TEST_F(EntrateAllegati, ForgettingTakesAReadyUploadOrStopsARunningOne) {
  pronto(1, false);
  pronto(2, true);
  auto& voce = in_corso(7, "a7");
  // The blob has no reservation at the service, so nothing is asked of it.
  EXPECT_TRUE(forget_uploaded_blocking(client, 1));
  EXPECT_FALSE(stato_di(test_engine(client).allegati).caricamenti.lock()->pronti.contains(1));
  // The first call removed the entry, so a second finds nothing to forget.
  EXPECT_FALSE(forget_uploaded_blocking(client, 1));
  EXPECT_FALSE(forget_uploaded_blocking(client, 2));
  EXPECT_TRUE(stato_di(test_engine(client).allegati).caricamenti.lock()->pronti.contains(2));
  // For a running upload, true means the stop was requested through its flag.
  EXPECT_TRUE(forget_uploaded_blocking(client, 7));
  EXPECT_TRUE(voce.controllo->annullato.load());
  EXPECT_FALSE(forget_uploaded_blocking(client, 99));
}

TEST_F(EntrateAllegati, AMissingMessageHasNoAttachment) {
  // A message that does not exist reads the same as one without an attachment.
  EXPECT_EQ(error_text(message_attachment(client, 42).error()), "errore di backup: il messaggio non ha un allegato");
}

}  // namespace
}  // namespace qv::client::test
