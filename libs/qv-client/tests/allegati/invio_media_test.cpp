/*
 * Takes attachments through their whole life against a service running inside the test: upload for
 * a contact, send by upload number, opening by the peer, saving by a second client and forwarding
 * to someone else. The fixture keeps the plaintext of the last file it made, to compare with what
 * arrives, and the count of blobs on the service tells whether an operation uploaded anything. The
 * tests without the service cover the order in which forwards are refused, the body a forward
 * carries and the name given to an upload.
 */
#include "qv/client/allegati/invio_media.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "../invio/prova_invio.hpp"
#include "qv/client/allegati/inoltro.hpp"
#include "qv/client/allegati/scaricamento.hpp"
#include "qv/client/facciata/modifiche.hpp"
#include "servizio_allegati.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;

// A file that cannot be opened reads as empty, so a comparison with non-empty content also fails
// when the file is missing.
Bytes leggi(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
void scrivi_file(const std::filesystem::path& p, ByteView b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The other end: a device that reads what it received from the service.
struct Destinatario : ContestoDiProva {
  // Built from the party's own address and signing seed, so that this client acts as the device
  // that opened the message and can fetch its attachment.
  Destinatario(const servizio::Servizio& s, const protocol::test::Party& party)
      : ContestoDiProva(s, party.address, SecretKey32(party.identity.signing_seed.view())) {}
};

// A base of its own, listed first in the fixture: bases are built in the order of the list, so the
// folder exists when the next base is given a database path inside it. It is also destroyed last.
struct ConCartella {
  TemporaryFolder dati;
};

struct MediaColServizio : ConCartella, InvioColServizio {
  MediaColServizio() : InvioColServizio(dati.path / "m.db") {}

  // A file of a few chunks, its last one short.
  std::filesystem::path file(const std::string& nome, std::size_t quanti = 2 * 1024 * 1024 + 12345) {
    // The content stays in the fixture for later comparison. A second call replaces it, so a test
    // that makes two files can compare just the newer one.
    originale.resize(quanti);
    // Random content makes a lost, repeated or swapped chunk visible, which a constant fill would
    // hide.
    rng.fill(originale);
    const auto p = dati.path / nome;
    scrivi_file(p, originale);
    return p;
  }

  // Uploads the file for one named contact. The result holds the number by which the send call
  // finds the upload and the reference that travels in the message. On failure the test is marked
  // failed and an empty result comes back, so the caller goes on.
  AllegatoCaricato carica(const std::filesystem::path& p, const std::string& per) {
    auto up = corri(upload_chosen_file(condiviso(), FileScelto{p, "application/pdf", per, false, false}));
    EXPECT_TRUE(up) << (up ? "" : error_text(up.error()));
    return up.value_or(AllegatoCaricato{});
  }

  // The message the peer's device opened last, once it is there.
  protocol::OpenedMessage arrivato(PariDiProva& p, std::size_t quanti) {
    // Deliveries are collected again on each poll. The number awaited is the total this peer has
    // opened since the test began, not the number of new ones. If the wait runs out, the last
    // message opened so far is returned, or an empty one.
    EXPECT_TRUE(aspetta([&] {
      raccogli_consegne(p);
      return p.aperti.size() >= quanti;
    }));
    return p.aperti.empty() ? protocol::OpenedMessage{} : p.aperti.back();
  }

  // Id of the last row in a page of up to ten from our own history with this peer. Returns 0, with
  // the failure recorded, when the page cannot be read or is empty.
  std::int64_t ultima_riga(const PariDiProva& p) {
    auto righe = store::conversation_page(*engine().store.lock(), p.indirizzo(), std::nullopt, 10, false);
    EXPECT_TRUE(righe && !righe->empty());
    return righe && !righe->empty() ? righe->back().id : 0;
  }

  Bytes originale;
};

// Looks through one forwarding wrapper if there is one. The reference points into the body passed
// in, so a caller holding a temporary body must copy the result within the same statement. A body
// of another kind makes std::get throw.
const protocol::AttachmentRef& allegato_di(const B& body) {
  const B* b = &body;
  if (const auto* w = std::get_if<B::Inoltrato>(&b->value)) b = &*w->inner;
  return std::get<B::Attachment>(b->value).attachment;
}

TEST_F(MediaColServizio, AnUploadedFileGoesOutAndTheRecipientSavesIt) {
  auto& bea = pari("bea", 1);
  pari("cleo", 1);
  connetti();
  const auto up = carica(file("relazione.pdf"), "bea");
  // Made for bea: nobody else can take it.
  EXPECT_EQ(corri(send_uploaded_attachment(condiviso(), "cleo", "", up.numero, std::nullopt)).error().codice(),
            Codice::caricato_sconosciuto);
  // The refused attempt for cleo did not use the upload up: the same number still works for bea.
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

  // From here on a separate client with its own folder does the work, so nothing can come from the
  // sender's local copy.
  Destinatario lei(servizio, bea.dispositivi.front().party);
  const auto destinazione = lei.cartella.path / "scaricati" / "relazione.pdf";
  std::filesystem::create_directories(destinazione.parent_path());
  // An older file already sits at the destination, so the save has to replace it and not merely
  // create it.
  scrivi_file(destinazione, as_bytes("la versione di prima"));
  auto salvato = lei.corri(save_attachment(lei.ctx, corpo.attachment, destinazione));
  ASSERT_TRUE(salvato) << error_text(salvato.error());
  EXPECT_EQ(leggi(destinazione), originale);
  std::vector<std::string> nella_cartella;
  for (const auto& e : std::filesystem::directory_iterator(destinazione.parent_path())) {
    nella_cartella.push_back(e.path().filename().string());
  }
  // Exactly one name in the folder shows that the older file was replaced and no partial download
  // was left beside it.
  EXPECT_EQ(nella_cartella, std::vector<std::string>{"relazione.pdf"});
}

TEST_F(MediaColServizio, AFailedSaveKeepsWhatTheDestinationHeld) {
  auto& bea = pari("bea", 1);
  connetti();
  const auto up = carica(file("foto.jpg", 70'000), "bea");
  ASSERT_TRUE(corri(send_uploaded_attachment(condiviso(), "bea", "", up.numero, std::nullopt)));
  auto ref = allegato_di(arrivato(bea, 1).body);
  // One flipped bit in the expected digest makes the downloaded content fail its check, while the
  // blob on the service stays as it was. The reference is a copy, so the message itself is
  // untouched.
  ref.plaintext_digest[0] ^= 1;
  Destinatario lei(servizio, bea.dispositivi.front().party);
  const auto destinazione = lei.cartella.path / "foto.jpg";
  scrivi_file(destinazione, as_bytes("di prima"));
  // The failure has to surface before the destination is touched. The checks below look for the
  // old content and for leftovers next to it.
  EXPECT_FALSE(lei.corri(save_attachment(lei.ctx, ref, destinazione)));
  EXPECT_EQ(leggi(destinazione), Bytes(as_bytes("di prima").begin(), as_bytes("di prima").end()));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(lei.cartella.path), {}), 2);  // media/ and the file
}

TEST_F(MediaColServizio, AForwardedAttachmentGoesUpAgainUnderANewIdAndKey) {
  auto& bea = pari("bea", 1);
  auto& cleo = pari("cleo", 1);
  connetti();
  const auto up = carica(file("piano.pdf"), "bea");
  ASSERT_TRUE(corri(send_uploaded_attachment(condiviso(), "bea", "il piano", up.numero, std::nullopt)));
  arrivato(bea, 1);
  // Counted after the first upload, so that the forward alone accounts for the difference checked
  // later.
  const std::size_t blob_prima = servizio.stato().blob_tenuti();

  // The target comes first, then the conversation that holds the message, then its row id. The row
  // is read from our own store, where the message to bea was recorded when it was sent.
  auto inoltrato = corri(forward_by_id(condiviso(), "cleo", protocol::address_to_text(bea.indirizzo()), ultima_riga(bea)));
  ASSERT_TRUE(inoltrato) << error_text(inoltrato.error());
  const auto aperto = arrivato(cleo, 1);
  // Our own message goes without the forwarded wrapper.
  ASSERT_TRUE(std::holds_alternative<B::Attachment>(aperto.body.value));
  const auto& copia = std::get<B::Attachment>(aperto.body.value);
  EXPECT_EQ(copia.text, "il piano");
  // A new id and a new key mean that the two recipients hold unrelated references: neither
  // reference opens the other's blob.
  EXPECT_NE(copia.attachment.id, up.ref.id);
  EXPECT_NE(copia.attachment.key, up.ref.key);
  EXPECT_EQ(copia.attachment.filename, "piano.pdf");
  EXPECT_EQ(servizio.stato().blob_tenuti(), blob_prima + 1);
  Destinatario lei(servizio, cleo.dispositivi.front().party);
  ASSERT_TRUE(lei.corri(save_attachment(lei.ctx, copia.attachment, lei.cartella.path / "piano.pdf")));
  EXPECT_EQ(leggi(lei.cartella.path / "piano.pdf"), originale);
  // No temporary plaintext stays in our media folder.
  for (const auto& e : std::filesystem::directory_iterator(*engine().media.cartella)) {
    EXPECT_EQ(e.path().filename().string().find("qv-inoltro-"), std::string::npos);
  }
}

TEST_F(MediaColServizio, AForwardWithoutAttachmentUploadsNothing) {
  auto& bea = pari("bea", 1);
  auto& cleo = pari("cleo", 1);
  connetti();
  ASSERT_TRUE(scrivi(bea, "ci vediamo alle otto"));
  arrivato(bea, 1);
  // The text message has already arrived, so a later rise in this count could come from the
  // forward alone.
  const std::size_t blob_prima = servizio.stato().blob_tenuti();
  ASSERT_TRUE(corri(forward_by_id(condiviso(), "cleo", protocol::address_to_text(bea.indirizzo()), ultima_riga(bea))));
  const auto aperto = arrivato(cleo, 1);
  ASSERT_TRUE(std::holds_alternative<B::Text>(aperto.body.value));
  EXPECT_EQ(std::get<B::Text>(aperto.body.value).text, "ci vediamo alle otto");
  EXPECT_EQ(servizio.stato().blob_tenuti(), blob_prima);
  // A row of another conversation is not this one's.
  EXPECT_EQ(error_text(corri(forward_by_id(condiviso(), "bea", protocol::address_to_text(cleo.indirizzo()),
                                           ultima_riga(bea)))
                           .error()),
            "errore di backup: quel messaggio non e in cronologia");
}

// The interface names the message by its uid; only the conversation given holds it.
TEST_F(MediaColServizio, AForwardByUidLooksInTheGivenConversationOnly) {
  auto& bea = pari("bea", 1);
  auto& cleo = pari("cleo", 1);
  connetti();
  ASSERT_TRUE(scrivi(bea, "ci vediamo alle otto"));
  // The id bea's device sees is the one our own history knows the message by, which is why it can
  // be passed to the forward below.
  const auto uid = arrivato(bea, 1).id;
  auto inoltrato = forward(*client, "cleo", protocol::address_to_text(bea.indirizzo()), uid);
  ASSERT_TRUE(inoltrato) << error_text(inoltrato.error());
  const auto aperto = arrivato(cleo, 1);
  ASSERT_TRUE(std::holds_alternative<B::Text>(aperto.body.value));
  EXPECT_EQ(std::get<B::Text>(aperto.body.value).text, "ci vediamo alle otto");
  // The same uid with cleo's address as the source is not found, even though the message exists in
  // the conversation with bea.
  EXPECT_EQ(error_text(forward(*client, "bea", protocol::address_to_text(cleo.indirizzo()), uid).error()),
            "errore di backup: quel messaggio non e in cronologia");
}

TEST_F(MediaColServizio, ABlockedContactGetsNothingUploaded) {
  auto& bea = pari("bea", 1);
  {
    // The guard lives in this inner block, so the store is unlocked again before the client
    // connects and starts the upload.
    auto store = engine().store.lock();
    auto c = store::get_contact(*store, bea.indirizzo()).value().value();
    c.blocked = true;
    ASSERT_TRUE(store::put_contact(*store, c, 2));
  }
  connetti();
  const std::size_t blob = servizio.stato().blob_tenuti();
  // The file exists and is small, so the block on the contact is what must refuse it. The error
  // code and the unchanged blob count show that the refusal comes before the transfer.
  auto up = corri(upload_chosen_file(condiviso(), FileScelto{file("x.pdf", 10), "application/pdf", "bea", false, false}));
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error().codice(), Codice::bloccato);
  EXPECT_EQ(servizio.stato().blob_tenuti(), blob);
}

TEST_F(MediaColServizio, AVoiceNoteGoesUpAndOutInOneCall) {
  auto& bea = pari("bea", 1);
  connetti();
  // Sound bytes, type, voice data and the uid being answered. No file name is given; the message
  // is expected to carry the fixed name \"vocale\".
  NotaVocale nota{Bytes(5000, 9), "audio/ogg", protocol::VoceGrezza{1500, {1, 2, 3}}, std::string("uid-1")};
  ASSERT_TRUE(corri(send_voice_note(condiviso(), "bea", nota)));
  const auto aperto = arrivato(bea, 1);
  const auto& corpo = std::get<B::Attachment>(aperto.body.value);
  EXPECT_TRUE(corpo.text.empty());
  EXPECT_EQ(corpo.reply_to, std::optional<std::string>("uid-1"));
  EXPECT_EQ(corpo.attachment.filename, "vocale");
  EXPECT_EQ(corpo.attachment.voice, nota.voce);
  // Nothing of it stays ready to be sent again.
  EXPECT_TRUE(engine().caricamenti.lock()->pronti.empty());
}

// Each row must be refused with its own text. The first row is both deleted and a call, and the
// deletion has to win; the others carry a single mark, so they show that each mark is enough by
// itself.
TEST(Inoltro, RefusalsComeInTheirOrder) {
  protocol::AttachmentRef protetto;
  protetto.id = "a1";
  protetto.protetto = true;
  // Starts from an ordinary text row that carries none of the marks and lets the case add its own.
  const auto riga = [&](auto cambia) {
    store::StoredMessage r;
    r.message.body = "ciao";
    cambia(r);
    return r;
  };
  struct Caso {
    store::StoredMessage riga;
    std::string testo;
  };
  const std::vector<Caso> casi = {
      {riga([&](auto& r) {
         r.message.deleted = true;
         r.chiamata = protocol::FineChiamataLocale{};
       }),
       "quel messaggio e stato eliminato"},
      {riga([](auto& r) { r.chiamata = protocol::FineChiamataLocale{}; }), "una riga di chiamata non si inoltra"},
      {riga([&](auto& r) { r.message.attachment = protetto; }), "chi l'ha mandato l'ha protetto: non si inoltra"},
      {riga([](auto& r) { r.message.a_vista = protocol::AVista{}; }), "una foto a vista limitata non si inoltra"},
      {riga([](auto& r) { r.message.a_tempo = protocol::ATempo{}; }), "un allegato a tempo non si inoltra"},
  };
  // No test service is set up here, so the refusal has to be decided from the row itself.
  TemporaryFolder cartella;
  Client client = apri(config_di_prova(cartella.path / "m.db"));
  for (const auto& c : casi) {
    auto esito = esecuzione::block_on(client.runtime(),
                                      forward_message(client.shared_engine(), c.riga, {}, "bea"));
    ASSERT_FALSE(esito) << c.testo;
    // The error text puts its own prefix before the reason, so the table holds just the reason.
    EXPECT_EQ(error_text(esito.error()), "errore di backup: " + c.testo);
  }
}

TEST(Inoltro, TheCopyIsWrappedWhenItWasReceivedOrAlreadyForwarded) {
  protocol::SealedMessage m;
  m.body = "testo";
  const B testo = forwarded_body(m, std::nullopt);
  // Without the mark the body comes back unchanged; with it, the same body sits inside one
  // wrapper.
  EXPECT_EQ(mark_forwarded(testo, false), testo);
  EXPECT_EQ(mark_forwarded(testo, true), (B{B::Inoltrato{testo}}));
  // A location keeps its kind; a reaction goes as its text.
  m.speciale = B{B::Posizione{}};
  EXPECT_EQ(forwarded_body(m, std::nullopt), *m.speciale);
  m.speciale = B{B::Reaction{}};
  EXPECT_TRUE(std::holds_alternative<B::Text>(forwarded_body(m, std::nullopt).value));
  // The preview's picture is no attachment of the message.
  protocol::AttachmentRef immagine;
  immagine.id = "img";
  m.attachment = immagine;
  m.anteprima = protocol::AnteprimaLink{};
  m.anteprima->immagine = immagine;
  // The reference passed in ends up in the body instead of the one stored on the message, so the
  // copy names the new upload.
  protocol::AttachmentRef nuovo;
  nuovo.id = "nuovo";
  EXPECT_EQ(allegato_di(forwarded_body(m, nuovo)).id, "nuovo");
}

TEST(NomeDelCaricamento, ThePathsLastPartOrAllegato) {
  EXPECT_EQ(upload_file_name("/tmp/x/relazione.pdf"), "relazione.pdf");
  // A path ending in a slash has an empty last part, so the fallback name is used.
  EXPECT_EQ(upload_file_name("/tmp/x/"), "allegato");
  // The bytes ff and fe never occur in UTF-8, so this name cannot be sent as text and the fallback
  // replaces it.
  EXPECT_EQ(upload_file_name(std::string("/tmp/\xff\xfe.bin")), "allegato");
}

}  // namespace
}  // namespace qv::client::test
