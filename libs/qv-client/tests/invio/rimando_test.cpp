#include "qv/client/invio.hpp"

#include "../../../qv-store/tests/righe_di_prova.hpp"
#include "prova_invio.hpp"
#include "qv/client/media.hpp"
#include "qv/store/allegati/caricamenti.hpp"
#include "qv/store/messaggi/cronologia.hpp"
#include "qv/store/messaggi/senza_frame.hpp"

namespace qv::client::test {
namespace {

struct Rimando : InvioColServizio {
  std::int64_t riga(const protocol::IdentityAddress& peer, protocol::SealedMessage m, bool outgoing,
                    std::string_view state) {
    m.peer = protocol::address_to_text(peer);
    if (m.uid.empty()) m.uid = Uuid::random().text();
    auto st = engine().store.lock();
    return store::test::insert_sealed_message(*st, m.peer, m, outgoing, state,
                                              static_cast<std::int64_t>(orologio->unix_ms()));
  }
  protocol::SealedMessage testo(std::string body) {
    protocol::SealedMessage m;
    m.body = std::move(body);
    return m;
  }
};

TEST_F(Rimando, RefusesWhatCannotBeSentAgain) {
  auto& p = pari("bea", 1);
  auto eliminato = testo("");
  eliminato.deleted = true;
  const protocol::IdentityAddress sconosciuto{protocol::RealmId::public_realm(), Uuid::random(rng)};
  const auto suo = riga(p.indirizzo(), testo("suo"), false, store::kRicevuto);
  const auto cancellato = riga(p.indirizzo(), eliminato, true, store::kInviato);
  const auto senza_contatto = riga(sconosciuto, testo("a chi?"), true, store::kNonInviato);
  const struct {
    const char* name;
    std::int64_t riga;
    std::string testo;
  } cases[] = {
      {"no such row", 42, "il messaggio 42 non e in cronologia"},
      {"the counterpart is no contact", senza_contatto,
       "il messaggio " + std::to_string(senza_contatto) + " non e in cronologia"},
      {"the peer wrote it", suo, "si puo rimandare solo cio che si e scritto"},
      {"deleted", cancellato, "il messaggio e stato eliminato: non c'e piu niente da mandare"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto esito = corri(resend_message(engine(), c.riga));
    ASSERT_FALSE(esito);
    EXPECT_EQ(esito.error().codice(), Codice::backup);
    EXPECT_EQ(esito.error().campi(), std::vector<Campo>{c.testo});
  }
  raccogli_consegne(p);
  EXPECT_TRUE(p.ricevuti.empty());
}

TEST_F(Rimando, AResendKeepsTheRowAndItsUid) {
  auto& p = pari("bea", 2);
  connetti();
  auto m = testo("di nuovo");
  m.uid = Uuid::random(rng).text();
  const auto id = riga(p.indirizzo(), m, true, store::kNonInviato);
  const auto righe_prima = store::list_messages_page(*engine().store.lock(), p.indirizzo(), 100)->size();

  auto esito = corri(resend_message(engine(), id));
  ASSERT_TRUE(esito) << error_text(esito.error());
  ASSERT_TRUE(aspetta([&] {
    raccogli_consegne(p);
    return p.ricevuti[m.uid] == 2;
  }));
  EXPECT_EQ(p.ricevuti.size(), 1U);
  EXPECT_EQ(store::list_messages_page(*engine().store.lock(), p.indirizzo(), 100)->size(), righe_prima);
  EXPECT_TRUE(aspetta([&] { return stato_della_riga(id) == store::kConsegnato || stato_della_riga(id) == store::kInviato; }));
  const auto dopo = store::get_message(*engine().store.lock(), id);
  EXPECT_EQ((*dopo)->message.uid, m.uid);
}

TEST_F(Rimando, APhotoWhoseUploadIsRefusedForGoodIsNotSent) {
  auto& p = pari("bea", 1);
  auto foto = testo("foto");
  foto.attachment = store::test::allegato(std::string(32, 'd'));
  const auto id = riga(p.indirizzo(), foto, true, store::kInCoda);
  {
    auto st = engine().store.lock();
    ASSERT_TRUE(store::senza_frame_add(*st, 0, id));
    // The upload waits, but its ciphertext is no longer on this device.
    ASSERT_TRUE(store::caricamento_put(*st, {foto.attachment->id, std::nullopt, 4096, false}));
  }
  auto esito = corri(resend_message(engine(), id));
  ASSERT_FALSE(esito);
  EXPECT_EQ(esito.error().codice(), Codice::backup);
  EXPECT_EQ(stato_della_riga(id), store::kNonInviato);
  EXPECT_FALSE(*store::senza_frame_has(*engine().store.lock(), 0, id));
}

TEST_F(Rimando, APhotoWhoseUploadCannotReachTheServiceWaitsInTheQueue) {
  auto& p = pari("bea", 1);
  auto foto = testo("foto");
  foto.attachment = store::test::allegato(std::string(32, 'e'));
  const auto id = riga(p.indirizzo(), foto, true, store::kNonInviato);
  TemporaryFolder cartella;
  engine().media = media_store_new(cartella.path / "media");
  ASSERT_TRUE(write_media_at(engine().media, foto.attachment->id, 0, Bytes(4096, 7)));
  ASSERT_TRUE(store::caricamento_put(*engine().store.lock(), {foto.attachment->id, std::nullopt, 4096, false}));
  servizio.stato().controlli().imponi({"/v1/blobs", 503, "", "occupato", 20});

  auto esito = corri(resend_message(engine(), id));
  ASSERT_TRUE(esito) << error_text(esito.error());
  EXPECT_NE(*esito, foto.uid);
  EXPECT_EQ(esito->size(), 36U);
  EXPECT_EQ(stato_della_riga(id), store::kInCoda);
  EXPECT_TRUE(*store::senza_frame_has(*engine().store.lock(), 0, id));
  EXPECT_EQ(store::list_messages_page(*engine().store.lock(), p.indirizzo(), 10)->size(), 1U);
}

}  // namespace
}  // namespace qv::client::test
