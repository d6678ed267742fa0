/*
 * Sends attachments through a test service and follows them to the recipient: a file is uploaded,
 * a message takes the upload by its number, and the recipient's side saves what the message refers
 * to. The tests cover the plain path, refusals, a failed save, voice notes, and files held back
 * while offline or until their message is queued. Time comes from the test clock, so a retry
 * happens when a test moves that clock. Uploading and sending are two separate steps except for
 * the voice note, which does both in one call.
 */
#include "invio/invio_media.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "allegati/pronti.hpp"
#include "allegati/stato_dell_area.hpp"
#include "allegati/prova_media.hpp"
#include "qv/client/allegati.hpp"
#include "invio/lavoratore.hpp"
#include "invio/stato_dell_area.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/servizio/controlli.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;

TEST_F(MediaColServizio, AnUploadedFileGoesOutAndTheRecipientSavesIt) {
  auto& bea = pari("bea", 1);
  pari("cleo", 1);
  connetti();
  const auto up = carica(file("relazione.pdf"), "bea");
  // Made for bea: nobody else can take it.
  EXPECT_EQ(corri(send_uploaded_attachment(condiviso(), "cleo", "", up.numero, std::nullopt)).error().codice(),
            Codice::caricato_sconosciuto);
  // The refusal for cleo has not used the upload up: the same number still goes out to bea. After
  // this send it is spent, and a second send with it gets the same error as an unknown number.
  auto uid = corri(send_uploaded_attachment(condiviso(), "bea", "ecco", up.numero, std::nullopt));
  ASSERT_TRUE(uid) << error_text(uid.error());
  const auto aperto = arrivato(bea, 1);
  ASSERT_TRUE(std::holds_alternative<B::Attachment>(aperto.body.value));
  const auto& corpo = std::get<B::Attachment>(aperto.body.value);
  EXPECT_EQ(corpo.text, "ecco");
  EXPECT_EQ(corpo.attachment, up.ref);
  EXPECT_EQ(corpo.attachment.filename, "relazione.pdf");
  // One upload, one message.
  EXPECT_EQ(corri(send_uploaded_attachment(condiviso(), "bea", "ancora", up.numero, std::nullopt)).error().codice(),
            Codice::caricato_sconosciuto);

  Destinatario lei(servizio, bea.dispositivi.front().party);
  const auto destinazione = lei.cartella.path / "scaricati" / "relazione.pdf";
  std::filesystem::create_directories(destinazione.parent_path());
  // An older file already sits at the destination, so the save has to replace it. The directory
  // listing further down then proves that no temporary file stays beside the new one.
  scrivi_file(destinazione, as_bytes("la versione di prima"));
  auto salvato = lei.corri(save_attachment_file(lei.ctx, corpo.attachment, destinazione));
  ASSERT_TRUE(salvato) << error_text(salvato.error());
  EXPECT_EQ(leggi(destinazione), originale);
  std::vector<std::string> nella_cartella;
  for (const auto& e : std::filesystem::directory_iterator(destinazione.parent_path())) {
    nella_cartella.push_back(e.path().filename().string());
  }
  EXPECT_EQ(nella_cartella, std::vector<std::string>{"relazione.pdf"});
}

// A person may choose a link to a file, as the file chooser shows one: the file it names goes up
// under the name chosen, and that file is what a start after a kill would read again.
TEST_F(MediaColServizio, AFileChosenThroughALinkGoesUpUnderTheChosenName) {
  auto& bea = pari("bea", 1);
  connetti();
  const auto vero = file("dati-7.bin");
  const auto scelto = dati.path / "relazione.pdf";
  // The link and its target have different names, so the name that goes up tells which of the two
  // paths it was taken from: "relazione.pdf" is the link, "dati-7.bin" the file behind it.
  std::filesystem::create_symlink(vero, scelto);
  const auto up = carica(scelto, "bea");
  EXPECT_EQ(up.ref.filename, "relazione.pdf");
  ASSERT_TRUE(corri(send_uploaded_attachment(condiviso(), "bea", "", up.numero, std::nullopt)));
  const auto aperto = arrivato(bea, 1);
  const auto& corpo = std::get<B::Attachment>(aperto.body.value);
  Destinatario lei(servizio, bea.dispositivi.front().party);
  const auto destinazione = lei.cartella.path / "relazione.pdf";
  ASSERT_TRUE(lei.corri(save_attachment_file(lei.ctx, corpo.attachment, destinazione)));
  EXPECT_EQ(leggi(destinazione), originale);
}

