/*
 * Tests resend_message on rows written straight into the store, as if an earlier send had left
 * them there. The cases cover rows that cannot be resent, a plain text, and attachments whose
 * upload is refused, delayed or has to start over under another id. Each test prepares the row
 * and, where needed, the upload record and the local media, then runs the resend and looks at the
 * row, the queue and what the peer received. The upload record and the local ciphertext are looked
 * up by the attachment id, so they must be in place before the resend starts.
 */
#include "qv/client/invio.hpp"

#include "../../../qv-store/tests/righe_di_prova.hpp"
#include "prova_invio.hpp"
#include "qv/client/comune.hpp"
#include "qv/client/media.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/messaggi/flusso.hpp"
#include "qv/store/allegati/caricamenti.hpp"
#include "qv/trasporto/api/blob.hpp"
#include "qv/store/messaggi/cronologia.hpp"
#include "qv/store/messaggi/senza_frame.hpp"

namespace qv::client::test {
namespace {

struct Rimando : InvioColServizio {
  // The message is taken by value and gets its peer, and a random uid if it has none, on that
  // copy; the caller's own object stays unchanged.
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
  // This address is never stored as a contact, so a row for it exists in the history but has
  // nobody to go to.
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
  // The refusals must also leave no trace at the peer, so its mailbox is read after the last case.
  raccogli_consegne(p);
  EXPECT_TRUE(p.ricevuti.empty());
}

TEST_F(Rimando, AResendKeepsTheRowAndItsUid) {
  auto& p = pari("bea", 2);
  connetti();
  auto m = testo("di nuovo");
  m.uid = Uuid::random(rng).text();
  const auto id = riga(p.indirizzo(), m, true, store::kNonInviato);
  // Taken before the resend, so that a second row made by it would show as a difference in the
  // count.
  const auto righe_prima = store::list_messages_page(*engine().store.lock(), p.indirizzo(), 100)->size();

  auto esito = corri(resend_message(engine(), id));
  ASSERT_TRUE(esito) << error_text(esito.error());
  ASSERT_TRUE(aspetta([&] {
    raccogli_consegne(p);
    // The peer has two devices and each opens its own copy, so one resend counts 2 under the same
    // uid.
    return p.ricevuti[m.uid] == 2;
  }));
  EXPECT_EQ(p.ricevuti.size(), 1U);
  EXPECT_EQ(store::list_messages_page(*engine().store.lock(), p.indirizzo(), 100)->size(), righe_prima);
  // Either state will do: both say that the row has left the unsent state, and which one is seen
  // depends on when the row is read.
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
    // The lock lives in its own block and is released before the resend, which works on the same
    // store.
    auto st = engine().store.lock();
    ASSERT_TRUE(store::senza_frame_add(*st, 0, id));
    // The upload waits, but its ciphertext is no longer on this device.
    ASSERT_TRUE(store::caricamento_put(*st, {foto.attachment->id, std::nullopt, 4096, false}));
  }
  auto esito = corri(resend_message(engine(), id));
  ASSERT_FALSE(esito);
  EXPECT_EQ(esito.error().codice(), Codice::backup);
  // A refusal for good takes the row out of the queue as well: left there, it would be waiting for
  // an upload that cannot succeed.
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
  // The ciphertext is on this device this time, so the upload can be tried and the answer of the
  // service decides the outcome.
  ASSERT_TRUE(write_media_at(engine().media, foto.attachment->id, 0, Bytes(4096, 7)));
  ASSERT_TRUE(store::caricamento_put(*engine().store.lock(), {foto.attachment->id, std::nullopt, 4096, false}));
  // The blob route answers 503, a failure that may pass, so the resend counts as accepted and the
  // row goes back to waiting.
  servizio.stato().controlli().imponi({"/v1/blobs", 503, "", "occupato", 20});

