/*
 * Checks that message_blob_replace swaps the blob behind one row's reference, wherever in the
 * message that reference sits, and touches nothing else. Each case stores a row naming the old
 * blob beside two neighbours naming it too, replaces it, then compares the reopened row with a
 * message built by hand and the neighbours with their earlier sealed bytes.
 */
#include "qv/store/messaggi/messaggi.hpp"

#include <functional>

#include "qv/store/messaggi/righe.hpp"
#include "righe_di_prova.hpp"

namespace qv::store::test {
namespace {

using B = protocol::MessageBody;

class BlobDellaRigaTest : public OpenStoreTest {
 protected:
  // The blob the message goes with from now on.
  static protocol::AttachmentRef nuovo() {
    protocol::AttachmentRef ref = allegato("nuovo");
    ref.key = std::string(64, 'a');
    ref.plaintext_digest.fill(7);
    ref.pezzo = 1'048'576;
    // Only the blob's identity moves: what the row says of the file stays.
    ref.filename = "altro.bin";
    ref.size = 99;
    return ref;
  }

  // Size and pezzo differ from those of nuovo, so the result shows which side each came from: size
  // must stay 5, while pezzo must go from 65'536 to 1'048'576.
  static protocol::AttachmentRef vecchio() {
    protocol::AttachmentRef ref = allegato("vecchio");
    ref.size = 5;
    ref.pezzo = 65'536;
    return ref;
  }

  // Returns the stored bytes unopened: if they are equal before and after, the row holds exactly
  // what it held, down to its sealing.
  Bytes sealed_of(std::int64_t riga) {
    auto stmt = must(s().connection().prepare("SELECT sealed_body FROM messages WHERE id = ?1"));
    stmt.bind(1, riga);
    must(stmt.require_row());
    return must(stmt.blob(0));
  }

  protocol::SealedMessage message_of(std::int64_t riga) { return must(get_message(s(), riga))->message; }
};

// The old blob's reference as the new one takes its place: the old one's file, the new blob.
protocol::AttachmentRef as_replaced(protocol::AttachmentRef old, const protocol::AttachmentRef& by) {
  old.id = by.id;
  old.key = by.key;
  old.plaintext_digest = by.plaintext_digest;
  old.pezzo = by.pezzo;
  return old;
}

// Puts a reference in one place of a message. It runs twice per case, with the old reference for
// the stored row and with the replaced one for the expected message, so the two differ in that
// reference alone.
struct DoveSta {
  const char* name;
  std::function<void(protocol::SealedMessage&, const protocol::AttachmentRef&)> metti;
};

TEST_F(BlobDellaRigaTest, EveryReferenceToTheOldBlobTakesTheNewOneAndNothingElseChanges) {
  const DoveSta casi[] = {
      {"the attachment", [](auto& m, const auto& r) { m.attachment = r; }},
      {"the view-once reference", [](auto& m, const auto& r) { m.a_vista_rif = r; }},
      {"the preview image", [](auto& m, const auto& r) { m.anteprima = protocol::AnteprimaLink{"https://x.it", "t", "d", r}; }},
      {"a sticker body", [](auto& m, const auto& r) { m.speciale = B{B::Sticker{r, std::nullopt}}; }},
      {"a forwarded attachment body",
       [](auto& m, const auto& r) { m.speciale = B{B::Inoltrato{B{B::Attachment{"il file", r, std::nullopt}}}}; }},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.name);
    protocol::SealedMessage m;
    m.peer = std::string(kAnna);
    m.body = "il file";
    m.uid = "uid-1";
    caso.metti(m, vecchio());
    const auto riga = insert_sealed_message(s(), kAnna, m, true, "non_inviato");
    protocol::SealedMessage altro = m;
    altro.uid = "uid-2";
    const auto accanto = insert_sealed_message(s(), kAnna, altro, true, "non_inviato");
    // The same message in another conversation, old blob and uid included: a replacement that
    // searched by blob or uid instead of by row would change it.
    const auto di_bruno = insert_sealed_message(s(), kBruno, m, true, "non_inviato");
    const auto prima_accanto = sealed_of(accanto);
    const auto prima_di_bruno = sealed_of(di_bruno);

    must(message_blob_replace(s(), riga, "vecchio", nuovo()));

    // Built from scratch, not copied from m, so that no old reference can slip into the
    // expectation.
    protocol::SealedMessage atteso;
    atteso.peer = m.peer;
    atteso.body = m.body;
    atteso.uid = m.uid;
    caso.metti(atteso, as_replaced(vecchio(), nuovo()));
    EXPECT_EQ(message_of(riga), atteso);
    EXPECT_EQ(sealed_of(accanto), prima_accanto);
    EXPECT_EQ(sealed_of(di_bruno), prima_di_bruno);
  }
}

TEST_F(BlobDellaRigaTest, ARowMissingOrNotNamingTheBlobIsAnErrorAndStaysAsItWas) {
  const auto senza = insert_message(s(), kAnna, {.attachment = allegato("un-altro")});
  const auto prima = sealed_of(senza);
  // The first id is a row that names a different blob, the second is no row at all; both must give
  // InvalidValue, so a caller cannot tell them apart by kind.
  for (const std::int64_t riga : {senza, senza + 100}) {
    SCOPED_TRACE(riga);
    auto r = message_blob_replace(s(), riga, "vecchio", nuovo());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, StoreError::Kind::InvalidValue);
  }
  EXPECT_EQ(sealed_of(senza), prima);
}

}  // namespace
}  // namespace qv::store::test
