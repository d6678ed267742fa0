/*
 * Forwards messages from our history to another contact and checks what arrives there. Each test
 * first writes to bea and waits for the delivery, then forwards from her conversation to cleo, by
 * row or by uid. An attachment has to become a new blob that cleo can download, while plain text
 * must leave the service's blobs as they were. The source conversation is part of the lookup, so
 * naming the wrong one gives an error.
 */
#include "invio/inoltro.hpp"

#include <gtest/gtest.h>

#include "allegati/prova_media.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/facciata/modifiche.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;

TEST_F(MediaColServizio, AForwardedAttachmentGoesUpAgainUnderANewIdAndKey) {
  auto& bea = pari("bea", 1);
  auto& cleo = pari("cleo", 1);
  connetti();
  const auto up = carica(file("piano.pdf"), "bea");
  ASSERT_TRUE(corri(send_uploaded_attachment(condiviso(), "bea", "il piano", up.numero, std::nullopt)));
  arrivato(bea, 1);
  // Counted after the first upload, so the one extra blob expected below is the forward's own.
  const std::size_t blob_prima = servizio.stato().blob_tenuti();

  // The destination comes first, then the conversation the message is taken from, then its row
  // there. Swapping the two conversations would look for the row in the wrong one.
  auto inoltrato = corri(forward_by_id(condiviso(), "cleo", protocol::address_to_text(bea.indirizzo()), ultima_riga(bea)));
  ASSERT_TRUE(inoltrato) << error_text(inoltrato.error());
  const auto aperto = arrivato(cleo, 1);
  // Our own message goes without the forwarded wrapper.
  ASSERT_TRUE(std::holds_alternative<B::Attachment>(aperto.body.value));
  const auto& copia = std::get<B::Attachment>(aperto.body.value);
  EXPECT_EQ(copia.text, "il piano");
  EXPECT_NE(copia.attachment.id, up.ref.id);
  EXPECT_NE(copia.attachment.key, up.ref.key);
  EXPECT_EQ(copia.attachment.filename, "piano.pdf");
  EXPECT_EQ(servizio.stato().blob_tenuti(), blob_prima + 1);
  // Downloading as cleo with the new reference shows that the second blob really holds the
  // original bytes, which a different id and key alone would not prove.
  Destinatario lei(servizio, cleo.dispositivi.front().party);
  ASSERT_TRUE(lei.corri(save_attachment_file(lei.ctx, copia.attachment, lei.cartella.path / "piano.pdf")));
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
  // The id inside the message bea opens is the uid our own store keeps for it, so it can be used
  // to find the message again.
  const auto uid = arrivato(bea, 1).id;
  auto inoltrato = forward_blocking(*client, "cleo", protocol::address_to_text(bea.indirizzo()), uid);
  ASSERT_TRUE(inoltrato) << error_text(inoltrato.error());
  const auto aperto = arrivato(cleo, 1);
  ASSERT_TRUE(std::holds_alternative<B::Text>(aperto.body.value));
  EXPECT_EQ(std::get<B::Text>(aperto.body.value).text, "ci vediamo alle otto");
  // By now cleo's conversation holds the forwarded text, but the original uid is not found there:
  // the forward went out as a message with a uid of its own.
  EXPECT_EQ(error_text(forward_blocking(*client, "bea", protocol::address_to_text(cleo.indirizzo()), uid).error()),
            "errore di backup: quel messaggio non e in cronologia");
}

}  // namespace
}  // namespace qv::client::test