  auto esito = corri(resend_message(engine(), id));
  ASSERT_TRUE(esito) << error_text(esito.error());
  // The row got its uid on a copy, so foto.uid is still empty here; with the next check this shows
  // that a uid in the 36 characters of UUID text came back.
  EXPECT_NE(*esito, foto.uid);
  EXPECT_EQ(esito->size(), 36U);
  EXPECT_EQ(stato_della_riga(id), store::kInCoda);
  EXPECT_TRUE(*store::senza_frame_has(*engine().store.lock(), 0, id));
  EXPECT_EQ(store::list_messages_page(*engine().store.lock(), p.indirizzo(), 10)->size(), 1U);
}

// A file sealed in pieces into the media folder and waiting there to go up, as a chosen file
// waits; the service already holds a blob under its id.
struct FileInAttesa {
  protocol::AttachmentRef ref;
  Bytes cifrato;
};

// Seals chiaro as a stream and fills the reference from the sealer, then uploads the ciphertext
// and records the upload as still waiting. The local copy is left to the caller, who can alter it
// before writing it to the media folder.
FileInAttesa file_in_attesa(Rimando& t, const Bytes& chiaro) {
  FileInAttesa f;
  f.ref.id = to_hex(Uuid::random(t.rng).bytes);
  f.ref.filename = "file.bin";
  f.ref.mime = "application/octet-stream";
  f.ref.size = chiaro.size();
  f.ref.pezzo = protocol::kStreamChunkSize;
  auto sealer = protocol::stream_seal_start(f.ref.id, f.ref.filename, f.ref.mime, f.ref.size);
  // The key has to be read here, since finishing the stream moves the sealer away.
  f.ref.key = to_hex(sealer->key().expose());
  auto scritti = protocol::stream_seal_write(*sealer, chiaro);
  auto fine = protocol::stream_seal_finish(std::move(*sealer));
  // Finishing yields further chunks, and the ciphertext is complete only with them at its end, in
  // this order.
  scritti->insert(scritti->end(), fine->chunks.begin(), fine->chunks.end());
  for (const auto& chunk : *scritti) f.cifrato.insert(f.cifrato.end(), chunk.begin(), chunk.end());
  f.ref.plaintext_digest = fine->plaintext_digest;
  auto own = load_own_identity(t.engine());
  EXPECT_TRUE(t.corri(trasporto::upload_blob(*t.engine().net, f.ref.id, own->address, own->keys.signing_seed, f.cifrato)));
  // The record says that the upload is not done although the service already has the blob, which
  // is what makes the resend deal with an id already in use.
  EXPECT_TRUE(store::caricamento_put(*t.engine().store.lock(), {f.ref.id, std::nullopt, f.cifrato.size(), false}));
  return f;
}

std::size_t media_files(const std::filesystem::path& cartella) {
  std::size_t n = 0;
  // Only entries without an extension are counted, so a file that has one does not change the
  // result.
  for (const auto& voce : std::filesystem::directory_iterator(cartella)) n += voce.path().extension().empty() ? 1 : 0;
  return n;
}

// The service holds another blob under the file's id: the file goes up again from its local copy
// under a new id and key, and the old id is never used again. A local copy that does not open
// under its own key is no file to send: the row stays as it was.
TEST_F(Rimando, AFileWhoseIdHoldsAnotherBlobGoesUpUnderANewIdFromItsLocalCopy) {
  enum class Guasto { AlServizio, InLocale };
  const struct {
    const char* name;
    Guasto guasto;
  } cases[] = {{"the service's blob is altered", Guasto::AlServizio}, {"the local copy is altered", Guasto::InLocale}};
  auto& p = pari("bea", 1);
  connetti();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder cartella;
    engine().media = media_store_new(cartella.path / "media");
    const Bytes chiaro(3000, 5);
    auto f = file_in_attesa(*this, chiaro);
    auto locale = f.cifrato;
    if (c.guasto == Guasto::AlServizio) {
      servizio.stato().altera_blob_chiusi();
    } else {
      // Flipping one bit of the last byte keeps the length, so the damage shows only when the copy
      // is opened.
      locale.back() ^= 1;
    }
    ASSERT_TRUE(write_media_at(engine().media, f.ref.id, 0, locale));
    auto m = testo("il file");
    m.uid = Uuid::random(rng).text();
    m.attachment = f.ref;
    const auto id = riga(p.indirizzo(), m, true, store::kNonInviato);

    auto esito = corri(resend_message(engine(), id));
    // The reference is read back from the row, because the resend may have replaced it there while
    // f.ref keeps the old one.
    const auto dopo = (*store::get_message(*engine().store.lock(), id))->message.attachment;
    ASSERT_TRUE(dopo);
    if (c.guasto == Guasto::InLocale) {
      EXPECT_FALSE(esito);
      EXPECT_EQ(stato_della_riga(id), store::kNonInviato);
      EXPECT_EQ(*dopo, f.ref);
      EXPECT_TRUE(*store::caricamento_get(*engine().store.lock(), f.ref.id));
      // The single file is the damaged copy itself: the failed attempt left no ciphertext behind
      // under a new id.
      EXPECT_EQ(media_files(cartella.path / "media"), 1U);
      continue;
    }
    ASSERT_TRUE(esito) << error_text(esito.error());
    ASSERT_TRUE(aspetta([&] {
      raccogli_consegne(p);
      return p.ricevuti[m.uid] == 1;
    }));
    EXPECT_NE(dopo->id, f.ref.id);
    EXPECT_NE(dopo->key, f.ref.key);
    // The id and key change but the digest is that of the plaintext, so it stays equal and shows
    // that the same content was sealed again.
    EXPECT_EQ(dopo->plaintext_digest, f.ref.plaintext_digest);
    // The service and the media folder must hold the same bytes under the new id, so the local
    // copy was replaced together with the upload.
    EXPECT_EQ(servizio.stato().blob_tenuto(dopo->id), read_media_at(engine().media, dopo->id, 0, f.cifrato.size()));
    // Neither id may still be waiting, and the old local file is gone: a leftover record would
    // bring the old id into use again.
    EXPECT_FALSE(*store::caricamento_get(*engine().store.lock(), dopo->id));
    EXPECT_FALSE(*store::caricamento_get(*engine().store.lock(), f.ref.id));
    EXPECT_FALSE(media_file_exists(engine().media, f.ref.id));
  }
}

}  // namespace
}  // namespace qv::client::test
