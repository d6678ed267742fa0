/*
 * Checks when the record of an abandoned upload may go and when it must stay. Each release test
 * puts records in the client's store, with or without a reservation at the test service, runs a
 * release pass and looks at the local record, and where it matters at the blob the service holds.
 * The last test covers the earlier step, in which an upload that nothing wants becomes abandoned.
 */
#include "allegati/abbandonati.hpp"

#include <gtest/gtest.h>

#include "allegati/stato_dell_area.hpp"
#include "../invio/prova_invio.hpp"
#include "allegati/caricamenti.hpp"
#include "qv/store/allegati/riferimenti.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/trasporto/api/blob.hpp"

namespace qv::client::test {
namespace {

struct Abbandonati : InvioColServizio {
  // A reservation the service holds, recorded here as abandoned under `gettone`.
  void prenotato(const std::string& id, std::optional<std::string> gettone) {
    auto aperto = corri(trasporto::open_blob_upload(*engine().net, id, io.address, 100, std::nullopt,
                                                    SecretKey32(io.identity.signing_seed.view())));
    ASSERT_TRUE(aperto);
    // The token from the opening is not used: the record gets the test's own, which may be absent
    // or one the service never gave out.
    abbandonato(id, std::move(gettone));
  }
  // The record must exist before it can be marked, and both steps share one hold of the lock.
  // Nothing is opened at the service, so the id is known only here.
  void abbandonato(const std::string& id, std::optional<std::string> gettone) {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::caricamento_put(*store, {id, std::move(gettone), 100, false}));
    ASSERT_TRUE(store::abandon_caricamento(*store, id));
  }
  bool registrato(const std::string& id) { return store::count_caricamento(*engine().store.lock(), id).value(); }
  void libera() { corri(release_abandoned_uploads(condiviso())); }
};

TEST_F(Abbandonati, ARefusedTokenIsOpenedAgainAndReleased) {
  prenotato("a1", "gettone-perduto");
  libera();
  EXPECT_FALSE(registrato("a1"));
  EXPECT_FALSE(servizio.stato().blob_tenuto("a1"));
}

TEST_F(Abbandonati, ARecordThatCannotBeOpenedAgainIsDropped) {
  abbandonato("a2", std::nullopt);
  // Without a token the pass has to open the upload first, and this 400 answers that request.
  // Unlike the 503 of the next test, it ends the record.
  servizio.stato().controlli().imponi({"/v1/blobs/apertura", 400, "richiesta_sbagliata", "no", 1});
  libera();
  EXPECT_FALSE(registrato("a2"));
}

TEST_F(Abbandonati, WhileTheServiceFailsEveryRecordStays) {
  prenotato("a3", std::nullopt);
  abbandonato("a4", std::nullopt);
  std::vector<std::string> righe;
  esecuzione::imposta_scarico([&](const esecuzione::RigaDiRegistro& r) { righe.push_back(esecuzione::testo_della_riga(r)); });
  servizio.stato().controlli().imponi({"/v1/blobs", 503, "occupato", "occupato", 100});
  libera();
  // The sink refers to the local vector, so it must be removed before the test returns; a later
  // log line would otherwise write to a destroyed object.
  esecuzione::imposta_scarico({});
  servizio.stato().controlli().azzera();
  EXPECT_TRUE(registrato("a3"));
  EXPECT_TRUE(registrato("a4"));
  const auto dopo = std::count_if(righe.begin(), righe.end(), [](const std::string& r) {
    return r.find("prenotazione abbandonata non ancora liberata") != std::string::npos && r.find("codice=server") != std::string::npos;
  });
  // One line for each record kept, a3 and a4, so the first failure did not end the pass.
  EXPECT_EQ(dopo, 2);
}

TEST_F(Abbandonati, AnUploadRunningAgainIsLeftAlone) {
  prenotato("a5", std::nullopt);
  {
    auto guardia = hold_attachment_id(stato_di(engine().allegati).caricamenti, "a5");
    // The held id makes the pass skip the record; the same call after the block releases it, so
    // the hold alone made the difference.
    libera();
    EXPECT_TRUE(registrato("a5"));
  }
  libera();
  EXPECT_FALSE(registrato("a5"));
  EXPECT_FALSE(servizio.stato().blob_tenuto("a5"));
}

TEST_F(Abbandonati, UploadsThatNoMessageWantsAreAbandoned) {
  {
    // The block gives the store lock back before the check, which has to reach the same store.
    auto store = engine().store.lock();
    ASSERT_TRUE(store::caricamento_put(*store, {"nessuno", std::string("g"), 100, false}));
    ASSERT_TRUE(store::caricamento_put(*store, {"in_corso", std::string("g"), 100, false}));
  }
  // The two records differ only in this hold, which must last until the check has run.
  auto guardia = hold_attachment_id(stato_di(engine().allegati).caricamenti, "in_corso");
  check_waiting_attachments(condiviso());
  auto store = engine().store.lock();
  EXPECT_TRUE(store::abandoned_upload_of(*store, "nessuno").value());
  EXPECT_FALSE(store::abandoned_upload_of(*store, "in_corso").value());
}

}  // namespace
}  // namespace qv::client::test