TEST_F(MediaColServizio, AFailedSaveKeepsWhatTheDestinationHeld) {
  auto& bea = pari("bea", 1);
  connetti();
  const auto up = carica(file("foto.jpg", 70'000), "bea");
  ASSERT_TRUE(corri(send_uploaded_attachment(condiviso(), "bea", "", up.numero, std::nullopt)));
  auto ref = allegato_di(arrivato(bea, 1).body);
  // One flipped bit makes the digest disagree with the file that was uploaded. The save can find
  // this out only from the content, so it must not touch the destination before that check has
  // passed.
  ref.plaintext_digest[0] ^= 1;
  Destinatario lei(servizio, bea.dispositivi.front().party);
  const auto destinazione = lei.cartella.path / "foto.jpg";
  scrivi_file(destinazione, as_bytes("di prima"));
  EXPECT_FALSE(lei.corri(save_attachment_file(lei.ctx, ref, destinazione)));
  EXPECT_EQ(leggi(destinazione), Bytes(as_bytes("di prima").begin(), as_bytes("di prima").end()));
  // A partial download left behind would make this three.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(lei.cartella.path), {}), 2);  // media/ and the file
}

TEST_F(MediaColServizio, ABlockedContactGetsNothingUploaded) {
  auto& bea = pari("bea", 1);
  {
    // The block gives the store back before the session connects and the upload runs, so neither
    // meets a lock held by the test itself.
    auto store = engine().store.lock();
    auto c = store::get_contact(*store, bea.indirizzo()).value().value();
    c.blocked = true;
    ASSERT_TRUE(store::put_contact(*store, c, 2));
  }
  connetti();
  // Compared again after the refusal: an equal count shows that the block on the contact was
  // noticed before a blob was stored, and not merely when the message was about to leave.
  const std::size_t blob = servizio.stato().blob_tenuti();
  auto up = corri(upload_chosen_file(condiviso(), FileScelto{file("x.pdf", 10), "application/pdf", "bea", false, false}));
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error().codice(), Codice::bloccato);
  EXPECT_EQ(servizio.stato().blob_tenuti(), blob);
}

TEST_F(MediaColServizio, AVoiceNoteGoesUpAndOutInOneCall) {
  auto& bea = pari("bea", 1);
  connetti();
  // The last field is the message being answered and comes out as reply_to. The note has no
  // caption, so the text is expected empty, and the file name "vocale" is supplied by the send.
  NotaVocale nota{SecretBytes(5000, 9), "audio/ogg", protocol::VoceGrezza{1500, {1, 2, 3}}, std::string("uid-1")};
  ASSERT_TRUE(corri(send_voice_note(condiviso(), "bea", nota)));
  const auto aperto = arrivato(bea, 1);
  const auto& corpo = std::get<B::Attachment>(aperto.body.value);
  EXPECT_TRUE(corpo.text.empty());
  EXPECT_EQ(corpo.reply_to, std::optional<std::string>("uid-1"));
  EXPECT_EQ(corpo.attachment.filename, "vocale");
  EXPECT_EQ(corpo.attachment.voice, nota.voce);
  // Nothing of it stays ready to be sent again.
  EXPECT_TRUE(stato_di(engine().allegati).caricamenti.lock()->pronti.empty());
}

TEST_F(MediaColServizio, AFileKeptHereWithoutTheLineGoesUpBeforeItsMessageLeaves) {
  auto& bea = pari("bea", 1);
  connetti();
  // The session is already open here, so it is this flag that makes the upload wait. Both the
  // upload and the send still succeed, the first marked in_attesa, and nothing has to be repeated
  // by hand once the line is back.
  engine().linea.offline = true;
  const auto up = carica(file("relazione.pdf", 10'000), "bea");
  ASSERT_TRUE(up.in_attesa);
  ASSERT_TRUE(corri(send_uploaded_attachment(condiviso(), "bea", "piu' tardi", up.numero, std::nullopt)));
  engine().linea.offline = false;
  // Clearing the flag does not send anything by itself in this test: the worker is run explicitly,
  // and it has to put the file at the service before the message that names it.
  corri(send_worker(condiviso()));
  const auto aperto = arrivato(bea, 1);
  // What the message names is at the service for her to fetch.
  Destinatario lei(servizio, bea.dispositivi.front().party);
  const auto destinazione = lei.cartella.path / "relazione.pdf";
  auto salvato = lei.corri(save_attachment_file(lei.ctx, allegato_di(aperto.body), destinazione));
  ASSERT_TRUE(salvato) << error_text(salvato.error());
  EXPECT_EQ(leggi(destinazione), originale);
}

// A file chosen in the window waits here for its message: the message's row is handed to the
// send worker, whose first upload request leaves at once, without the clock moving. A failed one
// is tried again only after the worker's first delay.
TEST_F(MediaColServizio, AQueuedFilesUploadStartsAtOnceAndWaitsOnlyAfterAFailure) {
  auto& bea = pari("bea", 1);
  connetti();
  // The spy adds to this while the test reads it, hence the atomic. The spy ignores its second
  // argument, which tells a call before handling from one after, so one request may count more
  // than once. The checks therefore compare the number with an earlier reading and don't treat it
  // as a count of requests.
  std::atomic<int> caricamenti{0};
  servizio.stato().controlli().spia([&](const servizio::Richiesta& r, bool) {
    if (r.percorso.starts_with("/v1/blobs")) ++caricamenti;
  });
  // The 503 is given once, so the first upload request fails and the next one goes through.
  servizio.stato().controlli().imponi({"/v1/blobs", 503, "", "non ora", 1});
  auto up = corri(upload_chosen_file(condiviso(), FileScelto{file("nota.txt", 8), "text/plain", "bea", false, true}));
  ASSERT_TRUE(up) << error_text(up.error());
  ASSERT_TRUE(up->in_attesa);
  ASSERT_TRUE(corri(send_uploaded_attachment(condiviso(), "bea", "", up->numero, std::nullopt)));
  EXPECT_TRUE(aspetta([&] { return caricamenti.load() >= 1; }));
  // The failed upload has let its row go, and the worker's delayed run is set.
  ASSERT_TRUE(aspetta([&] {
    auto& invio = stato_di(engine().invio);
    return invio.retry_scheduled && !invio.worker_running && !invio.attachment_row_slot.lock()->has_value();
  }));
  // Read only after the wait above: while the worker was still running, the number could grow and
  // the comparison below would fail for no reason.
  const int al_guasto = caricamenti.load();
  // The first delay is 2000 ms, tested on both sides: at 1999 ms there is no new request and bea
  // has received nothing, and the one further millisecond starts the run that uploads the file and
  // sends its message.
  orologio->avanza(std::chrono::milliseconds(1999));
  EXPECT_EQ(caricamenti.load(), al_guasto);
  raccogli_consegne(bea);
  EXPECT_TRUE(bea.aperti.empty());
  orologio->avanza(std::chrono::milliseconds(1));
  const auto aperto = arrivato(bea, 1);
  EXPECT_EQ(allegato_di(aperto.body).filename, "nota.txt");
  EXPECT_GT(caricamenti.load(), al_guasto);
  // The spy holds a reference to a local counter, while the service belongs to the fixture and
  // outlives this body. It must be taken off before the counter is gone.
  servizio.stato().controlli().spia({});
}

TEST(NomeDelCaricamento, ThePathsLastPartOrAllegato) {
  EXPECT_EQ(upload_file_name("/tmp/x/relazione.pdf"), "relazione.pdf");
  // A path that ends in a slash has an empty last part, so the fallback name is used.
  EXPECT_EQ(upload_file_name("/tmp/x/"), "allegato");
  // The bytes 0xff and 0xfe cannot occur in UTF-8, so this name cannot travel as text. The whole
  // name is replaced, its readable ".bin" included.
  EXPECT_EQ(upload_file_name(std::string("/tmp/\xff\xfe.bin")), "allegato");
}

}  // namespace
}  // namespace qv::client::test
