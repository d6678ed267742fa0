/*
 * Checks forwarding from two sides: which stored rows are refused, and what body the copy carries.
 * The first test passes one unforwardable row at a time to forward_message through a real client
 * and compares the error text. The second needs no client: it changes one message step by step and
 * looks at what forwarded_body builds from it and what mark_forwarded makes of that.
 */
#include "invio/inoltro.hpp"

#include <gtest/gtest.h>

#include "allegati/prova_media.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;

TEST(Inoltro, RefusalsComeInTheirOrder) {
  protocol::AttachmentRef protetto;
  protetto.id = "a1";
  protetto.protetto = true;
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
  // The first row is both deleted and a call, and the text for a deleted message is expected, so
  // deletion has to be checked before calls. The other rows give one reason each.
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
  TemporaryFolder cartella;
  Client client = apri(config_di_prova(cartella.path / "m.db"));
  for (const auto& c : casi) {
    auto esito = esecuzione::block_on(client.runtime(),
                                      forward_message(test_shared_engine(client), c.riga, {}, "bea"));
    ASSERT_FALSE(esito) << c.testo;
    EXPECT_EQ(error_text(esito.error()), "errore di backup: " + c.testo);
  }
}

TEST(Inoltro, TheCopyIsWrappedWhenItWasReceivedOrAlreadyForwarded) {
  protocol::SealedMessage m;
  m.body = "testo";
  const B testo = forwarded_body(m, std::nullopt);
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
  protocol::AttachmentRef nuovo;
  nuovo.id = "nuovo";
  // By now the message's own attachment is the preview's picture, "img", and a reaction is still
  // set on it. The reference handed in must win over both, so the body names "nuovo".
  EXPECT_EQ(allegato_di(forwarded_body(m, nuovo)).id, "nuovo");
}

}  // namespace
}  // namespace qv::client::test
